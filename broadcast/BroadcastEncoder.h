#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

class SegmentUploader;

/** The encoder's view of the broadcast ring: the mixer writes the final mix into it while live,
    the encoder thread takes it out 480 frames at a time. */
class BroadcastRingReader
{
public:
    virtual ~BroadcastRingReader() = default;

    /** Frames ready to be read. Encoder thread. */
    virtual int framesReady() const = 0;

    /** Moves numFrames frames out of the ring (numFrames ≤ framesReady()). Encoder thread. */
    virtual void read (float* left, float* right, int numFrames) = 0;
};

/** The body of the "Encode" thread while live: takes the mix from the ring in 480-frame blocks,
    turns it into 16-bit PCM, measures its level, encodes AAC and hands every frame and the level
    digits to the uploader's segment builder. Polls the ring every 5 ms when it runs short; leaves
    when the thread is asked to exit, or when the ring has run dry after stopRequest was set.
    onStarted hears, once, an empty text when the encoder is ready or its start-up refusal (then
    logged "ENCODER could not start: " and returned). An encoding failure during the broadcast is
    logged "ENCODER stopped" and ends the loop. */
juce::String encodeBroadcast (BroadcastRingReader& ring, SegmentUploader& uploader, int bitRate,
                              const std::atomic<bool>& stopRequest, juce::Thread& thread,
                              const std::function<void (const juce::String&)>& onStarted = {});

/** A float sample as the encoder's 16-bit input: clamped to ±1, scaled by 32767, rounded to the
    nearest integer with ties to even. */
juce::int16 toPcm16 (float sample);
