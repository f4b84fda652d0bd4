#pragma once

#include "broadcast/ServiceClient.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One broadcast session with the online service: it cuts the encoded audio into numbered
    six-second segment files in the session's backlog folder, and its "Upload" thread sends them
    strictly in order, keeping them on disk through internet outages and catching up afterwards.
    At the end it sends what is left, tells the service that the broadcast stopped and removes
    the folder. A 409 reply means another computer took over; it then stops for good.

    Threads: the encoder thread writes frames and levels; the message thread calls finish; a
    background thread calls start and retitle (they make service calls); any thread reads the
    counters. */
class SegmentUploader : private juce::Thread
{
public:
    explicit SegmentUploader (ServiceClient service = ServiceClient());
    ~SegmentUploader() override; ///< stops the thread without a stop call; files stay on disk

    /** Starts a session: the start call with the trimmed title, then a fresh backlog folder and
        the upload thread. On failure out holds the sentence for the operator. Blocking. */
    bool start (const juce::String& code, const juce::String& slug, const juce::String& title, juce::String& out);

    /** Renames the running broadcast. On failure out holds the sentence for the operator.
        Blocking; no request when not on the air. */
    bool retitle (const juce::String& title, juce::String& out);

    /** Appends one ADTS frame to the segment being built and cuts the segment when it is full.
        Encoder thread; ignored unless a session is active. */
    void write (const void* bytes, size_t numBytes);

    /** Appends level digits to the segment being built. Encoder thread. */
    void addLevels (const juce::String& levelText);

    /** Cuts the last, partial segment and tells the upload thread that no more will come.
        Message thread, after the encoder has stopped. */
    void finish();

    /** The folder of the current session's files. */
    juce::File sessionFolder() const;

    /** The texts shown to the operator and in the STATUS line (copied under the status lock). */
    juce::String problem() const;
    juce::String airName() const;

    std::atomic<int> pending{ 0 };   ///< segments cut and not yet accepted
    std::atomic<int> listeners{ 0 }; ///< from the last accepted segment
    std::atomic<int> sent{ 0 };      ///< segments accepted this session
    std::atomic<bool> finishing{ false };
    std::atomic<bool> done{ false };
    std::atomic<bool> conflict{ false };
    std::atomic<bool> active{ false };

    /** Seconds of audio waiting to be sent: segments are about six seconds long. */
    int secondsBehind() const { return pending * nominalSegmentSeconds; }

    /** The internet is having trouble: more than 12 seconds are waiting. */
    bool internetTroubleWarning() const { return secondsBehind() > warningSecondsBehind; }

    static constexpr int nominalSegmentSeconds = 6;
    static constexpr int warningSecondsBehind = 12;

    /** How long a missing segment number is waited for while later segments already exist. */
    static constexpr int gapWaitMs = 10000;

    static constexpr const char* couldNotStart =
        "Could not reach the service. Check the internet and press Go Live again.";

private:
    void run() override;
    void stopUploadThread();
    void cutSegment(); // builder lock held
    bool uploadSegment (int number, juce::int64& backoffMs);
    bool laterSegmentExists (int number) const;
    void sendStopCall();

    const ServiceClient service;

    // Session identity; written by start before the thread runs, read by it afterwards.
    juce::String code, slug, session;
    int nextUpload = 0;

    mutable juce::CriticalSection statusLock;
    juce::String problemText, airNameText;

    // The segment being built, under the builder lock.
    juce::CriticalSection builderLock;
    juce::MemoryOutputStream segmentBytes;
    juce::String levels;
    int framesInSegment = 0;
    int nextSequence = 0;
    juce::int64 framesBefore = 0;

    juce::WaitableEvent wakeUp;

    JUCE_DECLARE_NON_COPYABLE (SegmentUploader)
};
