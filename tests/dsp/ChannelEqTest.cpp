// The channel EQ's filtering: transparency, the glides, the low-cut fade, the response curve.
#include "dsp/ChannelEq.h"

#include "dsp/EqMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs ChannelEq over stereo noise one block at a time and compares the output with memcmp, either
// against the untouched input or against a second EQ driven the same way. Settings are stored
// through atomics. snapFilters makes them take effect at once, while process otherwise glides
// gains and fades the low cut in or out. currentGainDb, lowCutPosition, isDotActive and
// isLowCutActive let a test follow those glides block by block. responseDb, describe and isFlat
// are checked without any processing. Most tests use block, the mixer's block length.
constexpr int block = 480;

/** Stereo noise that differs between the channels. */
juce::AudioBuffer<float> noise (int frames, juce::int64 seed = 1)
{
    return makeEqTestNoise (seed, frames);
}

// Filters frames samples of both channels in place from startFrame on. The EQ keeps its filter and
// glide state between calls, so a test walks one long buffer through consecutive startFrame
// offsets.
void processBlock (ChannelEq& eq, juce::AudioBuffer<float>& buffer, int startFrame, int frames = block)
{
    eq.process (buffer.getWritePointer (0, startFrame), buffer.getWritePointer (1, startFrame), frames);
}

// Compares raw bytes rather than float values, so any one-bit difference counts as a change, even
// -0 against +0. This is what makes the bit-for-bit checks strict.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int count)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch, start), b.getReadPointer (ch, start), sizeof (float) * (size_t) count) !=
            0)
            return false;
    return true;
}
} // namespace

TEST (ChannelEq, NewEqIsBitForBitTransparentForAnyBlockLength)
{
    ChannelEq eq;
    const auto input = noise (48000);
    auto output = input;

    // Odd lengths, and one longer than a chunk, on top of the mixer's 480.
    int start = 0;
    // The lengths add up to 480+1+1000+513+7+480 = 2481 frames, so only the start of the
    // 48000-frame buffer is filtered; the rest equals the input because it is never touched.
    for (const int frames : { 480, 1, 1000, 513, 7, 480 })
    {
        processBlock (eq, output, start, frames);
        start += frames;
    }
    EXPECT_TRUE (sameSamples (input, output, 0, input.getNumSamples()));
    EXPECT_TRUE (eq.isFlat());
}

TEST (ChannelEq, SwitchingOutGlidesToExactlyZeroInTheFifteenthBlockThenStopsFiltering)
{
    ChannelEq eq;
    // Without snapFilters the filters would start at 0 dB and glide up, so the glide under test
    // would not start from 15.
    eq.gain (0).store (15.0f);
    eq.snapFilters();
    ASSERT_FALSE (eq.isFlat());

    // isFlat follows the stored switch at once, while currentGainDb follows the glide that process
    // carries out.
    eq.eqIn.store (false);
    EXPECT_TRUE (eq.isFlat()) << "flat at once, while the sound still glides";

    auto buffer = noise (block * 200);
    // After k blocks the gain left is 15·e^(-k/2). After block 14 that is 15·e^-7 ≈ 0.0137 dB,
    // still above zero, and the 15th block must end at exactly 0.
    for (int k = 1; k <= 14; ++k)
    {
        processBlock (eq, buffer, (k - 1) * block);
        // Each 480-frame block keeps e^-0.5 of the remaining distance (time constant 960 frames).
        EXPECT_NEAR (eq.currentGainDb (0), 15.0 * std::exp (-0.5 * k), 1e-9) << "block " << k;
    }
    EXPECT_GT (eq.currentGainDb (0), 0.0);
    processBlock (eq, buffer, 14 * block);
    EXPECT_EQ (eq.currentGainDb (0), 0.0) << "the 15th block ends the glide";

    // Once the tail has died away the dot costs nothing and the sound passes untouched.
    const auto later = noise (block * 200, 2);
    auto out = later;
    // A new seed gives fresh input. Only the second 100 blocks are compared, so the first 100 let
    // the filter tail from the earlier signal die away.
    for (int k = 0; k < 200; ++k)
        processBlock (eq, out, k * block);
    EXPECT_FALSE (eq.isDotActive (0));
    EXPECT_TRUE (sameSamples (later, out, 100 * block, 100 * block));
}

