#include "PluginTestSupport.h"

#include <windows.h>

#include <tlhelp32.h>

namespace
{
/** Calls found (id, parent id, program name) for each process of the system. */
template <typename Found>
void forEachProcess (Found&& found)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof (entry);
    for (BOOL more = Process32FirstW (snapshot, &entry); more; more = Process32NextW (snapshot, &entry))
        found (entry.th32ProcessID, entry.th32ParentProcessID, juce::String (entry.szExeFile));
    CloseHandle (snapshot);
}

/** The program's file name, as the system lists a process started from it. */
juce::String helperProgramName()
{
    return juce::File (LUMENHALL_EXE).getFileName();
}
} // namespace

namespace plugintest
{
std::vector<pid_t> helperProcesses (pid_t parent)
{
    // A process's command line is not in the system's list; the helper is this program, and
    // the test processes start no other copy of it.
    const auto parentId = parent != 0 ? static_cast<DWORD> (parent) : GetCurrentProcessId();
    std::vector<pid_t> found;
    forEachProcess (
        [&] (DWORD id, DWORD parentOfIt, const juce::String& name)
        {
            if (parentOfIt == parentId && name.equalsIgnoreCase (helperProgramName()) && isRunning ((pid_t) id))
                found.push_back ((pid_t) id);
        });
    return found;
}

std::vector<pid_t> uncollectedHelpers()
{
    return {}; // an ended process goes with the last handle to it; nothing waits to be collected
}

juce::String describeProcesses (const std::vector<pid_t>& pids)
{
    juce::StringArray names;
    for (const auto pid : pids)
    {
        juce::String name;
        forEachProcess (
            [&] (DWORD id, DWORD, const juce::String& program)
            {
                if (id == static_cast<DWORD> (pid))
                    name = program;
            });
        names.add (juce::String (pid) + " (" + name + ")");
    }
    return names.joinIntoString (", ");
}

bool isRunning (pid_t pid)
{
    // An ended process stays listed while anyone holds a handle to it (the launcher does).
    const HANDLE process = OpenProcess (SYNCHRONIZE, FALSE, static_cast<DWORD> (pid));
    if (process == nullptr)
        return false;
    const bool running = WaitForSingleObject (process, 0) == WAIT_TIMEOUT;
    CloseHandle (process);
    return running;
}

void killProcess (pid_t pid)
{
    if (const HANDLE process = OpenProcess (PROCESS_TERMINATE, FALSE, static_cast<DWORD> (pid)))
    {
        TerminateProcess (process, 1);
        CloseHandle (process);
    }
}

juce::String whyAConnectionCannotBeHeldOpen()
{
    return "on Windows the helper's connection is a named pipe instance between two handles; the helper's "
           "end closes when the helper dies, whoever else holds the pipe, so a dead helper always shows at once";
}

std::shared_ptr<void> holdConnectionOpen (pid_t, juce::String& problem)
{
    problem = whyAConnectionCannotBeHeldOpen();
    return {};
}

KilledRun killARunWithAPlugin (const juce::String&, const juce::String&, const juce::String&)
{
    return { whyAKilledRunLeavesNoObjects(), {} };
}

juce::String whyAKilledRunLeavesNoObjects()
{
    return "Windows removes the block's mapping and events with the last handle to them, so a killed run "
           "leaves no objects behind for a new chain to meet";
}
} // namespace plugintest
