// Our encoder layer against the real decoder: what comes out must be the sound that went in.
#include "broadcast/AacEncoder.h"

#include "broadcast/BroadcastEncoder.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
constexpr int blockFrames = 480;

/** Encodes a stereo signal block by block and returns the ADTS stream. */
juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, int bitRate, int* frameCount = nullptr)
{
    AacEncoder encoder;
    EXPECT_EQ (encoder.openEncoder (bitRate), "");
    juce::MemoryOutputStream stream;
    int frames = 0;
    juce::int16 pcm[2 * blockFrames];
    for (int start = 0; start + blockFrames <= audio.getNumSamples(); start += blockFrames)
    {
        for (int i = 0; i < blockFrames; ++i)
        {
            pcm[2 * i] = toPcm16 (audio.getSample (0, start + i));
            pcm[2 * i + 1] = toPcm16 (audio.getSample (1, start + i));
        }
        EXPECT_TRUE (encoder.encodeBlock (pcm, blockFrames,
                                          [&] (const juce::uint8* bytes, int n)
                                          {
                                              // Every frame carries its own length in its header.
                                              EXPECT_EQ (bytes[0], 0xFF);
                                              EXPECT_EQ (((bytes[3] & 3) << 11) | (bytes[4] << 3) | (bytes[5] >> 5), n);
                                              stream.write (bytes, (size_t) n);
                                              ++frames;
                                          }));
    }
    if (frameCount != nullptr)
        *frameCount = frames;
    return stream.getMemoryBlock();
}

class AacEncoderAtRate : public ::testing::TestWithParam<int>
{
};

TEST_P (AacEncoderAtRate, DecodesToTheSameToneAndLevel)
{
    // Left 1 kHz at -6 dBFS, right 440 Hz at -20 dBFS: the sides must not be swapped or mixed.
    constexpr int seconds = 3;
    juce::AudioBuffer<float> audio (2, seconds * 48000);
    const auto left = audiofiles::sine (1, seconds * 48000, 1000.0, 0.5);
    const auto right = audiofiles::sine (1, seconds * 48000, 440.0, 0.1);
    audio.copyFrom (0, 0, left, 0, 0, audio.getNumSamples());
    audio.copyFrom (1, 0, right, 0, 0, audio.getNumSamples());

    int frames = 0;
    const auto adts = encode (audio, GetParam(), &frames);
    // 144000 samples make 140 full AAC frames; the encoder holds back about two of them.
    EXPECT_GE (frames, 136);
    EXPECT_LE (frames, 141);

    TempFolder temp;
    const auto file = temp / "tone.aac";
    file.replaceWithData (adts.getData(), adts.getSize());
    juce::String errors;
    const auto decoded = audiofiles::decodeWithFfmpeg (file.getFullPathName(), &errors);
    ASSERT_GT (decoded.getNumSamples(), 96000) << errors;
    // A raw ADTS file has no duration field; that one remark is expected, nothing else.
    for (const auto& line : juce::StringArray::fromLines (errors.trim()))
        EXPECT_TRUE (line.isEmpty() || line.contains ("Estimating duration from bitrate")) << line;

    // Measure a second well inside the signal, clear of the priming at the start.
    const int start = 48000, length = 48000;
    EXPECT_NEAR (juce::Decibels::gainToDecibels (audiofiles::amplitudeAt (decoded, 0, start, length, 1000.0)), -6.02,
                 0.1);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (audiofiles::amplitudeAt (decoded, 1, start, length, 440.0)), -20.0,
                 0.1);
    EXPECT_LT (audiofiles::amplitudeAt (decoded, 0, start, length, 440.0), 0.001) << "right leaks into left";
    EXPECT_LT (audiofiles::amplitudeAt (decoded, 1, start, length, 1000.0), 0.001) << "left leaks into right";
}

INSTANTIATE_TEST_SUITE_P (Rates, AacEncoderAtRate, ::testing::Values (128000, 160000, 192000));

TEST (AacEncoder, RefusesOtherQualitiesAndWorksOnlyWhenOpen)
{
    AacEncoder encoder;
    juce::int16 pcm[2 * blockFrames]{};
    EXPECT_FALSE (encoder.encodeBlock (pcm, blockFrames, [] (const juce::uint8*, int) {}));
    for (const int rate : { 0, 64000, 96000, 320000 })
        EXPECT_EQ (encoder.openEncoder (rate), "The AAC encoder refused that quality setting.") << rate;
    EXPECT_EQ (encoder.openEncoder (128000), "");
    EXPECT_TRUE (encoder.encodeBlock (pcm, blockFrames, [] (const juce::uint8*, int) {}));
    encoder.closeEncoder();
    EXPECT_FALSE (encoder.encodeBlock (pcm, blockFrames, [] (const juce::uint8*, int) {}));
}
} // namespace
