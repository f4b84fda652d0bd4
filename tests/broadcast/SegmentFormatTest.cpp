#include "broadcast/SegmentFormat.h"

#include "broadcast/BroadcastEncoder.h"
#include "broadcast/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The ADTS header assembled field by field from its definition (ISO/IEC 14496-3). */
std::vector<juce::uint8> adtsFromFields (int frameLength)
{
    std::vector<juce::uint8> bytes (7, 0);
    int bit = 0;
    const auto put = [&] (int value, int width)
    {
        for (int i = width - 1; i >= 0; --i, ++bit)
            if ((value >> i) & 1)
                bytes[(size_t) (bit / 8)] |= (juce::uint8) (0x80 >> (bit % 8));
    };
    put (0xFFF, 12); // syncword
    put (0, 1);      // MPEG-4
    put (0, 2);      // layer
    put (1, 1);      // no CRC
    put (1, 2);      // profile: AAC LC (object type 2, minus one)
    put (3, 4);      // sampling frequency index: 48000 Hz
    put (0, 1);      // private bit
    put (2, 3);      // channel configuration: stereo
    put (0, 4);      // original, home, copyright id bit, copyright id start
    put (frameLength, 13);
    put (0x7FF, 11); // buffer fullness: variable rate
    put (0, 2);      // one raw data block
    return bytes;
}

TEST (Adts, HeaderMatchesItsFieldsForEveryLength)
{
    for (const int length : { 7, 300, 2048, 8191 })
    {
        juce::uint8 header[7]{};
        segmentformat::writeAdtsHeader (header, length);
        EXPECT_EQ (std::vector<juce::uint8> (header, header + 7), adtsFromFields (length)) << "length " << length;
    }
}

TEST (Id3Tag, IsTheSeventyThreeBytesOfThePackedAudioTimestamp)
{
    const juce::int64 timestamp = 541440LL * 3 + ((juce::int64) 1 << 32); // uses all eight bytes
    const auto tag = segmentformat::makeId3Tag (timestamp);
    ASSERT_EQ (tag.getSize(), 73u);

    std::vector<juce::uint8> expected{ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 63, 'P', 'R', 'I', 'V', 0, 0, 0, 53, 0, 0 };
    for (const char c : juce::String ("com.apple.streaming.transportStreamTimestamp"))
        expected.push_back ((juce::uint8) c);
    expected.push_back (0);
    for (int shift = 56; shift >= 0; shift -= 8)
        expected.push_back ((juce::uint8) ((timestamp >> shift) & 0xFF));
    const auto* bytes = static_cast<const juce::uint8*> (tag.getData());
    EXPECT_EQ (std::vector<juce::uint8> (bytes, bytes + 73), expected);
}

TEST (SegmentFiles, Names)
{
    EXPECT_EQ (segmentformat::segmentFileName (12), "000012.aac");
    EXPECT_EQ (segmentformat::segmentFileName (0), "000000.aac");
    EXPECT_EQ (segmentformat::segmentFileName (1234567), "1234567.aac");
    EXPECT_EQ (segmentformat::sideFileName (12, "len"), "12.len");
}

TEST (Pcm16, ClampsScalesAndRoundsTiesToEven)
{
    const struct
    {
        float in;
        int out;
    } cases[] = { { 0.0f, 0 },         { 1.0f, 32767 },     { -1.0f, -32767 },
                  { 1.7f, 32767 },     { -3.0f, -32767 },   { 0.5f, 16384 }, // 16383.5 → even 16384
                  { 1.5f / 32767, 2 }, { 2.5f / 32767, 2 }, { -2.5f / 32767, -2 } };
    for (const auto& c : cases)
        EXPECT_EQ (toPcm16 (c.in), c.out) << c.in;
}

/** Level digits of whole seconds of a signal made by f (sample index → value). */
template <typename Signal>
juce::String levelsOf (int seconds, Signal f)
{
    LevelMeter meter;
    for (int i = 0; i < seconds * 48000; ++i)
        meter.addSample (f (i));
    return meter.takeLevelText();
}

TEST (LevelMeter, KnownSignals)
{
    const auto sine = [] (double amplitude)
    {
        return [amplitude] (int i)
        { return amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000); };
    };
    EXPECT_EQ (levelsOf (1, [] (int) { return 0.0; }), "0900") << "silence is raised to -90 dB";
    EXPECT_EQ (levelsOf (2, [] (int i) { return (i / 24) % 2 ? 1.0 : -1.0; }), "99009900") << "full-scale square";
    EXPECT_EQ (levelsOf (1, sine (1.0)), "9600") << "full-scale sine";
    EXPECT_EQ (levelsOf (1, sine (0.1)), "7600") << "a steady tone has no variation";
    EXPECT_EQ (levelsOf (1, sine (10.0)), "9900") << "levels above full scale stop at 99";

    // Half a second of tone, half of silence: the ten levels spread, and the digits say so.
    const auto gated = levelsOf (1, [] (int i) { return i < 24000 ? 0.5 : 0.0; });
    ASSERT_EQ (gated.length(), 4);
    EXPECT_GT (gated.substring (2).getIntValue(), 50);
}

TEST (LevelMeter, GivesOnlyFinishedSeconds)
{
    LevelMeter meter;
    for (int i = 0; i < 47999; ++i)
        meter.addSample (0.0);
    EXPECT_EQ (meter.takeLevelText(), "");
    meter.addSample (0.0);
    EXPECT_EQ (meter.takeLevelText(), "0900");
    EXPECT_EQ (meter.takeLevelText(), "") << "taken once";
    for (int i = 0; i < 48000 * 2 + 100; ++i)
        meter.addSample (0.0);
    EXPECT_EQ (meter.takeLevelText(), "09000900");
}
} // namespace
