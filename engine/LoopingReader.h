#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A reader that plays another reader round and round: frame p of this reader is frame
    p mod length of the file. Its length is practically endless, so a read-ahead reader in front
    of it reads straight across the loop point, and the loop costs the listener nothing.
    Reading happens on whichever thread reads the file (the read-ahead thread, never the mixer). */
class LoopingReader final : public juce::AudioFormatReader
{
public:
    /** Takes ownership of `source`, which must hold at least one frame. */
    explicit LoopingReader (juce::AudioFormatReader* source);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    juce::int64 loopLength;
};
