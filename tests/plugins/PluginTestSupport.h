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

/** Children of this process that have ended but were never collected (zombies). */
std::vector<pid_t> uncollectedChildren();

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
