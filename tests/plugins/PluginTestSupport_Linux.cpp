#include "PluginTestSupport.h"
#include "support/ChildProgram.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
/** The text of a /proc file, which reports no size, with zero bytes read as spaces; empty when
    the process has gone. Read with plain read() calls: a process that exits between the open and
    the read makes the read fail (ESRCH), which std::ifstream turns into an exception. */
juce::String readProcFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            break;
        text.append (buffer, static_cast<size_t> (got));
    }
    ::close (fd);
    std::replace (text.begin(), text.end(), '\0', ' ');
    return juce::String (text);
}

/** What a process's /proc stat line holds after its name: the state, the parent, ... (the name
    may hold spaces, so the fields start after its last ')'). Empty once the process is gone. */
juce::StringArray statFields (pid_t pid)
{
    const auto stat = readProcFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
    return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true);
}

/** The name of a process as the system keeps it (its program's name, cut to 15 characters). */
juce::String nameOf (pid_t pid)
{
    const auto stat = readProcFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
    return stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
}

/** The children of a process, each with its stat fields (state first, then the parent). */
std::vector<std::pair<pid_t, juce::StringArray>> childrenOf (pid_t parent)
{
    std::vector<std::pair<pid_t, juce::StringArray>> children;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = (pid_t) entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        auto fields = statFields (pid);
        if (fields.size() >= 2 && fields[1].getIntValue() == parent)
            children.emplace_back (pid, std::move (fields));
    }
    return children;
}

/** A running process's command line, its arguments separated by spaces. */
juce::String commandLineOf (pid_t pid)
{
    return readProcFile (juce::File ("/proc/" + juce::String (pid) + "/cmdline")).trim();
}
} // namespace

namespace plugintest
{
std::vector<pid_t> helperProcesses (pid_t parent)
{
    std::vector<pid_t> found;
    for (const auto& [pid, fields] : childrenOf (parent != 0 ? parent : ::getpid()))
        if (fields[0] != "Z" &&
            readProcFile (juce::File ("/proc/" + juce::String (pid) + "/cmdline")).contains ("--plugin-host:"))
            found.push_back (pid);
    return found;
}

std::vector<pid_t> uncollectedHelpers()
{
    // An ended process keeps only its name (cut to 15 characters), not its command line.
    const auto helperName = juce::File (LUMENHALL_EXE).getFileName().substring (0, 15);
    std::vector<pid_t> found;
    for (const auto& [pid, fields] : childrenOf (::getpid()))
        if (fields[0] == "Z" && nameOf (pid) == helperName)
            found.push_back (pid);
    return found;
}

juce::String describeProcesses (const std::vector<pid_t>& pids)
{
    juce::StringArray names;
    for (const auto pid : pids)
    {
        names.add (juce::String (pid) + " (" + nameOf (pid) + ")");
    }
    return names.joinIntoString (", ");
}

bool isRunning (pid_t pid)
{
    const auto fields = statFields (pid);
    return fields.size() > 0 && fields[0] != "Z";
}

void killProcess (pid_t pid)
{
    ::kill (pid, SIGKILL);
}

juce::String whyAConnectionCannotBeHeldOpen()
{
    return {}; // the connection is two named pipes (FIFOs) that anyone of this user can open
}

std::shared_ptr<void> holdConnectionOpen (pid_t helper, juce::String& problem)
{
    // JUCE names the connection's pipes after the name it gives the helper on its command line.
    const auto pipe = "/tmp/" + commandLineOf (helper)
                                    .fromFirstOccurrenceOf ("--plugin-host:", false, false)
                                    .upToFirstOccurrenceOf (" ", false, false);
    const int toHelper = ::open ((pipe + "_out").toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int fromHelper = ::open ((pipe + "_in").toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (toHelper < 0 || fromHelper < 0)
    {
        problem = "could not open the pipes " + pipe + "_out and _in";
        for (const int fd : { toHelper, fromHelper })
            if (fd >= 0)
                ::close (fd);
        return {};
    }
    struct HeldPipes
    {
        int toHelper, fromHelper;
        ~HeldPipes()
        {
            ::close (toHelper);
            ::close (fromHelper);
        }
    };
    return std::shared_ptr<HeldPipes> (new HeldPipes{ toHelper, fromHelper });
}

KilledRun killARunWithAPlugin (const juce::String& killedRunProgram, const juce::String& id, const juce::String& plugin)
{
    KilledRun result;
    ChildProgram run ({ killedRunProgram, id, LUMENHALL_EXE, plugin });
    if (! waitUntil ([&] { return run.standardOutput().contains ("ready"); }, 20000))
    {
        result.problem = "the run never got its plugin going: " + run.standardError();
        return result;
    }
    result.orphans = helperProcesses (run.processId());
    run.sendSignal (SIGKILL);
    if (! run.waitForExit (10000).has_value())
        result.problem = "the killed run did not end";
    return result;
}

juce::String whyAKilledRunLeavesNoObjects()
{
    return {}; // the shm_open memory and the two named semaphores stay until they are removed
}
} // namespace plugintest
