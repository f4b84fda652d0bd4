/*
 * Keeps one float array per side, both indexed by a single juce::AbstractFifo, so the two sides of
 * a frame always sit at the same index. write copies into the one or two regions the fifo grants;
 * peek copies the oldest regions out without moving the read position, and discard moves it
 * afterwards.
 */
#include "engine/StereoFifo.h"

StereoFifo::StereoFifo (int capacityFrames)
    : fifo (capacityFrames)
    , storageLeft (static_cast<size_t> (capacityFrames))
    , storageRight (static_cast<size_t> (capacityFrames))
{
}

int StereoFifo::write (const float* left, const float* right, int numFrames) noexcept
{
    // The scope commits the frames when it is destroyed at return, so the reader sees no frame
    // before both sides are copied; asking for 100 frames with 60 free copies and returns 60.
    const auto scope = fifo.write (numFrames);
    auto copyIn = [&] (std::vector<float>& storage, const float* source)
    {
        if (scope.blockSize1 > 0)
            std::copy (source, source + scope.blockSize1, storage.begin() + scope.startIndex1);
        if (scope.blockSize2 > 0)
            std::copy (source + scope.blockSize1, source + scope.blockSize1 + scope.blockSize2,
                       storage.begin() + scope.startIndex2);
    };
    copyIn (storageLeft, left);
    copyIn (storageRight, right);
    return scope.blockSize1 + scope.blockSize2;
}

void StereoFifo::peek (float* left, float* right, int numFrames) const noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (numFrames, start1, size1, start2, size2);
    auto copyOut = [&] (const std::vector<float>& storage, float* destination)
    {
        std::copy (storage.begin() + start1, storage.begin() + start1 + size1, destination);
        std::copy (storage.begin() + start2, storage.begin() + start2 + size2, destination + size1);
    };
    copyOut (storageLeft, left);
    copyOut (storageRight, right);
}
