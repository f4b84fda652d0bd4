/*
 * Measures the real ChannelEq by running synthetic stereo tones and noise through process() in
 * mixer-sized blocks. Tone gain correlates input and output with a sine and a cosine at the test
 * frequency after a settling time. Click level high-passes the output and takes its peak. Flatness
 * compares noise sample by sample. Every function works on the EQ it is given or builds, and
 * measureToneGain snaps that EQ first, so earlier gliding never reaches its result.
 */
#include "dsp/EqMeasurement.h"

#include <cmath>

namespace
{
constexpr double testToneAmplitude = 0.1; // -20 dBFS
// The measured window starts after these frames, so the filters' start-up transient stays out of
// the correlation.
constexpr int settlingFrames = 14400;     // 300 ms before a tone is measured
constexpr juce::int64 flatNoiseSeed = 7;
constexpr int flatNoiseFrames = 96000; // two seconds

// Correlates with cosine and sine at the absolute sample index, matching fillTone's phase.
// 2·|sum|/count is the peak amplitude of that component: a pure sine of amplitude 0.1 over whole
// periods gives 0.1. Other frequencies cancel only when count spans whole periods.
double toneAmplitude (const float* samples, int start, int count, double omega)
{
    double sumCos = 0.0, sumSin = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        sumCos += samples[i] * std::cos (omega * i);
        sumSin += samples[i] * std::sin (omega * i);
    }
    return 2.0 * std::sqrt (sumCos * sumCos + sumSin * sumSin) / count;
}

// Writes the same sine, starting at phase 0, into both channels over the whole buffer.
void fillTone (juce::AudioBuffer<float>& buffer, double hz)
{
    const double omega = juce::MathConstants<double>::twoPi * hz / ChannelEq::sampleRateHz;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto sample = (float) (testToneAmplitude * std::sin (omega * i));
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }
}
} // namespace

const std::array<double, 31>& eqTestFrequencies()
{
    static const std::array<double, 31> frequencies{ 20,   25,   31.5, 40,    50,    63,    80,   100,
                                                     125,  160,  200,  250,   315,   400,   500,  630,
                                                     800,  1000, 1250, 1600,  2000,  2500,  3150, 4000,
                                                     5000, 6300, 8000, 10000, 12500, 16000, 20000 };
    return frequencies;
}

juce::AudioBuffer<float> makeEqTestNoise (juce::int64 seed, int numFrames)
{
    // A fixed seed makes the noise reproducible, so two buffers made from one seed are
    // sample-for-sample identical.
    juce::Random random (seed);
    juce::AudioBuffer<float> noise (2, numFrames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
            noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    return noise;
}

void processInBlocks (ChannelEq& eq, juce::AudioBuffer<float>& buffer)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    // The last block is shorter when the length is not a multiple of the block size; 96000 frames
    // make exactly 200 blocks of 480.
    for (int start = 0; start < buffer.getNumSamples(); start += eqTestBlockFrames)
        eq.process (left + start, right + start, juce::jmin (eqTestBlockFrames, buffer.getNumSamples() - start));
}

double measureToneGain (ChannelEq& eq, double hz)
{
    // Snapping puts the filters on their targets at once, so the tone sees the settled filter and
    // not a glide towards it.
    eq.snapFilters();

    // A whole number of periods (at least four, about half a second) avoids leakage.
    const int periods = juce::jmax (4, (int) std::floor (hz / 2.0));
    // Examples: 1000 Hz gives 500 periods and 24000 frames; 20 Hz gives the minimum-exceeding 10
    // periods, also 24000 frames.
    const int measuredFrames = juce::roundToInt (periods * ChannelEq::sampleRateHz / hz);

    juce::AudioBuffer<float> tone (2, settlingFrames + measuredFrames);
    fillTone (tone, hz);
    // The copy is filtered while the original stays as the reference input.
    juce::AudioBuffer<float> filtered (tone);
    processInBlocks (eq, filtered);

    const double omega = juce::MathConstants<double>::twoPi * hz / ChannelEq::sampleRateHz;
    const double before = toneAmplitude (tone.getReadPointer (0), settlingFrames, measuredFrames, omega);
    const double after = toneAmplitude (filtered.getReadPointer (0), settlingFrames, measuredFrames, omega);
    // Dividing by the measured input rather than by the nominal amplitude applies the same window
    // to both sides of the ratio.
    return 20.0 * std::log10 (after / before);
}

// Uses a fresh EQ. Block -1 sets the starting state, which is then snapped so the start itself is
// no glide. Each block then gets its change before process() runs in place on the tone buffer.
double measureClickLevel (bool smoothing, const std::function<void (ChannelEq&, int block)>& scenario)
{
    constexpr int blocks = 200;
    constexpr double toneHz = 100.0;
    constexpr double detectorHz = 3000.0; // a click shows up as sound above 3 kHz
    constexpr int detectorSections = 4;
    constexpr int ignoredFrames = 4800; // the detector's own start-up

    ChannelEq eq;
    eq.smoothing = smoothing;
    scenario (eq, -1);
    eq.snapFilters();

    juce::AudioBuffer<float> tone (2, blocks * eqTestBlockFrames);
    fillTone (tone, toneHz);
    for (int k = 0; k < blocks; ++k)
    {
        scenario (eq, k);
        eq.process (tone.getWritePointer (0, k * eqTestBlockFrames), tone.getWritePointer (1, k * eqTestBlockFrames),
                    eqTestBlockFrames);
    }

    // Four cascaded sections of the low-cut high-pass design at 3 kHz form a steep detector that
    // removes the 100 Hz tone. Only the left channel is inspected.
    const auto highPass = ChannelEq::designLowCut (detectorHz);
    double memory[detectorSections][2] = {};
    double peak = 0.0;
    const auto* left = tone.getReadPointer (0);
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        double x = left[i];
        for (auto& m : memory)
        {
            // Transposed direct form II: the output uses the stored state, then both state values
            // are updated from this input and output.
            const double y = highPass.b0 * x + m[0];
            m[0] = highPass.b1 * x - highPass.a1 * y + m[1];
            m[1] = highPass.b2 * x - highPass.a2 * y;
            x = y;
        }
        // Skips the first 4800 frames (100 ms), where the detector itself is still settling.
        if (i >= ignoredFrames)
            peak = std::max (peak, std::abs (x));
    }
    // The 1e-12 floor keeps the logarithm finite when nothing is left; it reads as -220 dB against
    // the 0.1 tone.
    return 20.0 * std::log10 (std::max (peak, 1e-12) / testToneAmplitude);
}

double compareFlat (ChannelEq& eq)
{
    // Same seed every call and no snap: the result reflects whatever state the caller left the EQ
    // in, and it is exactly 0 only when every output sample equals its input.
    const auto input = makeEqTestNoise (flatNoiseSeed, flatNoiseFrames);
    auto output = input;
    processInBlocks (eq, output);

    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largest = std::max (largest, (double) std::abs (output.getSample (ch, i) - input.getSample (ch, i)));
    return largest;
}
