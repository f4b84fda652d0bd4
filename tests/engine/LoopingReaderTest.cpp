// The reader behind a test input: it plays its file round and round, so a read across the
// loop point must continue with the file's first frame, not a gap and not a repeat.
#include "engine/LoopingReader.h"

#include <gtest/gtest.h>

namespace
{
/** A 32-bit float WAV in memory whose frame n holds (n + 1) / 1000 (left) and its negative
    (right): no frame of the file is silent, so silence read in its place shows. */
std::unique_ptr<juce::AudioFormatReader> rampReader (int frames)
{
    juce::AudioBuffer<float> ramp (2, frames);
    for (int n = 0; n < frames; ++n)
    {
        ramp.setSample (0, n, static_cast<float> (n + 1) / 1000.0f);
        ramp.setSample (1, n, -static_cast<float> (n + 1) / 1000.0f);
    }
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (ramp, 0, frames);
    }
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}
} // namespace

TEST (LoopingReader, ReadsAcrossTheLoopPointAsOneEndlessFile)
{
    auto ramp = rampReader (1000);
    ASSERT_NE (ramp, nullptr);
    LoopingReader looping (ramp.release());
    EXPECT_EQ (looping.sampleRate, 44100.0);
    EXPECT_EQ (looping.numChannels, 2u);
    EXPECT_GT (looping.lengthInSamples, juce::int64 (48000) * 3600 * 24 * 365);

    struct Case
    {
        juce::int64 start;
        int frames;
    };
    for (const auto c :
         { Case{ 900, 2500 }, Case{ 0, 1000 }, Case{ 999, 2 }, Case{ 1000 * 1000 * 1000 + 7, 50 }, Case{ -10, 30 } })
    {
        juce::AudioBuffer<float> out (2, c.frames);
        ASSERT_TRUE (looping.read (&out, 0, c.frames, c.start, true, true));
        for (int k = 0; k < c.frames; ++k)
        {
            const auto position = c.start + k;
            const float expected = position < 0 ? 0.0f : static_cast<float> (position % 1000 + 1) / 1000.0f;
            ASSERT_EQ (out.getSample (0, k), expected) << "start " << c.start << ", frame " << k;
            ASSERT_EQ (out.getSample (1, k), -expected) << "start " << c.start << ", frame " << k;
        }
    }
}
