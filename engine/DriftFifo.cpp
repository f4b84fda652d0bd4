/*
 * Carries stereo frames between two clocks: write and the producer-side counts pass straight to a
 * StereoFifo, while pull does the steering. Each pull primes, cuts back an excess, updates the
 * smoothed fill, derives a corrected ratio, peeks just enough frames into the scratch vectors and
 * resamples them with one Lagrange interpolator per channel. It then discards only the frames the
 * left interpolator used. The fill average and the primed flag are consumer-side state shared by
 * pull and reset.
 */
#include "engine/DriftFifo.h"

#include <cmath>

namespace
{
// As an exponential average at 0.002 per pull, it takes about 500 pulls to cover some 63 % of a
// step in the fill.
constexpr double fillSmoothing = 0.002; // per pull: the average follows the fill slowly
constexpr double maxCorrection = 0.002; // the ratio moves at most 0.2 % from nominal
constexpr int resamplerMargin = 8;      // frames beyond the ratio's need, for the interpolator
} // namespace

DriftFifo::DriftFifo (const Shape& fifoShape)
    : shape (fifoShape)
    , fifo (fifoShape.capacityFrames)
    , scratchLeft (static_cast<size_t> (fifoShape.scratchFrames))
    , scratchRight (static_cast<size_t> (fifoShape.scratchFrames))
{
}

int DriftFifo::write (const float* left, const float* right, int numFrames) noexcept
{
    return fifo.write (left, right, numFrames);
}

int DriftFifo::freeSpace() const noexcept
{
    return fifo.freeSpace();
}

int DriftFifo::numReady() const noexcept
{
    return fifo.numReady();
}

void DriftFifo::reset() noexcept
{
    // Resetting the interpolators too drops the history they carry from one pull to the next, so
    // later sound does not blend with old samples.
    fifo.reset();
    resamplerLeft.reset();
    resamplerRight.reset();
    fillAverage = 0.0;
    primed = false;
}

DriftFifo::Pull DriftFifo::pull (float* left, float* right, int numFrames, double nominalRatio) noexcept
{
    // Real-time (mixer thread or device callback): no allocation, no lock, no logging.
    Pull result;
    const double target = shape.targetFillFrames;
    int fill = fifo.numReady();
    if (! primed)
    {
        // Returns the default Pull: outcome priming and ratio 0, with nothing written or consumed.
        if (fill < shape.targetFillFrames)
            return result;
        primed = true;
        // Starting the average at the real fill keeps the first correction from jumping.
        fillAverage = fill;
    }

    if (fill > shape.cutBackAboveFrames)
    {
        // Example: with a target of 4800 and a fill of 9000 above the cut-back level, 4200 frames
        // are dropped.
        fifo.discard (fill - shape.targetFillFrames);
        fill = fifo.numReady();
        fillAverage = target;
        result.cutBack = true;
    }

    fillAverage += (fill - fillAverage) * fillSmoothing;
    const double correction =
        juce::jlimit (-maxCorrection, maxCorrection, (fillAverage - target) / target * maxCorrection);
    result.ratio = nominalRatio * (1.0 + correction);

    // Example: 480 frames at ratio 1.0005 need ceil(480.24) = 481, plus 8, so 489 FIFO frames.
    const int need = static_cast<int> (std::ceil (numFrames * result.ratio)) + resamplerMargin;
    if (need > shape.scratchFrames)
    {
        // Nothing is consumed and the primed state stays as it was.
        result.outcome = Outcome::tooLarge;
        return result;
    }
    if (fill < need)
    {
        // Clearing primed makes the following pulls return priming until the fill is back at the
        // target.
        primed = false;
        result.outcome = Outcome::dropout;
        return result;
    }

    // Peek leaves the frames in the FIFO; the frames the interpolator did not use stay there to
    // start the next pull.
    fifo.peek (scratchLeft.data(), scratchRight.data(), need);
    result.framesUsed = resamplerLeft.process (result.ratio, scratchLeft.data(), left, numFrames, need, 0);
    if (right != nullptr)
        resamplerRight.process (result.ratio, scratchRight.data(), right, numFrames, need, 0);
    fifo.discard (result.framesUsed);
    result.outcome = Outcome::sound;
    return result;
}
