/*
 * Runs the live encode loop: the mix leaves the ring in whole blocks, becomes interleaved 16-bit
 * stereo PCM, feeds the level meter, and goes through the AAC encoder, whose frames and level
 * digits go to the uploader. The encoder is opened before the loop and closed after it, and
 * onStarted hears the result of opening before any block is read.
 */
#include "broadcast/BroadcastEncoder.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "broadcast/AacEncoder.h"
#include "broadcast/LevelMeter.h"
#include "broadcast/SegmentUploader.h"

#include <cmath>

namespace
{
constexpr int blockFrames = audio::blockFrames;
constexpr int pollIntervalMs = 5;
} // namespace

juce::int16 toPcm16 (float sample)
{
    // Clamping before scaling keeps out-of-range samples inside int16: 1.5 becomes 32767 rather
    // than overflowing.
    const auto clamped = juce::jlimit (-1.0f, 1.0f, sample);
    return (juce::int16) std::nearbyint (clamped * 32767.0f); // the default rounding: ties to even
}

juce::String encodeBroadcast (BroadcastRingReader& ring, SegmentUploader& uploader, int bitRate,
                              const std::atomic<bool>& stopRequest, juce::Thread& thread,
                              const std::function<void (const juce::String&)>& onStarted)
{
    AacEncoder encoder;
    const auto error = encoder.openEncoder (bitRate);
    if (error.isNotEmpty())
        logLine ("ENCODER could not start: " + error);
    if (onStarted)
        onStarted (error);
    if (error.isNotEmpty())
        return error;

    float left[blockFrames], right[blockFrames];
    // Interleaved left then right: frame i sits at 2i and 2i + 1.
    juce::int16 pcm[2 * blockFrames];
    LevelMeter meter;
    const auto onFrame = [&uploader] (const juce::uint8* bytes, int numBytes)
    { uploader.write (bytes, (size_t) numBytes); };

    while (! thread.threadShouldExit())
    {
        if (ring.framesReady() < blockFrames)
        {
            // The stop request is only looked at when less than a full block is ready, so every
            // full block queued before the stop is still encoded.
            if (stopRequest)
                break;
            juce::Thread::sleep (pollIntervalMs);
            continue;
        }

        ring.read (left, right, blockFrames);
        for (int i = 0; i < blockFrames; ++i)
        {
            pcm[2 * i] = toPcm16 (left[i]);
            pcm[2 * i + 1] = toPcm16 (right[i]);
            // Averaged as doubles so the sum cannot lose precision before the meter squares it.
            meter.addSample (((double) left[i] + right[i]) * 0.5); // the level sees the mix unclamped
        }

        if (const auto levels = meter.takeLevelText(); levels.isNotEmpty())
            uploader.addLevels (levels);

        if (! encoder.encodeBlock (pcm, blockFrames, onFrame))
        {
            logLine ("ENCODER stopped");
            break;
        }
    }
    // Reached on every way out of the loop, including an encoding failure.
    encoder.closeEncoder();
    return {};
}