TEST (ChannelEq, LowCutFadesInOnARaisedCosineAndFadesOutThenStops)
{
    // 1440 frames is three blocks, so the fade fills blocks 0 to 2 and the signal is fully
    // filtered from block 3 on.
    constexpr int fade = 1440;
    const auto input = noise (block * 20);

    ChannelEq reference; // the low cut fully on from the first sample
    reference.lowCut.store (true);
    reference.snapFilters();
    auto filtered = input;
    for (int k = 0; k < 20; ++k)
        processBlock (reference, filtered, k * block);

    // No snapFilters here, so switching the low cut on must fade in from the first sample.
    ChannelEq eq;
    eq.lowCut.store (true);
    auto faded = input;
    for (int k = 0; k < 20; ++k)
        processBlock (eq, faded, k * block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fade; ++i)
        {
            // Because the phase uses i+1, g reaches exactly 1 at i = 1439. For example, at i = 719
            // the phase is pi/2 and g = 0.5. The expected sample is a crossfade from the dry input
            // to the fully filtered reference.
            const double g = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 1) / fade);
            const double dry = input.getSample (ch, i);
            ASSERT_NEAR (faded.getSample (ch, i), dry + (filtered.getSample (ch, i) - dry) * g, 1e-6)
                << "channel " << ch << " sample " << i;
        }
    // The check starts at block 4, one block after the fade ends, and covers the remaining 16
    // blocks.
    EXPECT_TRUE (sameSamples (filtered, faded, 4 * block, 16 * block)) << "fully on after the fade";

    // Off: the same fade backwards, then the signal passes untouched.
    eq.lowCut.store (false);
    // After two blocks, 960 of the 1440 fade samples have passed, so the low cut still counts as
    // active and the second block still differs from the dry signal.
    auto after = noise (block * 10, 3);
    const auto dryAfter = after;
    processBlock (eq, after, 0);
    processBlock (eq, after, block);
    EXPECT_TRUE (eq.isLowCutActive()) << "still fading after 960 samples";
    EXPECT_GT (eq.lowCutPosition(), 0.0);
    EXPECT_FALSE (sameSamples (dryAfter, after, block, block));
    // The third block completes the 1440 samples, so the fade out ends and the low cut stops
    // filtering.
    processBlock (eq, after, 2 * block);
    EXPECT_FALSE (eq.isLowCutActive()) << "stops after 1440 samples";
    for (int k = 3; k < 10; ++k)
        processBlock (eq, after, k * block);
    // Blocks 3 to 9 must equal the dry input exactly, which shows the low cut filter is no longer
    // applied.
    EXPECT_TRUE (sameSamples (dryAfter, after, 3 * block, 7 * block));
}

TEST (ChannelEq, WithoutSmoothingAChangeAppliesFromTheFirstSample)
{
    const auto input = noise (block * 4);

    ChannelEq eq;
    // With smoothing off, a change jumps to its new value instead of gliding. snapFilters first
    // settles the default state.
    eq.smoothing = false;
    eq.snapFilters();
    eq.applyCommand ("low=+12,himid=-9,himid.f=3000,himid.q=2,lowcut=120");
    auto changed = input;
    for (int k = 0; k < 4; ++k)
        processBlock (eq, changed, k * block);

    // The reference applies the same command and snaps its filters, so it is filtered with the
    // final settings from sample 0.
    ChannelEq snapped;
    snapped.applyCommand ("low=+12,himid=-9,himid.f=3000,himid.q=2,lowcut=120");
    snapped.snapFilters();
    auto expected = input;
    for (int k = 0; k < 4; ++k)
        processBlock (snapped, expected, k * block);

    EXPECT_TRUE (sameSamples (expected, changed, 0, input.getNumSamples()));
    // Checks that the command really changes the first block, so the equality above cannot pass
    // only because nothing happened.
    EXPECT_FALSE (sameSamples (input, changed, 0, block));
}

TEST (ChannelEq, ANotANumberStoredByMistakeActsAsTheDefault)
{
    ChannelEq eq;
    // NaN in gain 1, freq 0 and lowCutHz must act as their defaults, so this EQ has to match one
    // that stores only the other two settings.
    eq.gain (1).store (std::numeric_limits<float>::quiet_NaN());
    eq.freq (0).store (std::numeric_limits<float>::quiet_NaN());
    eq.gain (0).store (6.0f);
    eq.lowCutHz.store (std::numeric_limits<float>::quiet_NaN());
    eq.lowCut.store (true);

    ChannelEq expected;
    expected.gain (0).store (6.0f);
    expected.lowCut.store (true);

    auto a = noise (block * 10), b = a;
    for (int k = 0; k < 10; ++k)
    {
        processBlock (eq, a, k * block);
        processBlock (expected, b, k * block);
    }
    EXPECT_TRUE (sameSamples (a, b, 0, a.getNumSamples()));
    EXPECT_DOUBLE_EQ (eq.responseDb (100.0), expected.responseDb (100.0));
}

