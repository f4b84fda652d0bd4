#pragma once

#include "broadcast/ServiceApi.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One broadcast session with the online service: it cuts the encoded audio into numbered
    six-second segment files in the session's backlog folder, and its "Upload" thread sends them
    strictly in order, keeping them on disk through internet outages and catching up afterwards.
    At the end it sends what is left, tells the service that the broadcast stopped and removes
    the folder. A 409 reply means another computer took over; it then stops for good.

    Threads: the encoder thread writes frames and levels; the message thread calls finish; a
    background thread calls start and retitle (they make service calls); any thread reads the
    counters. Every service call ends when the upload thread is asked to exit, so destroying the
    uploader never waits for the service. */
class SegmentUploader : private juce::Thread
{
public:
    explicit SegmentUploader (ServiceClient service = ServiceClient()); ///< owner's thread
    ~SegmentUploader() override; ///< stops the thread without a stop call; files stay on disk. Owner's thread

    /** Starts a session: the start call with the trimmed title, then a fresh backlog folder and
        the upload thread. On failure out holds the sentence for the operator (ServiceApi's).
        Blocking.
        Background thread. */
    bool start (const juce::String& code, const juce::String& slug, const juce::String& title, juce::String& out);

    /** Renames the running broadcast. On failure out holds the sentence for the operator.
        Blocking; no request when not on the air. Background thread. */
    bool retitle (const juce::String& title, juce::String& out);

    /** Appends one ADTS frame to the segment being built and cuts the segment when it is full.
        Encoder thread; ignored unless a session is active. */
    void write (const void* bytes, size_t numBytes);

    /** Appends level digits to the segment being built. Encoder thread. */
    void addLevels (const juce::String& levelText);

    /** Cuts the last, partial segment and tells the upload thread that no more will come.
        Message thread, after the encoder has stopped. */
    void finish();

    /** The session id as the service gave it. Any thread, while no start call runs. */
    juce::String sessionId() const { return session; }

    /** The folder of the current session's files, named by a 16-digit digest of the session id
        (the id may hold characters a file name must not, and may be long). Any thread, while no
        start call runs. */
    juce::File sessionFolder() const;

    /** The texts shown to the operator and in the STATUS line (copied under the status lock).
        Any thread. */
    juce::String problem() const;
    juce::String airName() const;

    /** Where segments the service refused as malformed are kept this session (they are never
        deleted): "set aside" beside the backlog folder, in a folder named as sessionFolder is.
        Any thread, while no start call runs. */
    juce::File setAsideFolder() const;

    int pending() const { return pendingCount; }       ///< segments saved, not yet accepted; any thread
    int listeners() const { return listenerCount; }    ///< from the last accepted segment; any thread
    int sent() const { return sentCount; }             ///< segments accepted this session; any thread
    bool isFinishing() const { return finishingFlag; } ///< finish was called; any thread
    bool isDone() const { return doneFlag; }           ///< the session has ended; any thread
    bool hadConflict() const { return conflictFlag; }  ///< another computer took over; any thread
    bool isActive() const { return activeFlag; }       ///< segments are being built; any thread
    /** Segments the service refused as malformed, kept in setAsideFolder. Any thread. */
    int setAside() const { return setAsideCount; }
    /** Segments that listeners never got this session: refused, or never saved. Any thread. */
    int notTaken() const { return notTakenCount(); }
    /** The sound listeners missed this session, in whole seconds (rounded up): all of it, and
        the part the service refused. Any thread. */
    int secondsNotTaken() const;
    int secondsSetAside() const;

    /** What listeners hear, as the service last found it by decoding a segment. */
    using Heard = ListenersHeard;
    /** From the newest accepted segment's reply this session; not known when that reply carried
        no finding. Any thread. */
    Heard heard() const;

    /** The broadcast's integrated loudness and true peak as the booth measured it, sent with
        the stop call. Message thread, before finish. */
    void setFinalLoudness (double lufs, double truePeakDbtp);

    /** Seconds of audio waiting to be sent: segments are about six seconds long. Any thread. */
    int secondsBehind() const { return pending() * nominalSegmentSeconds; }

    /** The internet is having trouble: more than 12 seconds are waiting. Any thread. */
    bool internetTroubleWarning() const { return secondsBehind() > warningSecondsBehind; }

    static constexpr int nominalSegmentSeconds = 6;
    static constexpr int warningSecondsBehind = 12;

    /** How long a segment that was saved but whose file has gone is waited for. */
    static constexpr int gapWaitMs = 10000;

    /** How often a segment the service refuses as malformed is sent before it is left out. */
    static constexpr int refusedSegmentAttempts = 3;

    /** The longest session id taken from the service, in bytes (its hexadecimal names a folder). */
    static constexpr int maxSessionIdBytes = 120;

private:
    void run() override;
    void stopUploadThread();
    void cutSegment(); // builder lock held
    bool saveSegment (const juce::File& folder, int number);
    bool wasLost (int number) const;
    enum class Sent
    {
        accepted,
        leftOut,
        retry,
        over
    };
    Sent uploadSegment (int number, juce::int64& backoffMs, int& refusals);
    bool setAside (int number);
    int notTakenCount() const;
    juce::String folderName() const;
    int passMissing (int first, int cut);
    void setProblem (int status, const juce::String& body);
    void sendStopCall();

    const ServiceClient service;

    // Session identity; written by start before the thread runs, read by it afterwards.
    ServiceApi api;
    juce::String session;
    int nextUpload = 0;

    std::atomic<int> pendingCount{ 0 };
    std::atomic<int> listenerCount{ 0 };
    std::atomic<int> sentCount{ 0 };
    std::atomic<bool> finishingFlag{ false };
    std::atomic<bool> doneFlag{ false };
    std::atomic<bool> conflictFlag{ false };
    std::atomic<bool> activeFlag{ false };
    std::atomic<int> setAsideCount{ 0 };
    std::atomic<int> missingCount{ 0 };           // never saved, or gone before they were sent
    std::atomic<juce::int64> notTakenFrames{ 0 }; // AAC frames of every segment not taken
    std::atomic<juce::int64> setAsideFrames{ 0 }; // of those, the ones the service refused

    mutable juce::CriticalSection statusLock;
    juce::String problemText, airNameText;
    Heard heardNow;                              // under statusLock
    double finalLufs = 0.0, finalPeakDbtp = 0.0; // under statusLock
    bool finalKnown = false;                     // under statusLock

    // The segment being built, under the builder lock.
    juce::CriticalSection builderLock;
    juce::MemoryOutputStream segmentBytes;
    juce::String levels;
    int framesInSegment = 0;
    int nextSequence = 0;
    juce::int64 framesBefore = 0;

    // What the builder did with each number: segments below segmentsCut were cut, and those in
    // lostSegments could not be saved. Only these numbers are ever sent: any other file in the
    // folder is not ours.
    std::atomic<int> segmentsCut{ 0 };
    mutable juce::CriticalSection lostLock;
    juce::SparseSet<int> lostSegments;

    juce::WaitableEvent wakeUp;

    JUCE_DECLARE_NON_COPYABLE (SegmentUploader)
};
