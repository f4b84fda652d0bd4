#pragma once

#include "base/AudioFacts.h"
#include "base/RaiseAtomic.h"
#include "dsp/ChannelEq.h"
#include "plugins/PluginChain.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One mixer channel: the operator's settings, the levels it publishes and the mixer's own
    per-channel state. Four live in the engine: 0 MICROPHONE, 1 SOUND BOARD, 2 SONGS,
    3 TO LISTENERS.

    The settings are the user interface's to change and the mixer's to read once per block; the
    levels are the mixer's to publish and anyone's to read (all atomics, any thread). Everything
    else belongs to the mixer thread alone. */
class Strip
{
public:
    /** Block peak above which a block counts as clipped (about -0.18 dBFS). */
    static constexpr float clipLevel = 0.98f;
    /** Frames in one meter window (10 seconds at 48 kHz). */
    static constexpr int windowFrames = 480000;
    /** The level reported for silence, in dBFS. */
    static constexpr float floorDb = audio::silenceDb;

    // Settings; any thread.
    /** The linear fader gain; 0 is silence; not limited. */
    void setGain (float linear) noexcept { gainSetting = linear; }
    float gain() const noexcept { return gainSetting.load(); }
    void setMute (bool on) noexcept { muteSetting = on; }
    bool isMuted() const noexcept { return muteSetting.load(); }
    /** To the headphones instead of the mix (strips 0-2). */
    void setListen (bool on) noexcept { listenSetting = on; }
    bool isListening() const noexcept { return listenSetting.load(); }

    // Levels; any thread.
    /** The meters: block peaks falling back x0.9 per block. */
    float meterLeft() const noexcept { return levelLeft.load(); }
    float meterRight() const noexcept { return levelRight.load(); }
    /** The largest block peak since the last call, then 0. One reader (the strip's view). */
    float takePeakHoldLeft() noexcept { return peakHoldLeft.exchange (0.0f); }
    float takePeakHoldRight() noexcept { return peakHoldRight.exchange (0.0f); }
    /** Peak and RMS level of the last completed 10-second window, in dBFS. */
    float peakDb10s() const noexcept { return windowPeakDb.load(); }
    float averageDb10s() const noexcept { return windowAverageDb.load(); }
    /** Clipped blocks in the last completed 10-second window. */
    int clippedBlocks10s() const noexcept { return windowClipped.load(); }
    /** 1 at a clipped block, then fading x0.997 per block. */
    float clipGlow() const noexcept { return glow.load(); }
    /** Set at a clipped block; only the operator clears it. */
    bool clipLatched() const noexcept { return clipLatch.load(); }
    void clearClipLatch() noexcept { clipLatch = false; }

    ChannelEq eq;        ///< its parameters are atomics for any thread; process() is the mixer's
    PluginChain plugins; ///< commands on the message thread; process() is the mixer's

    // The mixer thread's work; allocates nothing, locks nothing.

    /** The fader: a straight ramp from the gain reached last block to the target (0 when muted)
        across the block. */
    void applyFader (float* left, float* right, int numFrames) noexcept;

    /** The one-sided repair of an input channel: after more than 400 blocks with sound on one
        side only, that side is copied to the other until both carry sound. */
    void repairOneSided (float* left, float* right, int numFrames) noexcept;

    /** Publishes the block's levels: meters, peak holds, clip glow and latch, and the 10-second
        window. */
    void meter (const float* left, const float* right, int numFrames) noexcept;

private:
    std::atomic<float> gainSetting{ 1.0f };
    std::atomic<bool> muteSetting{ false };
    std::atomic<bool> listenSetting{ false };

    std::atomic<float> levelLeft{ 0.0f }, levelRight{ 0.0f };
    std::atomic<float> peakHoldLeft{ 0.0f }, peakHoldRight{ 0.0f };
    std::atomic<float> windowPeakDb{ floorDb };
    std::atomic<float> windowAverageDb{ floorDb };
    std::atomic<int> windowClipped{ 0 };
    std::atomic<float> glow{ 0.0f };
    std::atomic<bool> clipLatch{ false };

    // Mixer thread only.
    float windowPeak = 0.0f;
    double windowSumSquares = 0.0;
    int windowSamples = 0;
    int windowClippedBlocks = 0;
    float appliedGain = 1.0f;
    int oneSidedBlocks = 0;
    int oneSidedMode = 0; ///< 0 off, 1 copy left to right, 2 copy right to left
};
