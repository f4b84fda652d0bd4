#include "base/Platform.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

bool createFileExclusively (const juce::File& file, FilePrivacy privacy)
{
    const mode_t mode = privacy == FilePrivacy::ownerOnly ? 0600 : 0644;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

juce::String keepFullSpeedWhenHidden()
{
    // Linux does not throttle the timers or the speed of a hidden window's process, so there
    // is nothing to switch; the line still says so, because reports are compared across systems.
    return "nothing to set on Linux (hidden windows run at full speed)";
}

namespace
{
int signalPipe[2] = { -1, -1 };

extern "C" void onTerminationSignal (int)
{
    // Only async-signal-safe work here: wake the message loop through the pipe.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
}
} // namespace

void quitOnTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0],
                                              [] (int fd)
                                              {
                                                  char buffer[16];
                                                  while (::read (fd, buffer, sizeof (buffer)) > 0)
                                                  {
                                                  }
                                                  if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction (signalNumber, &action, nullptr);
}

bool canOpenWindows()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

int currentProcessId()
{
    return static_cast<int> (::getpid());
}

namespace
{
constexpr int exitPollMs = 50;

/** Collects the child if it has ended. True when it is gone (or was never ours to collect). */
bool collected (pid_t child)
{
    pid_t result = 0;
    do
        result = ::waitpid (child, nullptr, WNOHANG);
    while (result < 0 && errno == EINTR);
    return result != 0;
}
} // namespace

void retireChildProcess (int processId, int graceMs)
{
    if (processId <= 0)
        return;
    const auto child = static_cast<pid_t> (processId);
    try
    {
        std::thread (
            [child, graceMs]
            {
                for (int waited = 0; waited < graceMs; waited += exitPollMs)
                {
                    if (collected (child))
                        return;
                    std::this_thread::sleep_for (std::chrono::milliseconds (exitPollMs));
                }
                if (collected (child))
                    return;
                // Not collected, so the number is still this child's and cannot name another.
                ::kill (child, SIGKILL);
                while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the ended child stays listed until this program ends, nothing worse.
    }
}

bool childProcessHasEnded (int processId)
{
    if (processId <= 0)
        return false;
    siginfo_t info{};
    int result = 0;
    do
        result = ::waitid (P_PID, static_cast<id_t> (processId), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    // With WNOHANG, a child that still runs leaves the number 0.
    return result == 0 && info.si_pid == static_cast<pid_t> (processId);
}

juce::FileSearchPath pluginFolders()
{
    // The VST3 standard's locations on Linux.
    juce::FileSearchPath folders;
    folders.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"));
    folders.add (juce::File ("/usr/lib/vst3"));
    folders.add (juce::File ("/usr/local/lib/vst3"));
    return folders;
}

juce::String pluginFileToLoad (const juce::String& path)
{
    return path; // JUCE takes the bundle folder on Linux
}

void useParentConsole() {}

void printText (const juce::String& text, bool toErrors)
{
    auto* stream = toErrors ? stderr : stdout;
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}
