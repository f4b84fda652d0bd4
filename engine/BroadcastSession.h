#pragma once

#include "broadcast/SegmentUploader.h"
#include "broadcast/ServiceClient.h"
#include "engine/BroadcastRing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** One broadcast at a time: while live, every block of TO LISTENERS enters the broadcast ring,
    the "Encode" thread turns it into AAC segments and the uploader's "Upload" thread sends them
    to the listening service.

    Threads: start on a background thread (it makes the start call); end on the message thread;
    offer on the mixer thread; the state may be read from any thread. */
class BroadcastSession
{
public:
    explicit BroadcastSession (ServiceClient service);
    /** Stops the encoder without a last segment or a stop call: the program is closing. */
    ~BroadcastSession();

    /** The start call, then the encoder. Returns an empty text on success (also when already
        live), else the sentence for the operator. Blocking (a service call and the encoder's
        start-up); a background thread. */
    juce::String start (const juce::String& code, const juce::String& slug, const juce::String& title);

    /** The encoder stops, the last partial segment is cut and the uploader sends what is left
        and makes the stop call. Logs the end. Quick; message thread. */
    void end();

    /** Stops the encoder without a last segment or a stop call (the program is closing). Message
        thread. */
    void close();

    /** Renames the running broadcast. Returns the sentence for the operator, empty on success.
        Blocking (a service call); a background thread. */
    juce::String retitle (const juce::String& title);

    /** True from a successful start until end (or the encoder failing). Any thread. */
    bool isLive() const noexcept { return live.load(); }
    /** Milliseconds on the air, 0 when not live. Any thread. */
    juce::int64 liveMillis() const;
    /** Why the encoder could not start in the last start, empty when it did. Any thread. */
    juce::String encoderProblem() const;

    /** The AAC bit rate of the next broadcast: 128000, 160000 or 192000. Any thread. */
    void setQuality (int bitsPerSecond) noexcept { bitRate = bitsPerSecond; }
    int quality() const noexcept { return bitRate.load(); }

    /** The session with the service: counters, the on-air name, problems. Any thread. */
    const SegmentUploader& uploader() const noexcept { return segments; }

    /** The broadcast's loudness for the stop call. Message thread, before end. */
    void setFinalLoudness (double lufs, double truePeakDbtp) { segments.setFinalLoudness (lufs, truePeakDbtp); }
    /** Test seam: the encoder reads silence instead of the ring's sound. Any thread. */
    void feedEncoderSilenceForTest (bool on) noexcept { encoderSilence = on; }

    /** The " | LIVE ..." part of the STATUS line; empty when not live. Any thread. */
    juce::String statusSection() const;

    /** Hands one block of TO LISTENERS to the encoder while live (a full ring drops it). Mixer
        thread; allocates nothing, locks nothing. */
    void offer (const float* left, const float* right, int numFrames) noexcept;

private:
    class EncodeThread;
    void encode();
    void stopEncoder (int waitMs);

    BroadcastRing ring;
    SegmentUploader segments;
    std::atomic<bool> live{ false };
    std::atomic<bool> stopRequest{ false };
    std::atomic<juce::int64> liveSince{ 0 };
    std::atomic<int> bitRate{ 192000 };
    std::atomic<bool> encoderSilence{ false };
    std::unique_ptr<EncodeThread> encodeThread;
    std::atomic<int> encoderStartup{ 0 }; ///< 0 starting, 1 encoding, 2 refused
    juce::WaitableEvent encoderStarted;
    mutable juce::CriticalSection problemLock;
    juce::String encoderProblemText; // under problemLock

    JUCE_DECLARE_NON_COPYABLE (BroadcastSession)
};
