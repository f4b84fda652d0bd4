/*
 * Wraps a stereo FIFO so that only whole blocks move: a block that does not fit, or is not all
 * ready, is refused untouched.
 */
#include "engine/BroadcastRing.h"

bool BroadcastRing::write (const float* left, const float* right, int numFrames) noexcept
{
    if (fifo.freeSpace() < numFrames)
        return false;
    fifo.write (left, right, numFrames);
    return true;
}

bool BroadcastRing::read (float* left, float* right, int numFrames) noexcept
{
    if (fifo.numReady() < numFrames)
        return false;
    fifo.peek (left, right, numFrames);
    fifo.discard (numFrames);
    return true;
}
