#include "engine/BroadcastRing.h"

bool BroadcastRing::write (const float* left, const float* right, int numFrames)
{
    if (fifo.getFreeSpace() < numFrames)
        return false;
    const auto scope = fifo.write (numFrames);
    const float* sources[] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        if (scope.blockSize1 > 0)
            buffer.copyFrom (ch, scope.startIndex1, sources[ch], scope.blockSize1);
        if (scope.blockSize2 > 0)
            buffer.copyFrom (ch, scope.startIndex2, sources[ch] + scope.blockSize1, scope.blockSize2);
    }
    return true;
}

bool BroadcastRing::read (float* left, float* right, int numFrames)
{
    if (fifo.getNumReady() < numFrames)
        return false;
    const auto scope = fifo.read (numFrames);
    float* destinations[] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        if (scope.blockSize1 > 0)
            juce::FloatVectorOperations::copy (destinations[ch], buffer.getReadPointer (ch, scope.startIndex1),
                                               scope.blockSize1);
        if (scope.blockSize2 > 0)
            juce::FloatVectorOperations::copy (destinations[ch] + scope.blockSize1,
                                               buffer.getReadPointer (ch, scope.startIndex2), scope.blockSize2);
    }
    return true;
}
