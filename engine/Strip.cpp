/*
 * Runs a strip's per-block work for the mixer thread: a gain ramp, a copy of a lone live side onto
 * the silent one, and metering that publishes falling meters, peak holds, clip state and 10-second
 * peak and RMS levels through atomics. All three keep plain members across blocks, so they belong
 * to that one thread.
 */
#include "engine/Strip.h"

#include "base/AudioFacts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
constexpr float meterFallback = 0.9f; // per block: about 9.2 dB per 100 ms
constexpr float glowFade = 0.997f;    // per quiet block: below 0.5 about 2.3 s after clipping
constexpr float soundLevel = 0.003f;  // about -50 dBFS: a side that carries sound
constexpr float quietLevel = 0.0002f; // about -74 dBFS: a side that carries nothing
// Counted in consecutive blocks; the check is strict, so copying starts on the 401st one-sided
// block in a row.
constexpr int oneSidedBlocksBeforeRepair = 400;

// Largest absolute sample from the block's extremes: a minimum of -0.8 and a maximum of 0.5 give
// 0.8.
float blockPeak (const float* samples, int numFrames) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numFrames);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

} // namespace

void Strip::applyFader (float* left, float* right, int numFrames) noexcept
{
    const float target = muteSetting.load() ? 0.0f : gainSetting.load();
    const float start = appliedGain;
    // k starts at 1 so the last frame lands on the target: from 1 to 0 over 4 frames the factors
    // are 0.75, 0.5, 0.25, 0. With zero frames nothing is scaled and the gain still jumps to the
    // target.
    for (int k = 1; k <= numFrames; ++k)
    {
        const float factor = start + (target - start) * static_cast<float> (k) / static_cast<float> (numFrames);
        left[k - 1] *= factor;
        right[k - 1] *= factor;
    }
    appliedGain = target;
}

void Strip::repairOneSided (float* left, float* right, int numFrames) noexcept
{
    const float peakLeft = blockPeak (left, numFrames);
    const float peakRight = blockPeak (right, numFrames);
    // The gap between soundLevel and quietLevel means a faint side counts as neither live nor
    // silent.
    const bool oneSided =
        (peakLeft > soundLevel && peakRight < quietLevel) || (peakRight > soundLevel && peakLeft < quietLevel);

    if (oneSidedMode == 0)
    {
        // Any block that is not one-sided resets the count; the louder side is the one kept.
        oneSidedBlocks = oneSided ? oneSidedBlocks + 1 : 0;
        if (oneSidedBlocks > oneSidedBlocksBeforeRepair)
            oneSidedMode = peakLeft > peakRight ? 1 : 2;
    }
    else if (peakLeft > soundLevel && peakRight > soundLevel)
    {
        oneSidedMode = 0;
        oneSidedBlocks = 0;
    }

    if (oneSidedMode == 1)
        juce::FloatVectorOperations::copy (right, left, numFrames);
    else if (oneSidedMode == 2)
        juce::FloatVectorOperations::copy (left, right, numFrames);
}

void Strip::meter (const float* left, const float* right, int numFrames) noexcept
{
    const float peakLeft = blockPeak (left, numFrames);
    const float peakRight = blockPeak (right, numFrames);

    levelLeft = juce::jmax (levelLeft.load() * meterFallback, peakLeft);
    levelRight = juce::jmax (levelRight.load() * meterFallback, peakRight);
    raiseAtomic (peakHoldLeft, peakLeft);
    raiseAtomic (peakHoldRight, peakRight);

    const float peak = juce::jmax (peakLeft, peakRight);
    if (peak > clipLevel)
    {
        glow = 1.0f;
        ++windowClippedBlocks;
        clipLatch = true;
    }
    else
    {
        glow = glow.load() * glowFade;
    }

    windowPeak = juce::jmax (windowPeak, peak);
    double sum = 0.0;
    for (int i = 0; i < numFrames; ++i)
        sum += (static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i]) / 2.0;
    windowSumSquares += sum;
    windowSamples += numFrames;

    // The count crosses windowFrames on a block boundary, so a window may hold a few more frames;
    // the division uses the actual count.
    if (windowSamples >= windowFrames)
    {
        windowPeakDb = audio::gainToDb (windowPeak);
        windowAverageDb = audio::gainToDb (std::sqrt (windowSumSquares / windowSamples));
        windowClipped = windowClippedBlocks;
        windowPeak = 0.0f;
        windowSumSquares = 0.0;
        windowSamples = 0;
        windowClippedBlocks = 0;
    }
}
