// The FIFO between a device's clock and the mixer's, steered by its fill: the input and the
// headphones each run one, in their own shape.
#include "engine/DriftFifo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int blockFrames = 480;

// Two shapes, one for an input and one for the headphones. The first test runs both, the others
// pick one per case.
const DriftFifo::Shape inputShape{ 48000, 3840, 30720, 2048 };
const DriftFifo::Shape headphonesShape{ 24000, 1920, 9600, 8192 };

/** Writes numFrames frames of a steady level. */
void fill (DriftFifo& fifo, int numFrames)
{
    // Left is 0.25 and right is -0.25. write must accept every frame, so a caller must keep the
    // fill within what the FIFO holds.
    const std::vector<float> left (static_cast<size_t> (numFrames), 0.25f),
        right (static_cast<size_t> (numFrames), -0.25f);
    ASSERT_EQ (fifo.write (left.data(), right.data(), numFrames), numFrames);
}

// Pulls one 480-frame block. framesUsed comes out near 480 × ratio, e.g. about 441 for the ratio
// 44100/48000.
DriftFifo::Pull pullBlock (DriftFifo& fifo, double nominalRatio)
{
    std::vector<float> left (blockFrames), right (blockFrames);
    return fifo.pull (left.data(), right.data(), blockFrames, nominalRatio);
}
} // namespace

TEST (DriftFifo, ACutBackLeavesTheTargetFillAndResetsTheFillAverage)
{
    for (const auto& shape : { inputShape, headphonesShape })
    {
        SCOPED_TRACE (shape.targetFillFrames);
        DriftFifo fifo (shape);

        // Primed well above the target, so the average starts far from it.
        const int high = (shape.targetFillFrames + shape.cutBackAboveFrames) / 2;
        fill (fifo, high);
        ASSERT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::sound);
        ASSERT_GT (fifo.averageFill(), shape.targetFillFrames + 1000.0);

        // Tops up to exactly one frame more than the cut-back level, the smallest fill that cuts.
        fill (fifo, shape.cutBackAboveFrames + 1 - fifo.numReady());
        const auto pulled = pullBlock (fifo, 1.0);
        EXPECT_TRUE (pulled.cutBack);
        EXPECT_EQ (pulled.outcome, DriftFifo::Outcome::sound);
        // The frames still ready, plus those this block used, make exactly the target. The excess
        // is therefore dropped before the block is taken.
        EXPECT_EQ (fifo.numReady() + pulled.framesUsed, shape.targetFillFrames) << "cut back to the target";
        EXPECT_EQ (fifo.averageFill(), (double) shape.targetFillFrames) << "the average starts again at the target";
        EXPECT_EQ (pulled.ratio, 1.0) << "so the steering does not go on correcting an excess that is gone";

        // At or below the cut-back level nothing is cut.
        fill (fifo, shape.cutBackAboveFrames - fifo.numReady());
        EXPECT_FALSE (pullBlock (fifo, 1.0).cutBack);
    }
}

TEST (DriftFifo, TheRatioIsSteeredTowardsTheTargetFill)
{
    struct Case
    {
        const char* what;
        DriftFifo::Shape shape;
        double nominalRatio;
        // For example, 1.5 primes the FIFO with one and a half times its target fill.
        double fillInTargets; // the fill it primes at, in multiples of the target
        int pullsWithoutRefill;
        double lowestCorrection, highestCorrection; // of ratio / nominal - 1
    };
    const Case cases[] = {
        { "input at the target", inputShape, 44100.0 / 48000.0, 1.0, 0, 0.0, 0.0 },
        { "input too full: faster", inputShape, 44100.0 / 48000.0, 1.5, 0, 0.001 - 1e-12, 0.001 + 1e-12 },
        { "input far too full: at most 0.2 % faster", inputShape, 44100.0 / 48000.0, 3.0, 0, 0.002, 0.002 },
        { "input running low: slower", inputShape, 44100.0 / 48000.0, 1.0, 5, -0.002, -1e-7 },
        { "headphones at the target", headphonesShape, 48000.0 / 44100.0, 1.0, 0, 0.0, 0.0 },
        { "headphones too full: faster", headphonesShape, 48000.0 / 44100.0, 1.5, 0, 0.001 - 1e-12, 0.001 + 1e-12 },
        { "headphones running low: slower", headphonesShape, 48000.0 / 44100.0, 1.0, 2, -0.002, -1e-7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DriftFifo fifo (c.shape);
        fill (fifo, (int) (c.fillInTargets * c.shape.targetFillFrames));
        auto pulled = pullBlock (fifo, c.nominalRatio);
        for (int n = 0; n < c.pullsWithoutRefill; ++n)
            pulled = pullBlock (fifo, c.nominalRatio);

        ASSERT_EQ (pulled.outcome, DriftFifo::Outcome::sound);
        const double correction = pulled.ratio / c.nominalRatio - 1.0;
        EXPECT_GE (correction, c.lowestCorrection - 1e-15);
        EXPECT_LE (correction, c.highestCorrection + 1e-15);
        // A check on the arithmetic that turns the ratio into frames taken, to within 2 frames.
        EXPECT_NEAR (pulled.framesUsed, blockFrames * pulled.ratio, 2.0);
    }
}

TEST (DriftFifo, ItPrimesToTheTargetAndPrimesAgainAfterRunningDry)
{
    DriftFifo fifo (inputShape);
    // One frame short of the target is still priming: the fill must reach the target exactly.
    fill (fifo, inputShape.targetFillFrames - 1);
    EXPECT_FALSE (fifo.pastPriming());
    EXPECT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::priming);
    EXPECT_FALSE (fifo.isPrimed());

    fill (fifo, 1);
    EXPECT_TRUE (fifo.pastPriming());
    EXPECT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::sound);
    EXPECT_TRUE (fifo.isPrimed());

    // A block that would need more than the scratch holds gives nothing, and is no dropout.
    EXPECT_EQ (pullBlock (fifo, 4.5).outcome, DriftFifo::Outcome::tooLarge);
    EXPECT_TRUE (fifo.isPrimed());

    // Drains until fewer than 496 frames are ready; the next block is then a dropout.
    while (fifo.numReady() >= blockFrames + 16)
        ASSERT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::sound);
    const int before = fifo.numReady();
    EXPECT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::dropout);
    EXPECT_EQ (fifo.numReady(), before) << "nothing is taken";
    EXPECT_FALSE (fifo.isPrimed());

    fill (fifo, blockFrames * 2);
    EXPECT_EQ (pullBlock (fifo, 1.0).outcome, DriftFifo::Outcome::priming) << "below the target again";
}
