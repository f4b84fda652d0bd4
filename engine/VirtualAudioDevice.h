#pragma once

#include "engine/VirtualDeviceRegistry.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** One virtual input or output device. Unless it is manual, it calls its callback from a thread
    of its own, paced by the steady clock at its delivered rate, which may differ from the rate
    it reports (a device whose clock is wrong). An output can write what it plays to a WAV file. */
class VirtualAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    VirtualAudioDevice (const VirtualDeviceProfile& profile, std::shared_ptr<VirtualDeviceControl> control);
    ~VirtualAudioDevice() override;

    const VirtualDeviceProfile& profile() const { return description; }

    /** Manual devices only, called through the registry: one callback with these frames. */
    void deliverManual (const float* left, const float* right, int numFrames);
    /** Manual devices only, called through the registry: one callback, its output copied out. */
    void pullManual (float* left, float* right, int numFrames);

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

private:
    void run() override;
    /** One buffer of the device's life: make or take its sound and run the callback. */
    void runBuffer (int numFrames);
    void makeInputSound (int numFrames);
    juce::StringArray channelNames (bool inputSide) const;

    VirtualDeviceProfile description;
    std::shared_ptr<VirtualDeviceControl> control;

    bool opened = false;
    juce::String lastError;
    int bufferSize = 480;
    juce::BigInteger activeInputs, activeOutputs;

    juce::AudioBuffer<float> buffer;
    double tonePhase = 0.0;
    std::unique_ptr<juce::AudioFormatReaderSource> fileSource;
    std::unique_ptr<juce::AudioFormatWriter> recorder;

    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> playing{ false };
};
