#pragma once

#include "plugins/PluginChain.h"
#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>
#include <vector>

// What the plugin tests share: where the in-tree test plugins are, the helper processes of
// this test process as the system sees them, and waiting with the message loop running.
namespace plugintest
{
/** The bundle folder of an in-tree test plugin, e.g. "BoothTestGain". */
juce::String pluginPath (const juce::String& bundleName);

/** The running (not yet ended) plugin helpers started by a process (this one unless given). */
std::vector<pid_t> helperProcesses (pid_t parent = 0);

/** Plugin helpers of this process that have ended but were never collected (zombies). Only
    helpers: JUCE's own window code runs "gsettings" to learn the display's scale and gives up
    on it after 200 ms, leaving it uncollected, which a busy computer makes happen now and then. */
std::vector<pid_t> uncollectedHelpers();

/** A running process's command line, its arguments separated by spaces. */
juce::String commandLineOf (pid_t pid);

/** Each process as "pid (name)", for failure messages. */
juce::String describeProcesses (const std::vector<pid_t>& pids);

/** True while the process exists and has not ended (an ended one waiting to be reaped counts as
    ended). */
bool isRunning (pid_t pid);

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
