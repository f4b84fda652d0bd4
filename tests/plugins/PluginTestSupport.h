#pragma once

#include "plugins/PluginChain.h"
#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sys/types.h>
#include <vector>

// What the plugin tests share: where the in-tree test plugins are, the helper processes of
// this test process as the system sees them, and waiting with the message loop running.
namespace plugintest
{
/** The bundle folder of an in-tree test plugin, e.g. "BoothTestGain". */
juce::String pluginPath (const juce::String& bundleName);

// The processes, as the system sees them: PluginTestSupport_Linux.cpp and
// PluginTestSupport_Windows.cpp.

/** The running (not yet ended) plugin helpers started by a process (this one unless given). */
std::vector<pid_t> helperProcesses (pid_t parent = 0);

/** Plugin helpers of this process that have ended but were never collected (zombies). Only
    helpers: JUCE's own window code runs "gsettings" to learn the display's scale and gives up
    on it after 200 ms, leaving it uncollected, which a busy computer makes happen now and then.
    Windows keeps nothing of an ended process for its parent to collect: none there. */
std::vector<pid_t> uncollectedHelpers();

/** Each process as "pid (name)", for failure messages. */
juce::String describeProcesses (const std::vector<pid_t>& pids);

/** True while the process exists and has not ended (an ended one waiting to be reaped counts as
    ended). */
bool isRunning (pid_t pid);

/** Ends a process at once, the way a crash ends it: it gets no chance to say goodbye. */
void killProcess (pid_t pid);

/** Why a helper's connection cannot be held open from outside on this platform, or empty when
    it can. */
juce::String whyAConnectionCannotBeHeldOpen();

/** Holds a helper's connection open from outside for as long as the returned object lives, so
    that writing to the helper goes on working after it died and no end of the connection shows.
    Null when that failed, with the reason in problem. */
std::shared_ptr<void> holdConnectionOpen (pid_t helper, juce::String& problem);

/** What a run of the program killed while a strip had a plugin leaves (see KilledRun.cpp). */
struct KilledRun
{
    juce::String problem;       ///< why the run did not get as far as its plugin; empty when it did
    std::vector<pid_t> orphans; ///< the helpers it had when it was killed
};

/** Runs KILLED_RUN with the chain id and the plugin, kills it once it has its plugin running and
    waits for its end. */
KilledRun killARunWithAPlugin (const juce::String& killedRunProgram, const juce::String& id,
                               const juce::String& plugin);

/** Why a killed run leaves no named objects behind on this platform, or empty when it does. */
juce::String whyAKilledRunLeavesNoObjects();

/** Runs the message loop for a while. */
void runMessageLoop (int milliseconds);

/** A "plugins" array element as the settings file holds it. */
juce::var savedPlugin (const juce::String& name, const juce::String& path, const juce::String& state);

/** The state string of a test plugin (the gain plugin unless another bundle is named) set to
    the given gain, made by loading the plugin in this process the way the helper does and
    reading its state. */
juce::String gainPluginState (float gain, const juce::String& bundle = "BoothTestGain");

/** True when every sample of out is gain times in (within float rounding). */
bool isScaled (const float* in, const float* out, float gain);

/** The strings of a chain's problems, as the operator would be shown them: installs an
    onChange that takes each problem as it comes. */
struct ProblemLog
{
    explicit ProblemLog (PluginChain& chain);
    juce::StringArray problems;
    int changes = 0;
};
} // namespace plugintest

namespace juce
{
/** GoogleTest shows a list of texts as its texts, one a line, when an expectation fails. */
inline void PrintTo (const StringArray& texts, std::ostream* out)
{
    *out << "[" << texts.joinIntoString ("\n").toStdString() << "]";
}
} // namespace juce
