/*
 * Platform-independent helpers for the plugin tests: test plugin paths, running the message loop,
 * building saved "plugins" entries and gain states, checking scaled samples, and logging a chain's
 * problems.
 */
#include "PluginTestSupport.h"

#include "base/Platform.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace plugintest
{
juce::String pluginPath (const juce::String& bundleName)
{
    return juce::File (BOOTH_TEST_PLUGINS_DIR).getChildFile (bundleName + ".vst3").getFullPathName();
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::var savedPlugin (const juce::String& name, const juce::String& path, const juce::String& state)
{
    // The var takes reference-counted ownership of the object, so it is not deleted here.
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
    // Windows loads a bundle from the module file inside it.
    format.findAllTypesForFile (types, pluginFileToLoad (pluginPath (bundle)));
    // No type found in the module gives an empty state, which the tests check with isNotEmpty.
    if (types.isEmpty())
        return {};
    juce::String error;
    // 48 kHz with 480-sample blocks, the same 480 that isScaled checks.
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 480, error);
    if (instance == nullptr)
        return {};
    // The gain goes to the first parameter as its normalised value.
    instance->getParameters()[0]->setValueNotifyingHost (gain);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state.toBase64Encoding();
}

bool isScaled (const float* in, const float* out, float gain)
{
    // A fixed count of 480 samples: both buffers must hold at least that many.
    for (int i = 0; i < 480; ++i)
        if (std::abs (out[i] - gain * in[i]) > 1.0e-6f)
            return false;
    return true;
}

ProblemLog::ProblemLog (PluginChain& chain)
{
    // Replaces any earlier onChange; since it captures this, the log must outlive the chain's
    // calls.
    chain.onChange = [this, &chain]
    {
        ++changes;
        // Every change is counted, but only non-empty problems are kept.
        const auto problem = chain.takeProblem();
        if (problem.isNotEmpty())
            problems.add (problem);
    };
}
} // namespace plugintest
