#include "broadcast/SegmentFormat.h"

namespace segmentformat
{
void writeAdtsHeader (juce::uint8* header, int frameLength)
{
    header[0] = 0xFF; // sync word, high 8 bits
    header[1] = 0xF1; // sync low 4 bits, MPEG-4, layer 0, no CRC
    header[2] = 0x4C; // AAC LC, 48000 Hz (index 3), channel config bit 2 = 0
    header[3] = (juce::uint8) (0x80 | ((frameLength >> 11) & 0x03)); // stereo; length bits 12-11
    header[4] = (juce::uint8) ((frameLength >> 3) & 0xFF);           // length bits 10-3
    header[5] = (juce::uint8) (((frameLength & 7) << 5) | 0x1F);     // length bits 2-0; fullness high bits
    header[6] = 0xFC; // fullness low bits (0x7FF: variable rate); one block
}

juce::MemoryBlock makeId3Tag (juce::int64 timestamp90kHz)
{
    static constexpr char owner[] = "com.apple.streaming.transportStreamTimestamp"; // 44 characters + zero
    static_assert (sizeof (owner) == 45);

    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    const juce::uint8 header[] = { 0x04, 0x00,               // version 2.4.0
                                   0x00,                     // flags
                                   0x00, 0x00, 0x00, 0x3F }; // tag size 63 (synchsafe)
    out.write (header, sizeof (header));
    out.write ("PRIV", 4);
    const juce::uint8 frameHeader[] = { 0x00, 0x00, 0x00, 0x35, // frame size 53
                                        0x00, 0x00 };           // frame flags
    out.write (frameHeader, sizeof (frameHeader));
    out.write (owner, sizeof (owner));
    for (int shift = 56; shift >= 0; shift -= 8)
        out.writeByte ((char) ((timestamp90kHz >> shift) & 0xFF));

    jassert (out.getDataSize() == (size_t) id3TagBytes);
    return out.getMemoryBlock();
}

juce::String segmentFileName (int number)
{
    return juce::String (number).paddedLeft ('0', 6) + ".aac";
}

juce::String sideFileName (int number, const juce::String& extension)
{
    return juce::String (number) + "." + extension;
}
} // namespace segmentformat
