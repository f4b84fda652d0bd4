#pragma once

#include "base/AudioFacts.h"
#include "dsp/ChannelEq.h"
#include "plugins/PluginChain.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One mixer channel: the operator's settings, the levels it publishes and the mixer's own
    per-channel state. Four live in the engine: 0 MICROPHONE, 1 SOUND BOARD, 2 SONGS,
    3 TO LISTENERS.

    The atomics are shared: the user interface writes gain, mute and listen and reads the levels;
    the mixer reads the settings once per block and publishes the levels. Everything else belongs
    to the mixer thread alone. */
struct Strip
{
    /** Block peak above which a block counts as clipped (about -0.18 dBFS). */
    static constexpr float clipLevel = 0.98f;
    /** Frames in one meter window (10 seconds at 48 kHz). */
    static constexpr int windowFrames = 480000;
    /** The level reported for silence, in dBFS. */
    static constexpr float floorDb = audio::silenceDb;

    std::atomic<float> gain{ 1.0f }; ///< linear fader gain; 0 is silence; not limited
    std::atomic<bool> mute{ false };
    std::atomic<bool> listen{ false }; ///< to the headphones instead of the mix (strips 0-2)

    std::atomic<float> meterLeft{ 0.0f }, meterRight{ 0.0f };       ///< falling back ×0.9 per block
    std::atomic<float> peakHoldLeft{ 0.0f }, peakHoldRight{ 0.0f }; ///< taken by exchange with 0
    std::atomic<float> peakDb10s{ floorDb };                        ///< peak of the last completed window
    std::atomic<float> averageDb10s{ floorDb };                     ///< RMS level of the last completed window
    std::atomic<int> clippedBlocks10s{ 0 };                         ///< clipped blocks in the last completed window
    std::atomic<float> clipGlow{ 0.0f };                            ///< 1 at a clipped block, then ×0.997 per block
    std::atomic<bool> clipLatch{ false }; ///< set at a clipped block; only the operator clears it

    // Mixer thread only.
    float windowPeak = 0.0f;
    double windowSumSquares = 0.0;
    int windowSamples = 0;
    int windowClippedBlocks = 0;
    float appliedGain = 1.0f;
    int oneSidedBlocks = 0;
    int oneSidedMode = 0; ///< 0 off, 1 copy left to right, 2 copy right to left

    ChannelEq eq;        ///< its parameters are atomics for any thread; process() is the mixer's
    PluginChain plugins; ///< commands on the message thread; process() is the mixer's

    /** The fader: a straight ramp from the gain reached last block to the target (0 when muted)
        across the block. Mixer thread. */
    void applyFader (float* left, float* right, int numFrames);

    /** The one-sided repair of an input channel: after more than 400 blocks with sound on one
        side only, that side is copied to the other until both carry sound. Mixer thread. */
    void repairOneSided (float* left, float* right, int numFrames);

    /** Publishes the block's levels: meters, peak holds, clip glow and latch, and the 10-second
        window. Mixer thread; allocates nothing. */
    void meter (const float* left, const float* right, int numFrames);
};

/** Raises an atomic to value if value is larger (a reader may reset it meanwhile). */
inline void raiseAtomic (std::atomic<float>& target, float value)
{
    float current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}

inline void raiseAtomic (std::atomic<int>& target, int value)
{
    int current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}
