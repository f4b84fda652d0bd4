#include "PluginTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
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
} // namespace

namespace plugintest
{
juce::String pluginPath (const juce::String& bundleName)
{
    return juce::File (BOOTH_TEST_PLUGINS_DIR).getChildFile (bundleName + ".vst3").getFullPathName();
}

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

juce::String commandLineOf (pid_t pid)
{
    return readProcFile (juce::File ("/proc/" + juce::String (pid) + "/cmdline")).trim();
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

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::var savedPlugin (const juce::String& name, const juce::String& path, const juce::String& state)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("path", path);
    object->setProperty ("state", state);
    return juce::var (object);
}

juce::String gainPluginState (float gain, const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginPath (bundle));
    if (types.isEmpty())
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 480, error);
    if (instance == nullptr)
        return {};
    instance->getParameters()[0]->setValueNotifyingHost (gain);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state.toBase64Encoding();
}

bool isScaled (const float* in, const float* out, float gain)
{
    for (int i = 0; i < 480; ++i)
        if (std::abs (out[i] - gain * in[i]) > 1.0e-6f)
            return false;
    return true;
}

ProblemLog::ProblemLog (PluginChain& chain)
{
    chain.onChange = [this, &chain]
    {
        ++changes;
        const auto problem = chain.takeProblem();
        if (problem.isNotEmpty())
            problems.add (problem);
    };
}
} // namespace plugintest
