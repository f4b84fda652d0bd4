#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A lock-free single-producer single-consumer FIFO of stereo float frames: one thread writes,
    one other thread reads. Its storage is allocated once, at construction; no member allocates
    or locks after that. */
class StereoFifo
{
public:
    explicit StereoFifo (int capacityFrames);

    /** Writer: copies as many of the frames as fit; returns how many did. */
    int write (const float* left, const float* right, int numFrames) noexcept;
    /** Writer: free room in frames. */
    int freeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Reader: frames waiting. */
    int numReady() const noexcept { return fifo.getNumReady(); }
    /** Reader: copies the oldest numFrames frames out without consuming them (numFrames must
        not exceed numReady). */
    void peek (float* left, float* right, int numFrames) const noexcept;
    /** Reader: consumes the oldest numFrames frames. */
    void discard (int numFrames) noexcept { fifo.finishedRead (numFrames); }

    /** Empties it; only while neither side runs. */
    void reset() noexcept { fifo.reset(); }

private:
    juce::AbstractFifo fifo;
    // Plain arrays rather than an AudioBuffer: both threads use the storage at once, and an
    // AudioBuffer's own "is clear" flag would be written by both.
    std::vector<float> storageLeft, storageRight;
};
