#pragma once

#include "engine/StereoFifo.h"

/** The hand-off of the broadcast mix from the mixer to the encoder: 4 seconds of stereo 48 kHz
    frames, single producer (mixer) and single consumer (encoder), lock-free. */
class BroadcastRing
{
public:
    static constexpr int capacityFrames = 192000;

    /** Writes the block when it fits whole; false (nothing written) when the ring is too full.
        Mixer thread; allocates nothing, locks nothing. */
    bool write (const float* left, const float* right, int numFrames) noexcept;

    /** Moves exactly numFrames frames out when that many are ready; false (destinations
        untouched) otherwise. Encoder thread; allocates nothing. */
    bool read (float* left, float* right, int numFrames) noexcept;

    /** Frames waiting to be read. Any thread. */
    int numReady() const noexcept { return fifo.numReady(); }

    /** Reader: drops every frame waiting, so that the next read starts from now. Reader
        thread; the writer may go on meanwhile. */
    void discardReady() noexcept { fifo.discard (fifo.numReady()); }

    /** Empties the ring. Only while neither side runs (before going live). */
    void reset() { fifo.reset(); }

private:
    StereoFifo fifo{ capacityFrames };
};
