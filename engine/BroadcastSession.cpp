/*
 * Runs one broadcast at a time. start opens the session with the service through the uploader,
 * then launches an EncodeThread whose run calls encode, which hands the ring's sound and the
 * uploader to encodeBroadcast. The mixer's offer writes into the ring only while live is set, and
 * stopEncoder clears live before it stops the thread. The encoder reports its start-up through
 * encoderStartup, encoderStarted and encoderProblemText, and start waits on these; a refusal also
 * finishes the service session from the encode thread.
 */
#include "engine/BroadcastSession.h"

#include "base/BoothLog.h"
#include "broadcast/BroadcastEncoder.h"

#include <algorithm>

namespace
{
constexpr int encoderStopMs = 8000;
constexpr int encoderStartupWaitMs = 10000;
constexpr int encoderStopAtShutdownMs = 5000;
} // namespace

/** The "Encode" thread: runs the session's encoder loop once. */
class BroadcastSession::EncodeThread : public juce::Thread
{
public:
    explicit EncodeThread (BroadcastSession& s)
        : Thread ("Encode")
        , session (s)
    {
    }
    void run() override { session.encode(); }

private:
    BroadcastSession& session;
};

BroadcastSession::BroadcastSession (ServiceClient service)
    : segments (std::move (service))
{
}

BroadcastSession::~BroadcastSession()
{
    close();
}

void BroadcastSession::close()
{
    stopEncoder (encoderStopAtShutdownMs);
}

juce::String BroadcastSession::start (const juce::String& code, const juce::String& slug, const juce::String& title)
{
    // An already live session returns the empty success text and leaves the running broadcast
    // alone.
    if (live)
        return {};

    juce::String error;
    if (! segments.start (code, slug, title, error))
        return error;

    stopEncoder (encoderStopMs); // a thread left from an encoder that failed
    // Everything the last broadcast left is reset before live turns on, so offer writes into an
    // empty ring and the start-up flags read 0 until the new encoder reports.
    ring.reset();
    stopRequest = false;
    encoderStartup = 0;
    encoderStarted.reset();
    {
        const juce::ScopedLock sl (problemLock);
        encoderProblemText.clear();
    }
    liveSince = juce::Time::currentTimeMillis();
    live = true;
    encodeThread = std::make_unique<EncodeThread> (*this);
    encodeThread->startThread (juce::Thread::Priority::high);

    // The operator hears at once when the encoder refuses, rather than after a silent broadcast.
    encoderStarted.wait (encoderStartupWaitMs);
    // A wait that times out leaves encoderStartup at 0, and start then reports success.
    if (encoderStartup == 2)
        return encoderProblem();
    return {};
}

void BroadcastSession::encode()
{
    struct RingReader : BroadcastRingReader
    {
        RingReader (BroadcastRing& r, const std::atomic<bool>& silence)
            : ring (r)
            , silenceForTest (silence)
        {
        }
        int framesReady() const override { return ring.numReady(); }
        void read (float* left, float* right, int numFrames) override
        {
            ring.read (left, right, numFrames);
            if (silenceForTest)
            {
                std::fill (left, left + numFrames, 0.0f);
                std::fill (right, right + numFrames, 0.0f);
            }
        }
        BroadcastRing& ring;
        const std::atomic<bool>& silenceForTest;
    } reader (ring, encoderSilence);

    // bitRate is read once here, so setQuality during a broadcast applies only to the next start.
    encodeBroadcast (reader, segments, bitRate.load(), stopRequest, *juce::Thread::getCurrentThread(),
                     [this] (const juce::String& error)
                     {
                         if (error.isNotEmpty())
                         {
                             // The session already started with the service: end it there too,
                             // keep the reason for the screen, and be ready for the next start.
                             live = false;
                             {
                                 const juce::ScopedLock sl (problemLock);
                                 encoderProblemText = error;
                             }
                             segments.finish();
                         }
                         encoderStartup = error.isEmpty() ? 1 : 2;
                         encoderStarted.signal();
                     });
}

void BroadcastSession::end()
{
    // After an encoder refusal live is already false and the callback has finished the service
    // session, so end does nothing.
    if (! live)
        return;

    // Whole seconds by integer division: 125400 ms on the air logs as 125 s.
    logLine ("END BROADCAST after " + juce::String ((juce::Time::currentTimeMillis() - liveSince.load()) / 1000) +
             " s, " + juce::String (segments.sent()) + " pieces sent");
    stopEncoder (encoderStopMs);
    segments.finish();
}

juce::String BroadcastSession::retitle (const juce::String& title)
{
    juce::String error;
    segments.retitle (title, error);
    return error;
}

void BroadcastSession::stopEncoder (int waitMs)
{
    // live drops first so offer stops writing to the ring. stopRequest then asks the encoder loop
    // to end, and stopThread waits up to waitMs (5 s at shutdown, 8 s otherwise) before the thread
    // is deleted.
    live = false;
    stopRequest = true;
    if (encodeThread != nullptr)
    {
        encodeThread->stopThread (waitMs);
        encodeThread.reset();
    }
}

juce::int64 BroadcastSession::liveMillis() const
{
    return live ? juce::Time::currentTimeMillis() - liveSince.load() : 0;
}

juce::String BroadcastSession::encoderProblem() const
{
    const juce::ScopedLock sl (problemLock);
    return encoderProblemText;
}

juce::String BroadcastSession::statusSection() const
{
    if (! live.load())
        return {};
    juce::String line;
    // Reads, for example, " | LIVE sent 12 pieces, 3 s behind", with the problem part added only
    // when the uploader reports one.
    line << " | LIVE sent " << segments.sent() << " pieces, " << segments.secondsBehind() << " s behind";
    if (const auto problem = segments.problem(); problem.isNotEmpty())
        line << ", problem: " << problem;
    return line;
}

void BroadcastSession::offer (const float* left, const float* right, int numFrames) noexcept
{
    // The check is a lock-free atomic read, which keeps the mixer thread free of locks.
    if (live.load())
        ring.write (left, right, numFrames); // a full ring drops the block
}
