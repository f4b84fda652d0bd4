#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <sys/types.h>

/** One run of a program in its own process, with its own environment additions and its
    standard output and error captured to files. Used to test the program as users start it. */
class ChildProgram
{
public:
    /** Starts the program. environment adds to (or replaces in) this process's environment. */
    ChildProgram (const juce::StringArray& arguments, const std::map<std::string, std::string>& environment = {});
    ~ChildProgram(); ///< kills the process if it still runs

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    /** Waits for the process to end; the exit code, or nothing on time-out. A process ended by
        a signal gives 128 + the signal number. */
    std::optional<int> waitForExit (int timeoutMs);

    bool isRunning();
    void sendSignal (int signalNumber);

    juce::String standardOutput() const { return outFile.loadFileAsString(); }
    juce::String standardError() const { return errFile.loadFileAsString(); }

    /** Starts the booth program with the given arguments. */
    static std::unique_ptr<ChildProgram> booth (const juce::StringArray& arguments,
                                                const std::map<std::string, std::string>& environment = {});

private:
    pid_t pid = -1;
    std::optional<int> exitCode;
    juce::TemporaryFile outTemp, errTemp;
    juce::File outFile, errFile;
};

/** Runs the booth program to its end and returns the exit code (-1 on time-out). */
int runBooth (const juce::StringArray& arguments, const std::map<std::string, std::string>& environment = {},
              int timeoutMs = 60000, juce::String* standardOutput = nullptr, juce::String* standardError = nullptr);
