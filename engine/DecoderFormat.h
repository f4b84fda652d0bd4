#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** The song files JUCE's own formats do not read (AAC in .m4a/.mp4/.aac, Windows Media Audio,
    Opus), read through the platform's decoder library (the implementation file says which).
    A reader gives the file's own channels and sample rate as 32-bit float, like JUCE's readers,
    so the song player converts its rate to the mixer's as it does for every other format.

    A reader reads on whichever thread reads the song (the read-ahead thread); each reader
    serves one thread at a time, and readers on different threads are independent. */
class DecoderFormat final : public juce::AudioFormat
{
public:
    DecoderFormat();

    /** Why a file could not be opened. */
    enum class Failure
    {
        none,
        notSound,   ///< no stream of sound could be found and decoded: damaged, or not a sound file
        unsupported ///< a stream of sound in a coding this computer has no decoder for
    };

    /** As createReaderFor, telling why it failed. The stream is always taken over. */
    juce::AudioFormatReader* openReader (juce::InputStream* source, Failure& failure);

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr; // reading only
    }
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

private:
    juce::AudioFormatReader* open (juce::InputStream* source, bool deleteStreamIfOpeningFails, Failure& failure);
};
