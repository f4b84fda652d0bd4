/*
 * Tests Strip alone, with no engine: every block is n frames per side, each side filled with one
 * constant, so a sample's value shows exactly what the strip did at that point. The fader is
 * checked sample by sample as it ramps. The one-sided repair is counted block by block until it
 * starts and stops. The clip latch and glow, the falling meters with taken peak holds, and the
 * ten-second window statistics are fed known levels, and their results are checked against
 * arithmetic done in the test.
 */
#include "engine/Strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// All counts in these tests are in blocks of n frames; the fader ramp and window size are computed
// from it.
constexpr int n = 480;

struct Block
{
    std::vector<float> left = std::vector<float> (n, 0.0f);
    std::vector<float> right = std::vector<float> (n, 0.0f);
    // Both sides are filled whole, so any sample, usually index 0, stands for the block.
    Block (float l, float r)
    {
        std::fill (left.begin(), left.end(), l);
        std::fill (right.begin(), right.end(), r);
    }
};
} // namespace

TEST (Strip, FaderRampsStraightAcrossOneBlockThenHolds)
{
    Strip strip;
    Block first (1.0f, 1.0f);
    // Starting at unity, the first block passes at 1.0 with no ramp up from zero.
    strip.applyFader (first.left.data(), first.right.data(), n);
    EXPECT_FLOAT_EQ (first.left[n - 1], 1.0f);

    strip.setGain (0.5f);
    Block ramp (1.0f, 1.0f);
    strip.applyFader (ramp.left.data(), ramp.right.data(), n);
    for (int k = 1; k <= n; ++k)
    {
        // Sample k - 1 is 1 - 0.5 × k / n, so the first is 1 - 0.5 / 480 ≈ 0.99896 and the last
        // lands exactly on 0.5.
        EXPECT_NEAR (ramp.left[static_cast<size_t> (k - 1)], 1.0 - 0.5 * k / n, 1e-6);
        EXPECT_NEAR (ramp.right[static_cast<size_t> (k - 1)], 1.0 - 0.5 * k / n, 1e-6);
    }

    Block steady (1.0f, 1.0f);
    strip.applyFader (steady.left.data(), steady.right.data(), n);
    EXPECT_FLOAT_EQ (steady.left[0], 0.5f);
    EXPECT_FLOAT_EQ (steady.right[n - 1], 0.5f);

    strip.setMute (true);
    Block muted (1.0f, 1.0f);
    strip.applyFader (muted.left.data(), muted.right.data(), n);
    // Muting ramps down from the held 0.5 the same way, reaching 0 on the block's last sample.
    EXPECT_NEAR (muted.left[0], 0.5 - 0.5 / n, 1e-6);
    EXPECT_FLOAT_EQ (muted.left[n - 1], 0.0f);
}

struct OneSidedCase
{
    const char* name;
    float left, right;
    // repaired says whether copying is expected at all; leftIsTheSound says which side's value
    // gets copied onto both.
    bool repaired;
    bool leftIsTheSound;
};

class OneSidedRepair : public ::testing::TestWithParam<OneSidedCase>
{
};

TEST_P (OneSidedRepair, StartsAtThe401stBlockAndEndsWhenBothSidesCarrySound)
{
    const auto c = GetParam();
    Strip strip;
    for (int block = 1; block <= 401; ++block)
    {
        Block b (c.left, c.right);
        strip.repairOneSided (b.left.data(), b.right.data(), n);
        // The two sides hold different values in every case, so equal samples can only mean one
        // side was copied.
        const bool copied = b.left[0] == b.right[0];
        if (block <= 400 || ! c.repaired)
            ASSERT_FALSE (copied) << "block " << block;
        else
            ASSERT_TRUE (copied) << "block " << block;
        if (copied)
        {
            EXPECT_FLOAT_EQ (b.left[0], c.leftIsTheSound ? c.left : c.right);
        }
    }

    // Still one-sided: the copy goes on; sound on both sides: it stops in that same block.
    Block still (c.left, c.right);
    strip.repairOneSided (still.left.data(), still.right.data(), n);
    EXPECT_EQ (still.left[0] == still.right[0], c.repaired);

    // Both sides now carry sound, so the copy stops within this block and each side keeps its own
    // value.
    Block both (0.1f, 0.05f);
    strip.repairOneSided (both.left.data(), both.right.data(), n);
    EXPECT_FLOAT_EQ (both.left[0], 0.1f);
    EXPECT_FLOAT_EQ (both.right[0], 0.05f);
    // The repair is over: the next one-sided block passes unchanged until it lasts again.
    Block again (c.left, c.right);
    // The count toward 400 starts over, so one one-sided block is not enough to restart the
    // repair.
    strip.repairOneSided (again.left.data(), again.right.data(), n);
    EXPECT_EQ (again.left[0], c.left);
    EXPECT_EQ (again.right[0], c.right);
}

