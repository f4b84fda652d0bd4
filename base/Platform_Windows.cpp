#include "base/OwnerOnlySecurity_Windows.h"
#include "base/Platform.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <system_error>
#include <thread>
#include <winternl.h>

bool createFileExclusively (const juce::File& file, FilePrivacy privacy)
{
    OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = nullptr;
    if (privacy == FilePrivacy::ownerOnly)
    {
        security = ownerOnly.attributes();
        if (security == nullptr)
            return false;
    }

    // CREATE_NEW fails when the name exists, in one step, also against another process.
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, security,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle (handle);
    return true;
}

juce::String keepFullSpeedWhenHidden()
{
    // Windows slows a process whose window is hidden or minimised ("EcoQoS") and may ignore its
    // timer-resolution request; both would make the mixer late. Take control of both and switch
    // them off.
    const auto switchOff = [] (ULONG controls)
    {
        PROCESS_POWER_THROTTLING_STATE state{};
        state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        state.ControlMask = controls;
        state.StateMask = 0;
        return SetProcessInformation (GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof (state)) != 0;
    };
    if (switchOff (PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION))
        return "on";
    // Windows 10 knows only the execution speed, and refuses the whole call for the other one.
    const auto firstError = (juce::int64) GetLastError();
    if (switchOff (PROCESS_POWER_THROTTLING_EXECUTION_SPEED))
        return "on (execution speed only: this Windows has no timer-resolution setting)";
    return "could not set (" + juce::String (firstError) + ", then " + juce::String ((juce::int64) GetLastError()) +
           ")";
}

namespace
{
BOOL WINAPI onConsoleEvent (DWORD event)
{
    // Runs on a thread the system starts for it: only post the quit to the message thread.
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            juce::MessageManager::callAsync (
                []
                {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
            {
                // The system ends the process as soon as this returns: give the normal shutdown
                // (which finishes a recording) the few seconds the system allows. It ends the
                // process itself when it is done.
                Sleep (4500);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
} // namespace

void quitOnTerminationSignals()
{
    static bool installed = false;
    if (! installed)
        installed = SetConsoleCtrlHandler (onConsoleEvent, TRUE) != 0;
}

bool canOpenWindows()
{
    return true; // the desktop is always there for a program started by a user
}

int currentProcessId()
{
    return static_cast<int> (GetCurrentProcessId());
}

namespace
{
/** True when the process behind the handle was started by this one. Asked of the process object
    itself, which stays readable after the process ended for as long as a handle to it is open:
    the system's process list leaves an ended process out, so it cannot tell. */
bool isChildOfThisProcess (HANDLE process)
{
    PROCESS_BASIC_INFORMATION information{};
    ULONG length = 0;
    if (NtQueryInformationProcess (process, ProcessBasicInformation, &information, sizeof (information), &length) != 0)
        return false;
    return information.InheritedFromUniqueProcessId == static_cast<ULONG_PTR> (GetCurrentProcessId());
}
} // namespace

void retireChildProcess (int processId, int graceMs)
{
    if (processId <= 0)
        return;
    const auto id = static_cast<DWORD> (processId);
    const HANDLE process = OpenProcess (SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr)
        return; // already gone: Windows collects ended processes itself
    // The handle now holds the number, so it cannot pass to another process while we check.
    if (! isChildOfThisProcess (process))
    {
        CloseHandle (process);
        return;
    }
    try
    {
        std::thread (
            [process, graceMs]
            {
                if (WaitForSingleObject (process, (DWORD) juce::jmax (0, graceMs)) == WAIT_TIMEOUT)
                {
                    TerminateProcess (process, 1);
                    WaitForSingleObject (process, INFINITE);
                }
                CloseHandle (process);
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        CloseHandle (process); // no thread to spare: the helper was told to end and will
    }
}

bool childProcessHasEnded (int processId)
{
    if (processId <= 0)
        return false;
    const auto id = static_cast<DWORD> (processId);
    // The launcher still holds the child's own handle, so an ended child keeps its number until
    // it is retired; a number that opens to no process is nobody's child of ours.
    const HANDLE process = OpenProcess (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr)
        return false;
    const bool ended = isChildOfThisProcess (process) && WaitForSingleObject (process, 0) == WAIT_OBJECT_0;
    CloseHandle (process);
    return ended;
}

juce::FileSearchPath pluginFolders()
{
    // The VST3 standard's locations on Windows: the user's own (Local AppData\Programs\Common\VST3)
    // and the machine's (Program Files\Common Files\VST3).
    juce::FileSearchPath folders;
    folders.add (juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
                     .getChildFile ("Programs")
                     .getChildFile ("Common")
                     .getChildFile ("VST3"));
    auto commonFiles = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
    if (commonFiles.isEmpty())
        commonFiles = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                          .getChildFile ("Common Files")
                          .getFullPathName();
    folders.add (juce::File (commonFiles).getChildFile ("VST3"));
    return folders;
}

juce::String pluginFileToLoad (const juce::String& path)
{
    // JUCE loads a VST3 on Windows from the module file inside the bundle only.
    const juce::File bundle (path);
    if (! bundle.isDirectory())
        return path;
    const auto inner = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
    return inner.existsAsFile() ? inner.getFullPathName() : path;
}

void printText (const juce::String& text, bool toErrors)
{
    auto* stream = toErrors ? stderr : stdout;
    std::fflush (stream);
    const HANDLE handle = GetStdHandle (toErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode (handle, &mode))
    {
        // A console shows UTF-16 whatever its code page; UTF-8 bytes would show as other letters.
        const auto* wide = text.toWideCharPointer();
        DWORD written = 0;
        WriteConsoleW (handle, wide, (DWORD) std::wcslen (wide), &written, nullptr);
        return;
    }
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

void useParentConsole()
{
    // The program is a windowed one, so Windows gives it no console of its own. When it was
    // started from a command prompt and its output is not redirected, write to that prompt.
    const auto hasOutput = [] (DWORD which)
    {
        const HANDLE handle = GetStdHandle (which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool hadOutput = hasOutput (STD_OUTPUT_HANDLE), hadErrors = hasOutput (STD_ERROR_HANDLE);
    if ((hadOutput && hadErrors) || ! AttachConsole (ATTACH_PARENT_PROCESS))
        return;
    if (! hadOutput)
        std::freopen ("CONOUT$", "w", stdout);
    if (! hadErrors)
        std::freopen ("CONOUT$", "w", stderr);
}
