#pragma once

#include "engine/DriftFifo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

/** The headphones feed: the mixer pushes 48000 Hz blocks into a FIFO and the output device's
    callback pulls them through a resampler steered to keep the FIFO near its target fill.

    Threads: open and close on the message thread; push on the mixer thread; the device
    callbacks on the device's thread; the counters are read by the diagnostics thread. There is
    no lock: active is cleared before the device closes and set only after the new one started. */
class MonitorOutput : public juce::AudioIODeviceCallback
{
public:
    /** FIFO fill the resampler steers towards, in 48 kHz frames (40 ms). */
    static constexpr int targetFillFrames = 1920;
    /** A fill above this (200 ms) is cut back to the target. */
    static constexpr int cutBackAboveFrames = 9600;
    static constexpr int fifoFrames = 24000;
    static constexpr int scratchFrames = 8192;

    MonitorOutput();
    ~MonitorOutput() override;

    /** Opens the named output device and starts it; an empty name just closes. Returns the
        error text, empty on success. Message thread; allocates. */
    juce::String open (const juce::String& deviceName);

    /** Stops, closes and deletes the device. Safe when closed. Message thread. */
    void close();

    /** Hands the mixer's headphone block to the device; ignored while inactive, dropped whole
        (and counted) when the FIFO has no room. Mixer thread; allocates nothing, locks nothing. */
    void push (const float* left, const float* right, int numFrames) noexcept;

    /** The name of the open device, empty when closed. Message thread. */
    const juce::String& deviceName() const { return name; }

    std::atomic<int> dropouts{ 0 };
    std::atomic<int> catchUps{ 0 };
    std::atomic<int> overflows{ 0 };
    std::atomic<bool> active{ false };

    // juce::AudioIODeviceCallback, on the device's thread; allocate nothing, lock nothing.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) noexcept override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) noexcept override;
    void audioDeviceStopped() noexcept override {}
    void audioDeviceError (const juce::String&) noexcept override {}

private:
    std::unique_ptr<juce::AudioIODevice> device;
    juce::String name;

    // Written by the mixer, pulled by the device callback at 48000 / deviceRate mixer frames per
    // device frame.
    DriftFifo fifo{ { fifoFrames, targetFillFrames, cutBackAboveFrames, scratchFrames } };

    // Set in about-to-start, read by the device callback.
    std::atomic<double> deviceRate{ 48000.0 };

    JUCE_DECLARE_NON_COPYABLE (MonitorOutput)
};
