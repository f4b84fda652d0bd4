// The engine's side of a broadcast: going live, the encoder thread and ending.
#include "base/BoothLog.h"
#include "broadcast/BroadcastEncoder.h"
#include "engine/Engine.h"

namespace
{
// Milliseconds that stopEncoder hands to stopThread. The encode thread gets this long to return
// after stopRequest is set.
constexpr int encoderStopMs = 8000;
// The longest goLive blocks for the encoder's first report before it carries on anyway.
constexpr int encoderStartupWaitMs = 10000;

/** The "Encode" thread: runs one function once. */
class EncodeThread : public juce::Thread
{
public:
    // Runs the given job once on a thread named "Encode". The thread ends when the job returns.
    explicit EncodeThread (std::function<void()> job)
        : Thread ("Encode")
        , body (std::move (job))
    {
    }
    void run() override { body(); }

private:
    std::function<void()> body;
};

// goLive reads stripNames[s] for each strip number s below numStrips, so the names follow strip
// order.
const char* const stripNames[] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };
} // namespace

// Returns an empty string when going live succeeded or was already live. Otherwise it returns the
// uploader's or the encoder's reason.
juce::String Engine::goLive (const juce::String& code, const juce::String& slug, const juce::String& title)
{
    if (live)
        return {};

    juce::String error;
    if (! segmentUploader.start (code, slug, title, error))
        return error;

    // Any thread left from an earlier take is gone before resetBroadcast runs, so no old encoder
    // reads the ring while it is reset.
    stopEncoder (encoderStopMs); // a thread left from an encoder that failed
    resetBroadcast();
    stopRequest = false;
    // 0 means no report yet, 1 means started and 2 means failed. It is cleared together with the
    // event so the wait below sees only this take's report.
    encoderStartup = 0;
    encoderStarted.reset();
    {
        const juce::ScopedLock sl (statusLock);
        encoderProblemText.clear();
    }
    liveSince = juce::Time::currentTimeMillis();
    // Set before the thread starts, because the encoder's failure callback clears it again.
    live = true;
    encodeThread = std::make_unique<EncodeThread> ([this] { encodeLoop(); });
    encodeThread->startThread (Priority::high);

    // The operator hears at once when the encoder refuses, rather than after a silent broadcast.
    encoderStarted.wait (encoderStartupWaitMs);
    // After a timeout encoderStartup is still 0, and goLive reports success with the encoder not
    // yet confirmed.
    if (encoderStartup == 2)
        return encoderProblem();

    for (int s = 0; s < numStrips; ++s)
        if (! strips[static_cast<size_t> (s)].eq.isFlat())
            logLine (juce::String (stripNames[s]) + " tone: " + strips[static_cast<size_t> (s)].eq.describe());

    logLine ("GO LIVE (" + juce::String (quality.load() / 1000) + " kbps) as " + slug + ", name \"" +
             segmentUploader.airName() + "\". MICROPHONE: " + sourceStatus (microphone) +
             " | SOUND BOARD: " + sourceStatus (soundBoard));
    return {};
}

void Engine::encodeLoop()
{
    struct RingReader : BroadcastRingReader
    {
        explicit RingReader (Engine& e)
            : engine (e)
        {
        }
        int framesReady() const override { return engine.broadcastFramesReady(); }
        void read (float* left, float* right, int numFrames) override { engine.readBroadcast (left, right, numFrames); }
        Engine& engine;
    } ring (*this);

    // The callback reports how the encoder started: an empty string for success, otherwise the
    // reason.
    encodeBroadcast (ring, segmentUploader, quality.load(), stopRequest, *juce::Thread::getCurrentThread(),
                     [this] (const juce::String& error)
                     {
                         if (error.isNotEmpty())
                         {
                             // The session already started with the service: end it there too,
                             // keep the reason for the screen, and be ready for the next GO LIVE.
                             live = false;
                             {
                                 const juce::ScopedLock sl (statusLock);
                                 encoderProblemText = error;
                             }
                             segmentUploader.finish();
                         }
                         // The result is stored before signal(), so goLive reads the final value
                         // once its wait ends.
                         encoderStartup = error.isEmpty() ? 1 : 2;
                         encoderStarted.signal();
                     });
}

void Engine::endBroadcast()
{
    if (! live)
        return;

    // Whole seconds on air, truncated: 95400 ms logs as 95 s.
    logLine ("END BROADCAST after " + juce::String ((juce::Time::currentTimeMillis() - liveSince.load()) / 1000) +
             " s, " + juce::String (segmentUploader.sent()) + " pieces sent");
    // The encode thread is gone before the uploader is finished.
    stopEncoder (encoderStopMs);
    segmentUploader.finish();
}

void Engine::stopEncoder (int waitMs)
{
    // Cleared first, so liveMillis reads 0 while the thread is still stopping.
    live = false;
    stopRequest = true;
    if (encodeThread != nullptr)
    {
        encodeThread->stopThread (waitMs);
        // Destroys the thread object; the next goLive builds a new one.
        encodeThread.reset();
    }
}

juce::int64 Engine::liveMillis() const
{
    // Milliseconds since goLive set liveSince, or 0 when not live.
    return live ? juce::Time::currentTimeMillis() - liveSince.load() : 0;
}

juce::String Engine::encoderProblem() const
{
    // The lock is needed because encodeLoop's callback writes this text on the encode thread.
    const juce::ScopedLock sl (statusLock);
    return encoderProblemText;
}
