/*
 * Measures the TO LISTENERS mix on its own thread, away from the mixer. offer copies each mixer
 * block into a ring; run drains the ring one block at a time, and measure feeds each block to two
 * libebur128 states: one for the whole run, and one that is replaced whenever the session goes
 * live. Other threads read integrated loudness and true peak from those states under
 * measurementLock, and read momentary loudness, short-term loudness and recent peak as atomics.
 * Each block also feeds the dead-air watch, whose start and end are logged and published as
 * atomics for the mixer. Once per second of blocks, the peak history moves on and the operator
 * hint is refreshed.
 */
#include "engine/LoudnessMeter.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/BroadcastSession.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <vector>

namespace
{
constexpr int idleWaitMs = 5;
// These flags ask libebur128 for short-term, integrated and true-peak measurement. Histogram mode
// keeps the integrated gating in fixed memory, so a run of many hours does not grow the state.
constexpr int mode = EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

struct StateDeleter
{
    // ebur128_destroy takes the address of the pointer, so it is given the address of this local
    // copy.
    void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

State newState()
{
    // The state measures two interleaved channels at the engine rate. A failed init gives a null
    // State, which readingOf reports as silence.
    return State (ebur128_init (2, static_cast<unsigned long> (audio::sampleRate), mode));
}

/** A loudness or level that reads no sound (-inf) or anything below the floor shows the floor. */
double floored (double value)
{
    // NaN and -inf both fail isfinite, so they show the floor. For example, -120 shows as -100 and
    // -23.5 stays -23.5.
    return std::isfinite (value) && value > LoudnessMeter::silentLufs ? value : LoudnessMeter::silentLufs;
}

// Integrated loudness comes from the gated global measurement. True peak is the larger linear peak
// of the two channels, converted to dB: 0.5 gives 20*log10(0.5) = -6.02 dBTP.
LoudnessMeter::Reading readingOf (ebur128_state* state)
{
    LoudnessMeter::Reading reading;
    if (state == nullptr)
        return reading;
    // The value starts at -inf, so a failed call leaves the reading at its floor default.
    double integrated = -HUGE_VAL;
    if (ebur128_loudness_global (state, &integrated) == EBUR128_SUCCESS)
        reading.integratedLufs = floored (integrated);
    double peak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak (state, channel, &channelPeak) == EBUR128_SUCCESS)
            peak = juce::jmax (peak, channelPeak);
    }
    // A zero peak goes straight to the floor and is never passed to log10.
    reading.truePeakDbtp = peak > 0.0 ? floored (20.0 * std::log10 (peak)) : LoudnessMeter::silentLufs;
    return reading;
}
} // namespace

// libebur128 takes interleaved frames, so interleaved holds two floats per frame of one block.
// left and right receive each block that run reads from the ring.
struct LoudnessMeter::Measurement
{
    State overall = newState();
    State thisBroadcast; // none before the first go-live
    std::vector<float> interleaved = std::vector<float> (2 * static_cast<size_t> (audio::blockFrames));
    std::vector<float> left = std::vector<float> (static_cast<size_t> (audio::blockFrames));
    std::vector<float> right = std::vector<float> (static_cast<size_t> (audio::blockFrames));
};

LoudnessMeter::LoudnessMeter (const BroadcastSession& session)
    : Thread ("Loudness")
    , broadcast (session)
    , measurement (std::make_unique<Measurement>())
{
    // Every member is constructed before this body runs, so the thread never sees a half-built
    // meter.
    startThread();
}

LoudnessMeter::~LoudnessMeter()
{
    // Waited for however long it takes: the thread looks at the request after every block, and
    // one stopped by force (JUCE's way after a time-out) would go on measuring in states that
    // are freed the moment this returns. A process that was frozen, or starved of the processor,
    // can take longer than any fixed time-out to get there.
    stopThread (-1);
}

void LoudnessMeter::offer (const float* left, const float* right, int numFrames) noexcept
{
    // Mixer thread: a copy into the ring, nothing else.
    if (! ring.write (left, right, numFrames))
        ++dropped;
}

LoudnessMeter::Reading LoudnessMeter::broadcastReading() const
{
    // The lock keeps a reading from running while measure adds frames to a state or replaces
    // thisBroadcast.
    const juce::ScopedLock sl (measurementLock);
    return readingOf (measurement->thisBroadcast.get());
}

LoudnessMeter::Reading LoudnessMeter::overallReading() const
{
    const juce::ScopedLock sl (measurementLock);
    return readingOf (measurement->overall.get());
}

juce::String LoudnessMeter::hint() const
{
    const juce::ScopedLock sl (hintLock);
    return hintText;
}

void LoudnessMeter::setDeadAirSeconds (int seconds) noexcept
{
    // A negative value becomes 0, which means never. measure picks the new value up on its next
    // block.
    deadAirLimit = juce::jmax (0, seconds);
}

void LoudnessMeter::run()
{
    auto& m = *measurement;
    while (! threadShouldExit())
    {
        // any records whether at least one block was read, so the thread sleeps only when the ring
        // was empty.
        bool any = false;
        // A request to stop is seen after every block, however much is waiting.
        while (! threadShouldExit() && ring.read (m.left.data(), m.right.data(), audio::blockFrames))
        {
            measure (m.left.data(), m.right.data(), audio::blockFrames);
            any = true;
        }
        if (! any)
            wait (idleWaitMs);
    }
}

