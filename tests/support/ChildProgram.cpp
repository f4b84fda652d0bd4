/*
 * Starts a program with posix_spawnp. Its environment is this process's environment plus the given
 * overrides, standard input comes from /dev/null, and standard output and error go into two
 * temporary files that stay readable after it ends. waitForExit polls waitpid and caches the exit
 * code, and isRunning and sendSignal rely on that cache, since a reaped process cannot be waited
 * on again. The destructor kills a process that still runs, so a ChildProgram going out of scope
 * leaves none behind.
 */
#include "support/ChildProgram.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// outFile and errFile take their paths from outTemp and errTemp, which works because those two
// members are declared first and so exist before these initialisers run.
ChildProgram::ChildProgram (const juce::StringArray& arguments, const std::map<std::string, std::string>& environment)
    : outFile (outTemp.getFile())
    , errFile (errTemp.getFile())
{
    // argv points into these strings, so they must live until posix_spawnp has used them.
    std::vector<std::string> args;
    for (const auto& a : arguments)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::map<std::string, std::string> env;
    // Entries without "=" are dropped. The given overrides then replace inherited values of the
    // same name, and the map emits each name once, sorted.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto eq = entry.find ('=');
        if (eq != std::string::npos)
            env[entry.substr (0, eq)] = entry.substr (eq + 1);
    }
    for (const auto& [key, value] : environment)
        env[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env)
        envStrings.push_back (key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    // posix_spawnp searches PATH for argv[0]. A start that fails leaves pid at -1, so started() is
    // false and waitForExit gives nothing.
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

ChildProgram::~ChildProgram()
{
    if (isRunning())
    {
        sendSignal (SIGKILL);
        waitForExit (5000);
    }
}

std::optional<int> ChildProgram::waitForExit (int timeoutMs)
{
    if (exitCode || pid <= 0)
        return exitCode;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        int status = 0;
        // WNOHANG returns at once, so a timeoutMs of 0 checks once. A process killed by SIGKILL
        // (9) gives 128 + 9 = 137.
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

bool ChildProgram::isRunning()
{
    return pid > 0 && ! waitForExit (0).has_value();
}

void ChildProgram::sendSignal (int signalNumber)
{
    // Once the process is reaped its pid can belong to another process, so the cached exit code
    // stops any signal.
    if (pid > 0 && ! exitCode)
        ::kill (pid, signalNumber);
}

std::unique_ptr<ChildProgram> ChildProgram::booth (const juce::StringArray& arguments,
                                                   const std::map<std::string, std::string>& environment)
{
    juce::StringArray all (LUMENHALL_EXE);
    all.addArray (arguments);
    return std::make_unique<ChildProgram> (all, environment);
}

int runBooth (const juce::StringArray& arguments, const std::map<std::string, std::string>& environment, int timeoutMs,
              juce::String* standardOutput, juce::String* standardError)
{
    auto program = ChildProgram::booth (arguments, environment);
    const auto code = program->waitForExit (timeoutMs);
    if (standardOutput != nullptr)
        *standardOutput = program->standardOutput();
    if (standardError != nullptr)
        *standardError = program->standardError();
    // On time-out the output read so far is still handed back, and destroying program then kills
    // the process.
    return code.value_or (-1);
}
