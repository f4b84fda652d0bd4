#pragma once

#include "engine/DriftFifo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

/** One input device on its own clock, caught in a FIFO and pulled by the mixer through a
    resampler whose ratio is corrected continuously, so that the FIFO stays near its target fill
    and the mixer gets 48000 Hz sound whatever the device's rate and however its clock drifts.

    Threads: open and close on the message thread (under the engine's device lock); the device
    callbacks on the device's own thread; read on the mixer thread (it tries the same lock);
    the counters are read by the diagnostics thread. */
class ClockedInput : public juce::AudioIODeviceCallback
{
public:
    /** FIFO fill the resampler steers towards, in device frames (80 ms at 48 kHz). */
    static constexpr int targetFillFrames = 3840;
    /** A fill above this (640 ms) is cut back to the target at once. */
    static constexpr int cutBackAboveFrames = 30720;
    static constexpr int fifoFrames = 48000;
    static constexpr int scratchFrames = 2048;

    ClockedInput();
    ~ClockedInput() override;

    /** Opens the named input device of the current back end and starts it. Returns the error
        text, empty on success. Message thread; allocates. */
    juce::String open (const juce::String& deviceName);

    /** Stops, closes and deletes the device. Safe when closed. Message thread. */
    void close();

    /** Fills left and right with numFrames frames resampled to 48000 Hz; false (destinations
        untouched) when nothing can be given. Mixer thread; allocates nothing, takes no lock;
        numFrames must fit the scratch after resampling (the mixer asks for 480). */
    bool read (float* left, float* right, int numFrames) noexcept;

    /** The open report, or "not open". Message thread. */
    juce::String describe() const;

    /** The name of the open device, empty when closed. Message thread. */
    const juce::String& deviceName() const { return name; }

    /** Developer stall simulation, process-wide: every input callback sleeps stallForMs on its
        device thread whenever more than stallEveryMs have passed since its last stall. 0
        switches it off. Any thread. */
    static void setStallSimulation (int stallEveryMs, int stallForMs);

    // Counters since open, for the diagnostics (any thread reads them).
    std::atomic<juce::int64> framesReceived{ 0 };
    std::atomic<int> callbacks{ 0 };
    std::atomic<int> dropouts{ 0 };
    std::atomic<int> catchUps{ 0 };
    std::atomic<int> overflows{ 0 };
    std::atomic<int> longestGapMs{ 0 }; ///< reset by the diagnostics when read
    std::atomic<int> deviceErrors{ 0 };
    std::atomic<int> deviceGlitches{ 0 };
    std::atomic<bool> active{ false };
    std::atomic<double> rateUsedForStatus{ 48000.0 };
    std::atomic<bool> rateCorrected{ false };
    std::atomic<bool> errorFlag{ false };
    std::atomic<juce::uint32> lastCallbackMs{ 0 }; ///< coarse millisecond counter at the last callback

    // juce::AudioIODeviceCallback, on the device's thread; allocate nothing, lock nothing.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) noexcept override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) noexcept override;
    void audioDeviceStopped() noexcept override;
    void audioDeviceError (const juce::String& errorMessage) noexcept override;

private:
    void resetState (double rate);
    void checkRate() noexcept;

    std::unique_ptr<juce::AudioIODevice> device;
    juce::String name;

    // Written by the device callback, pulled by the mixer at rateUsed / 48000 device frames per
    // mixer frame.
    DriftFifo fifo{ { fifoFrames, targetFillFrames, cutBackAboveFrames, scratchFrames } };

    // Device thread: set in about-to-start, read by the callback.
    std::atomic<juce::AudioIODevice*> runningDevice{ nullptr };
    juce::uint32 lastStallMs = 0;

    // Mixer thread only (reset by open, before the device starts).
    std::atomic<double> deviceRate{ 48000.0 };
    double rateCheckStartMs = 0.0;
    juce::int64 rateCheckStartFrames = 0;
    double rateUsed = 48000.0;

    JUCE_DECLARE_NON_COPYABLE (ClockedInput)
};