void LoudnessMeter::measure (const float* left, const float* right, int numFrames)
{
    auto& m = *measurement;
    const bool live = broadcast.isLive();

    // This is a plain sample peak, not a true peak. It serves only the silence test below.
    float peak = 0.0f;
    for (int k = 0; k < numFrames; ++k)
    {
        m.interleaved[static_cast<size_t> (2 * k)] = left[k];
        m.interleaved[static_cast<size_t> (2 * k + 1)] = right[k];
        peak = juce::jmax (peak, std::abs (left[k]), std::abs (right[k]));
    }

    // Both values start at -inf, so if a call fails they floor to -100 and the block counts as
    // silent.
    double momentaryNow = -HUGE_VAL, shortTermNow = -HUGE_VAL;
    {
        const juce::ScopedLock sl (measurementLock);
        // wasLive is updated only after this point, so this check and the later one at go-live see
        // the same transition. Once the session is off the air, thisBroadcast is no longer fed and
        // keeps the last broadcast.
        if (live && ! wasLive)
            m.thisBroadcast = newState(); // each broadcast is measured from its own start
        ebur128_add_frames_float (m.overall.get(), m.interleaved.data(), static_cast<size_t> (numFrames));
        if (live && m.thisBroadcast != nullptr)
            ebur128_add_frames_float (m.thisBroadcast.get(), m.interleaved.data(), static_cast<size_t> (numFrames));
        // Momentary and short-term loudness always come from the overall state, whether or not the
        // session is live.
        ebur128_loudness_momentary (m.overall.get(), &momentaryNow);
        ebur128_loudness_shortterm (m.overall.get(), &shortTermNow);
        for (unsigned channel = 0; channel < 2; ++channel)
        {
            double blockPeak = 0.0;
            // ebur128_prev_true_peak reports the peak of the frames just added. The larger of the
            // two channels goes into slot 0, the current second.
            if (ebur128_prev_true_peak (m.overall.get(), channel, &blockPeak) == EBUR128_SUCCESS)
                secondPeaks[0] = juce::jmax (secondPeaks[0], blockPeak);
        }
    }
    // Four slots hold this second and the three before it, which gives about three seconds. For
    // example, {0.2, 0.9, 0, 0} gives 0.9, which is -0.92 dBTP.
    const auto recent = *std::max_element (secondPeaks.begin(), secondPeaks.end());
    recentPeak = recent > 0.0 ? static_cast<float> (floored (20.0 * std::log10 (recent))) : silentLufs;
    momentary = static_cast<float> (floored (momentaryNow));
    shortTerm = static_cast<float> (floored (shortTermNow));

    if (live && ! wasLive)
    {
        // Setting the countdown to 0 makes the decrement below reach -1, so the first live block
        // closes a second straight away and the restarted advice gets its first value.
        advice.reset();
        blocksToNextSecond = 0;
    }
    wasLive = live;

    // With 100 blocks of 10 ms per second, this branch runs once per second of measured audio.
    // Because the countdown starts at 0, the first block also runs it.
    if (--blocksToNextSecond <= 0)
    {
        blocksToNextSecond = audio::blocksPerSecond;
        // Rotating through reverse iterators moves each slot one place later and puts the oldest
        // in front: {a,b,c,d} becomes {d,a,b,c}. Slot 0 is then zeroed, which drops the oldest
        // second.
        std::rotate (secondPeaks.rbegin(), secondPeaks.rbegin() + 1, secondPeaks.rend());
        secondPeaks[0] = 0.0;
        advice.addSecond (shortTermNow);
        // The sentence is built outside the lock, so a reader of hint waits only for the move.
        auto sentence = advice.hint();
        const juce::ScopedLock sl (hintLock);
        hintText = std::move (sentence);
    }

    // Writing !(x >= -60) makes NaN and -inf count as silent. A quiet sample peak also counts:
    // momentary -45 LUFS with a peak of 0.0002 (about -74 dBFS) is silent.
    const bool silent = ! (momentaryNow >= silentMomentaryLufs) || audio::gainToDb (peak) < silentSampleDbfs;
    // The limit is applied again on every block, so a change from setDeadAirSeconds takes effect
    // on the next block.
    watch.setLimitSeconds (deadAirLimit.load());
    const auto change = watch.addBlock (live, silent, numFrames);
    if (change.kind == DeadAirWatch::Change::began)
    {
        // The start time is backdated by the silence already counted. With 10.0 silent seconds, it
        // is the current time minus 10000 ms.
        deadAirSince = juce::Time::currentTimeMillis() - juce::roundToInt (change.silentSeconds * 1000.0);
        deadAirNow = true;
        logLine ("Dead air: TO LISTENERS has been silent for " +
                 juce::String (juce::roundToInt (change.silentSeconds)) +
                 " s; the headphones beep until sound comes back");
    }
    else if (change.kind == DeadAirWatch::Change::ended)
    {
        deadAirNow = false;
        deadAirSince = 0;
        logLine ("Dead air: listeners heard silence for " + juce::String (juce::roundToInt (change.silentSeconds)) +
                 " s");
    }
    ++measured;
}
