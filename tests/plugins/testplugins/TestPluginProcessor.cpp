/*
 * One small gain effect built once per bundle, with its kind fixed at build time by the macro used
 * in createPluginFilter. The kind decides the bus layout, which is the only one accepted, and
 * whether an editor exists. It also decides how processBlock treats a block: the first left sample
 * is compared with the trigger levels to crash or stall, and then the gain is applied. The gain
 * parameter is the whole saved state, one float, and loading one particular value crashes the
 * crash kind.
 */
#include "TestPluginProcessor.h"

#include "Crash.h"
#include "TestPluginSignals.h"

#include <thread>

namespace
{
juce::AudioChannelSet inputSetFor (TestPluginKind kind)
{
    // Only monoToStereo and singleOutput take one input channel; every other kind takes stereo.
    const bool mono = kind == TestPluginKind::monoToStereo || kind == TestPluginKind::singleOutput;
    return mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

juce::AudioChannelSet outputSetFor (TestPluginKind kind)
{
    // Only singleOutput has a mono output.
    return kind == TestPluginKind::singleOutput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

} // namespace

TestPluginProcessor::TestPluginProcessor (TestPluginKind kindToBuild)
    : AudioProcessor (
          BusesProperties().withInput ("In", inputSetFor (kindToBuild)).withOutput ("Out", outputSetFor (kindToBuild)))
    , kind (kindToBuild)
{
    const auto initialGain =
        kind == TestPluginKind::singleOutput ? testplugins::singleOutputDefaultGain : testplugins::defaultGain;
    auto parameter = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{ "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), initialGain);
    // A raw pointer is kept for reading the value, while addParameter takes ownership of the
    // released parameter.
    gain = parameter.get();
    addParameter (parameter.release());
}

const juce::String TestPluginProcessor::getName() const
{
    return JucePlugin_Name;
}

bool TestPluginProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Exactly the layout the plugin was built with, so that a host cannot talk it into another.
    return layout.getMainInputChannelSet() == inputSetFor (kind) &&
           layout.getMainOutputChannelSet() == outputSetFor (kind);
}

void TestPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    // An empty block has no sample to read and yields 0, which matches no trigger.
    const float first = numSamples > 0 ? buffer.getSample (0, 0) : 0.0f;

    // Exact comparison: only a sample equal to the trigger level itself, never a nearby value,
    // sets it off.
    if (kind == TestPluginKind::crash && first == testplugins::crashTriggerLevel)
        crashThisProcess();
    if (kind == TestPluginKind::stall && first == testplugins::stallTriggerLevel)
        std::this_thread::sleep_for (std::chrono::milliseconds (testplugins::stallMs));

    const float g = gain->get();
    if (kind == TestPluginKind::monoToStereo)
    {
        // Copies the mono input into channel 1 before any gain, then scales left by g and right by
        // -g; an input of 0.2 with gain 0.5 gives 0.1 and -0.1. The early return keeps the loop
        // below from scaling a second time.
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        buffer.applyGain (0, 0, numSamples, g);
        buffer.applyGain (1, 0, numSamples, -g);
        return;
    }
    for (int channel = 0; channel < getTotalNumOutputChannels(); ++channel)
        buffer.applyGain (channel, 0, numSamples, g);
}

bool TestPluginProcessor::hasEditor() const
{
    return kind != TestPluginKind::noEditor;
}

juce::AudioProcessorEditor* TestPluginProcessor::createEditor()
{
    if (! hasEditor())
        return nullptr;
    return new juce::GenericAudioProcessorEditor (*this);
}

void TestPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The state is just the gain, written as one float of four bytes.
    juce::MemoryOutputStream (destData, false).writeFloat (gain->get());
}

void TestPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data too short to hold a float leaves the gain as it was; of longer data, only the first
    // float is read.
    if (sizeInBytes < (int) sizeof (float))
        return;
    const float saved = juce::MemoryInputStream (data, (size_t) sizeInBytes, false).readFloat();
    // The crash check comes before the gain is stored, so the process ends while loading, as a
    // plugin failing on open would.
    if (kind == TestPluginKind::crash && saved == testplugins::crashOnLoadGain)
        crashThisProcess();
    *gain = saved;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // BOOTH_TEST_PLUGIN_KIND names a TestPluginKind enumerator chosen when each bundle is
    // compiled.
    return new TestPluginProcessor (TestPluginKind::BOOTH_TEST_PLUGIN_KIND);
}
