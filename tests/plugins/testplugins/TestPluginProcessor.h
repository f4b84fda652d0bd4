#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The kinds of test plugin built from this one processor; each bundle is built with one. */
enum class TestPluginKind
{
    gain,         ///< stereo in and out, multiplies by its "gain" parameter
    crash,        ///< stereo gain that crashes its process on the crash trigger
    stall,        ///< stereo gain that sleeps in its processing on the stall trigger
    monoToStereo, ///< one input, two outputs: left = gain x input, right = -gain x input
    singleOutput, ///< one input, one output: gain x input
    noEditor      ///< stereo gain without a settings window
};

/** A small effect whose only setting is a linear gain, saved as its state. Used only by the
    tests of the plugin helper; see TestPluginSignals.h for how a test makes it misbehave. */
class TestPluginProcessor : public juce::AudioProcessor
{
public:
    explicit TestPluginProcessor (TestPluginKind kind);

    const juce::String getName() const override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    const TestPluginKind kind;
    juce::AudioParameterFloat* gain = nullptr;
};
