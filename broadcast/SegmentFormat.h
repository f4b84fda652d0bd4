#pragma once

#include <juce_core/juce_core.h>

// The pieces of a broadcast segment file that are ours to write: the ADTS header in front of
// every AAC frame, and the ID3 tag with the segment's time stamp in front of the file (the
// packed-audio segment of HLS). Also the names of a segment's files.

namespace segmentformat
{
constexpr int sampleRate = 48000;
constexpr int samplesPerAacFrame = 1024;
constexpr int framesPerSegment = 282;  ///< 282 × 1024 / 48000 = 6.016 s
constexpr int ticksPerAacFrame = 1920; ///< 1024 samples on the 90 kHz clock of HLS time stamps
constexpr int adtsHeaderBytes = 7;
constexpr int id3TagBytes = 73;
constexpr int maxAdtsFrameBytes = 8191; ///< the 13-bit frame length field

/** Writes the 7-byte ADTS header of an AAC-LC, 48 kHz, stereo frame whose total length
    (header included) is frameLength bytes. */
void writeAdtsHeader (juce::uint8* header, int frameLength);

/** The 73-byte ID3v2.4 tag with one PRIV frame "com.apple.streaming.transportStreamTimestamp"
    holding the 90 kHz time stamp of the segment's first sample. */
juce::MemoryBlock makeId3Tag (juce::int64 timestamp90kHz);

/** "000012.aac": the segment number padded to six digits. */
juce::String segmentFileName (int number);

/** "12.len", "12.lv": a side file of segment 12. */
juce::String sideFileName (int number, const juce::String& extension);
} // namespace segmentformat
