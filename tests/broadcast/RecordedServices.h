#pragma once

// Earlier services put into a running local listening service the way the booth and the
// church's web page put them there: broadcasts of real AAC segments (encoded by the ffmpeg
// command line, cut into ID3-tagged segments of 282 frames) and uploaded single files.
#include "broadcast/SegmentFormat.h"
#include "broadcast/ServiceClient.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"
#include "support/TempFolder.h"

namespace recorded
{
constexpr const char* code = "DEMO2024";
constexpr const char* slug = "demo";

/** The ADTS frames (headers included) of seconds of a stereo tone, encoded by ffmpeg. */
inline juce::Array<juce::MemoryBlock> aacFrames (double seconds)
{
    TempFolder folder;
    const auto file = folder / "tone.aac";
    juce::Array<juce::MemoryBlock> frames;
    if (audiofiles::ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t",
                              juce::String (seconds), "-c:a", "aac", "-b:a", "128k", "-f", "adts",
                              file.getFullPathName() }) != 0)
        return frames;
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    const auto* b = static_cast<const juce::uint8*> (all.getData());
    for (size_t at = 0; at + 7 <= all.getSize();)
    {
        const auto length = (size_t) (((b[at + 3] & 0x03) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5));
        if (b[at] != 0xFF || length < 7 || at + length > all.getSize())
            break;
        frames.add (juce::MemoryBlock (b + at, length));
        at += length;
    }
    return frames;
}

/** One segment file: the ID3 tag of its first frame's time stamp, then its frames. */
inline juce::MemoryBlock segmentOf (const juce::Array<juce::MemoryBlock>& frames, int first, int count)
{
    juce::MemoryOutputStream out;
    out << segmentformat::makeId3Tag ((juce::int64) first * segmentformat::ticksPerAacFrame);
    for (int i = first; i < first + count && i < frames.size(); ++i)
        out << frames.getReference (i);
    return out.getMemoryBlock();
}

/** The frames cut into segments of 282 (the last one shorter). */
inline juce::Array<juce::MemoryBlock> segmentsOf (const juce::Array<juce::MemoryBlock>& frames)
{
    juce::Array<juce::MemoryBlock> segments;
    for (int first = 0; first < frames.size(); first += segmentformat::framesPerSegment)
        segments.add (segmentOf (frames, first, segmentformat::framesPerSegment));
    return segments;
}

/** Seconds of a segment, with three decimals, from its number of frames. */
inline juce::String durationOf (int frames)
{
    return juce::String (frames * 1024.0 / 48000.0, 3);
}

/** A whole broadcast: start (with title), every segment in order, stop. Its recording id
    (the session id); empty when the service refused something. */
inline juce::String broadcast (const ServiceClient& client, const juce::String& title,
                               const juce::Array<juce::MemoryBlock>& segments, const juce::Array<int>& framesPerSegment)
{
    const auto started = client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", title } }));
    const auto session = replyText (started.json, "session");
    if (started.status != 200 || session.isEmpty())
        return {};
    for (int i = 0; i < segments.size(); ++i)
    {
        const auto reply = client.request ("PUT",
                                           "/api/booth/demo/seg?session=" + session + "&seq=" + juce::String (i) +
                                               "&dur=" + durationOf (framesPerSegment[i]),
                                           code, segments.getReference (i), "audio/aac", 20000);
        if (reply.status != 200)
            return {};
    }
    if (client.postJson ("/api/booth/demo/stop", code, jsonObject ({ { "session", session } })).status != 200)
        return {};
    return session;
}

/** A broadcast of the given frames, cut into segments of 282. */
inline juce::String broadcastFrames (const ServiceClient& client, const juce::String& title,
                                     const juce::Array<juce::MemoryBlock>& frames)
{
    juce::Array<int> counts;
    for (int first = 0; first < frames.size(); first += segmentformat::framesPerSegment)
        counts.add (juce::jmin (segmentformat::framesPerSegment, frames.size() - first));
    return broadcast (client, title, segmentsOf (frames), counts);
}

/** An old recording uploaded as one file, the web page's way; its id. */
inline juce::String uploadFile (const ServiceClient& client, const juce::MemoryBlock& bytes, const juce::String& title,
                                const juce::String& when, double seconds)
{
    const auto reply =
        client.request ("POST",
                        "/api/booth/demo/file?title=" + juce::URL::addEscapeChars (title, true) +
                            "&when=" + juce::URL::addEscapeChars (when, true) + "&seconds=" + juce::String (seconds, 3),
                        code, bytes, "audio/mp4", 20000);
    return replyText (reply.json["recording"], "id");
}
} // namespace recorded
