#include "engine/LoopingReader.h"

namespace
{
// About 740 years at 48000 Hz: endless for a test input, and far from any overflow.
constexpr juce::int64 endlessFrames = juce::int64 (1) << 50;
} // namespace

LoopingReader::LoopingReader (juce::AudioFormatReader* sourceToUse)
    : juce::AudioFormatReader (nullptr, sourceToUse->getFormatName())
    , source (sourceToUse)
    , loopLength (sourceToUse->lengthInSamples)
{
    jassert (loopLength > 0);
    sampleRate = source->sampleRate;
    numChannels = source->numChannels;
    bitsPerSample = source->bitsPerSample;
    usesFloatingPointData = source->usesFloatingPointData;
    lengthInSamples = endlessFrames;
}

bool LoopingReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // JUCE's read() has already turned any part before the start into silence.
    jassert (startSampleInFile >= 0);
    bool allRead = true;
    while (numSamples > 0)
    {
        const auto position = startSampleInFile % loopLength;
        const auto count = static_cast<int> (juce::jmin<juce::int64> (numSamples, loopLength - position));
        allRead =
            source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, position, count) && allRead;
        startOffsetInDestBuffer += count;
        startSampleInFile += count;
        numSamples -= count;
    }
    return allRead;
}