TEST (ChannelEq, ResponseOfAFlatEqIsZeroAndAShelfGivesHalfItsGainAtItsFrequency)
{
    ChannelEq flat;
    for (const double hz : eqTestFrequencies())
        EXPECT_EQ (flat.responseDb (hz), 0.0) << hz;

    ChannelEq low;
    low.gain (0).store (15.0f);
    // A shelf gives half its gain at its corner: 15 dB at the default 160 Hz gives 7.5 dB there
    // and nearly the full 15 dB at 20 Hz.
    EXPECT_NEAR (low.responseDb (160.0), 7.5, 0.005);
    EXPECT_NEAR (low.responseDb (20.0), 14.99, 0.005);

    // With the EQ out, only the low cut shapes the response. At its default 80 Hz the response is
    // 3.01 dB down, the usual level at a cutoff.
    low.eqIn.store (false);
    EXPECT_EQ (low.responseDb (20.0), 0.0);
    low.lowCut.store (true);
    EXPECT_NEAR (low.responseDb (80.0), -3.01, 0.005);
}

TEST (ChannelEq, StoredValuesOutsideTheirRangeActAsTheNearestLimit)
{
    ChannelEq stored, limit;
    // 40 dB, 20000 Hz and width 0.01 are all beyond band 2's limits. The EQ must behave exactly as
    // if they were 15 dB, 8000 Hz and 0.4.
    stored.gain (2).store (40.0f);
    stored.freq (2).store (20000.0f);
    stored.width (2).store (0.01f);
    limit.gain (2).store (15.0f);
    limit.freq (2).store (8000.0f);
    limit.width (2).store (0.4f);
    for (const double hz : { 100.0, 1000.0, 8000.0, 15000.0 })
        EXPECT_DOUBLE_EQ (stored.responseDb (hz), limit.responseDb (hz)) << hz;

    // Measures a real tone through the filters, not just the computed curve. At the limited centre
    // of 8000 Hz the bell gives its full 15 dB.
    EXPECT_NEAR (measureToneGain (stored, 8000.0), 15.0, 0.05);
    // describe prints the stored values as they are, +40.0 dB at 20000 Hz, so the limits act only
    // on filtering and on the response.
    EXPECT_EQ (stored.describe(), "EQ in, LOW 0.0 dB at 160 Hz, LO MID 0.0 dB at 400 Hz (width 1.00), HI MID +40.0 dB "
                                  "at 20000 Hz (width 0.01), HIGH 0.0 dB at 7000 Hz, LOW CUT off");
}

TEST (ChannelEq, DescribeAndIsFlat)
{
    ChannelEq eq;
    EXPECT_EQ (eq.describe(), "EQ in, LOW 0.0 dB at 160 Hz, LO MID 0.0 dB at 400 Hz (width 1.00), HI MID 0.0 dB at "
                              "2500 Hz (width 1.00), HIGH 0.0 dB at 7000 Hz, LOW CUT off");

    // An empty message means every piece of the command was understood.
    ASSERT_EQ (eq.applyCommand ("low=+3,low.f=200,lomid=0,himid=-1.5,himid.f=3500,himid.q=0.8,high=-1.5,high.f=8000"),
               "");
    EXPECT_EQ (eq.describe(), "EQ in, LOW +3.0 dB at 200 Hz, LO MID 0.0 dB at 400 Hz (width 1.00), HI MID -1.5 dB at "
                              "3500 Hz (width 0.80), HIGH -1.5 dB at 8000 Hz, LOW CUT off");
    EXPECT_FALSE (eq.isFlat());

    // Switching the EQ out keeps the band settings, and describe still shows them.
    eq.applyCommand ("eq=out,lowcut=95");
    EXPECT_TRUE (eq.describe().startsWith ("EQ out, LOW +3.0 dB"));
    EXPECT_TRUE (eq.describe().endsWith (", LOW CUT 95 Hz"));
    EXPECT_FALSE (eq.isFlat()) << "the low cut works whether the EQ is in or out";

    eq.setFlat();
    EXPECT_TRUE (eq.isFlat());
    // low=-0 stores a negative zero, which describe must still print as 0.0 and not as -0.0.
    eq.applyCommand ("low=-0");
    EXPECT_TRUE (eq.describe().startsWith ("EQ in, LOW 0.0 dB")) << eq.describe();
    // isFlat ignores frequencies and widths when every gain is 0 dB.
    eq.freq (1).store (900.0f); // a moved frequency at 0 dB changes nothing
    EXPECT_TRUE (eq.isFlat());
}
