#pragma once

#include "engine/StereoFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Stereo sound crossing from one clock to another: one side writes frames at its own pace, the
    other pulls blocks through a resampler whose ratio is steered by the fill, so that the FIFO
    stays near its target however the two clocks drift apart. An input device feeds the mixer
    through one; the mixer feeds the headphones through another. They differ only in their
    shape (sizes and target) and in the nominal ratio the puller passes.

    The steering: the pull waits (priming) until the fill has reached the target; a smoothed fill
    average then moves the ratio at most 0.2 % from nominal, slowly; a fill above the cut-back
    level is cut back to the target at once, and the average with it, so that the steering does
    not go on correcting an excess that is gone; a FIFO found too empty primes again.

    Threads: write and freeSpace on the producer's thread, everything else on the consumer's;
    lock-free (single producer, single consumer). Nothing allocates after construction. */
class DriftFifo
{
public:
    struct Shape
    {
        int capacityFrames;     ///< room in the FIFO
        int targetFillFrames;   ///< the fill steered towards, and the fill priming waits for
        int cutBackAboveFrames; ///< a fill above this is cut back to the target
        int scratchFrames;      ///< the most frames one pull can take out
    };

    enum class Outcome
    {
        sound,    ///< numFrames frames were written to the destinations
        priming,  ///< still gathering up to the target: nothing written
        dropout,  ///< too little to give: nothing written, priming again from now
        tooLarge, ///< the block would need more than the scratch holds: nothing written
    };

    struct Pull
    {
        Outcome outcome = Outcome::priming;
        bool cutBack = false; ///< the fill was cut back to the target first
        double ratio = 0.0;   ///< FIFO frames per produced frame; 0 while priming
        int framesUsed = 0;   ///< FIFO frames consumed
    };

    explicit DriftFifo (const Shape& shape);

    const Shape shape;

    /** Producer: copies as many frames as fit; returns how many did. */
    int write (const float* left, const float* right, int numFrames) noexcept;
    /** Producer: free room in frames. */
    int freeSpace() const noexcept;

    /** Consumer: numFrames frames resampled at nominalRatio (FIFO frames per produced frame at
        the target fill), corrected by the fill. right may be null (a single output channel). */
    Pull pull (float* left, float* right, int numFrames, double nominalRatio) noexcept;

    /** Consumer: frames waiting. */
    int numReady() const noexcept;
    /** Consumer: the smoothed fill the ratio is steered by. */
    double averageFill() const noexcept { return fillAverage; }
    /** Consumer: the fill has reached the target since the last dropout. */
    bool isPrimed() const noexcept { return primed; }
    /** Consumer: the next pull gets past priming (primed, or the fill has reached the target). */
    bool pastPriming() const noexcept { return primed || numReady() >= shape.targetFillFrames; }

    /** Empties it and forgets the steering; only while neither side runs. */
    void reset() noexcept;

private:
    StereoFifo fifo;
    juce::LagrangeInterpolator resamplerLeft, resamplerRight;
    std::vector<float> scratchLeft, scratchRight;
    double fillAverage = 0.0;
    bool primed = false;

    JUCE_DECLARE_NON_COPYABLE (DriftFifo)
};