INSTANTIATE_TEST_SUITE_P (Cases, OneSidedRepair,
                          ::testing::Values (OneSidedCase{ "leftAboveMinus50", 0.0035f, 0.0001f, true, true },
                                             OneSidedCase{ "rightOnly", 0.0f, 0.2f, true, false },
                                             OneSidedCase{ "leftTooQuiet", 0.0025f, 0.0f, false, true },
                                             OneSidedCase{ "rightNotQuietEnough", 0.2f, 0.0003f, false, true }),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST (Strip, ClipLatchStaysAndClipGlowFallsBelowHalfAfterThe231stQuietBlock)
{
    Strip strip;
    // 0.99 is above the 0.98 threshold on the left side alone, which is enough to latch and light
    // the glow fully.
    Block loud (0.99f, 0.0f);
    strip.meter (loud.left.data(), loud.right.data(), n);
    EXPECT_TRUE (strip.clipLatched());
    EXPECT_FLOAT_EQ (strip.clipGlow(), 1.0f);

    for (int quiet = 1; quiet <= 231; ++quiet)
    {
        Block q (0.1f, 0.1f);
        strip.meter (q.left.data(), q.right.data(), n);
        if (quiet == 230)
        {
            // After 230 quiet blocks the glow is still above half; the 231st brings it below.
            EXPECT_GT (strip.clipGlow(), 0.5f);
        }
    }
    EXPECT_LT (strip.clipGlow(), 0.5f);
    EXPECT_TRUE (strip.clipLatched()) << "only the operator clears the latch";

    Block atLimit (0.98f, 0.98f); // not above 0.98: no clip
    // Clearing first, then metering exactly 0.98, shows the threshold is strictly greater than
    // 0.98.
    strip.clearClipLatch();
    strip.meter (atLimit.left.data(), atLimit.right.data(), n);
    EXPECT_FALSE (strip.clipLatched());
}

TEST (Strip, MetersFallBackAndPeakHoldsAreTakenByExchange)
{
    Strip strip;
    Block b (0.5f, 0.25f);
    strip.meter (b.left.data(), b.right.data(), n);
    EXPECT_FLOAT_EQ (strip.meterLeft(), 0.5f);
    EXPECT_FLOAT_EQ (strip.meterRight(), 0.25f);

    Block silent (0.0f, 0.0f);
    strip.meter (silent.left.data(), silent.right.data(), n);
    // One silent block moves the meter from 0.5 to 0.45. The hold still has 0.5 until it is taken.
    EXPECT_FLOAT_EQ (strip.meterLeft(), 0.45f);
    EXPECT_FLOAT_EQ (strip.takePeakHoldLeft(), 0.5f);
    strip.meter (silent.left.data(), silent.right.data(), n);
    EXPECT_FLOAT_EQ (strip.takePeakHoldLeft(), 0.0f) << "taken, and only silence since";
}

TEST (Strip, TenSecondWindowGivesPeakAverageAndClippedBlocks)
{
    Strip strip;
    constexpr int blocksPerWindow = Strip::windowFrames / n;
    for (int block = 1; block <= blocksPerWindow; ++block)
    {
        const float level = block <= 3 ? 0.99f : 0.5f;
        // The right side is the negated level, so peaks use absolute values; 0.5² = 0.25 feeds the
        // mean square below.
        Block b (level, -level);
        strip.meter (b.left.data(), b.right.data(), n);
        if (block == blocksPerWindow - 1)
        {
            // Until the window fills, the published values stay at floorDb and 0 clipped.
            EXPECT_FLOAT_EQ (strip.peakDb10s(), Strip::floorDb) << "no window completed yet";
            EXPECT_EQ (strip.clippedBlocks10s(), 0);
        }
    }

    // Three blocks at 0.99² and the rest at 0.25, averaged over the whole window; the average is
    // given as 10 × log10 of that mean square.
    const double meanSquare = (3.0 * 0.99 * 0.99 + (blocksPerWindow - 3) * 0.25) / blocksPerWindow;
    EXPECT_NEAR (strip.peakDb10s(), 20.0 * std::log10 (0.99), 1e-4);
    EXPECT_NEAR (strip.averageDb10s(), 10.0 * std::log10 (meanSquare), 1e-4);
    EXPECT_EQ (strip.clippedBlocks10s(), 3);

    // A full window of silence replaces the previous one entirely, bringing peak and average back
    // to floorDb and the clip count to 0.
    for (int block = 0; block < blocksPerWindow; ++block)
    {
        Block silent (0.0f, 0.0f);
        strip.meter (silent.left.data(), silent.right.data(), n);
    }
    EXPECT_FLOAT_EQ (strip.peakDb10s(), Strip::floorDb);
    EXPECT_FLOAT_EQ (strip.averageDb10s(), Strip::floorDb);
    EXPECT_EQ (strip.clippedBlocks10s(), 0);
}
