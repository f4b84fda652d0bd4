#pragma once

#include "engine/BroadcastRing.h"
#include "engine/DeadAirWatch.h"
#include "engine/LoudnessHint.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

class BroadcastSession;

/** How loud listeners hear TO LISTENERS, measured as a loudness meter measures it (EBU R128:
    momentary 400 ms, short-term 3 s, integrated, true peak, with libebur128), and whether they are
    hearing dead air.

    The mixer offers every finished block of TO LISTENERS (after the limiter) to a lock-free ring;
    the "Loudness" thread measures them there, so that the mixer's block costs no more than a copy.
    The thread publishes momentary and short-term loudness as atomics, keeps the integrated
    loudness and true peak of the whole run and of the broadcast (restarted at each go-live),
    advises the operator through LoudnessHint and watches for dead air with DeadAirWatch: while
    live, silence as long as the limit raises the alarm (the mixer then beeps in the headphones)
    and sound ends it; both ends are logged from this thread.

    Threads: offer on the mixer thread; the readings from any thread; the rest on the message
    thread. */
class LoudnessMeter : private juce::Thread
{
public:
    /** What a reading of no sound at all shows. */
    static constexpr float silentLufs = -100.0f;
    /** A block is silent when its momentary loudness is below -60 LUFS or every sample is below
        -70 dBFS. */
    static constexpr double silentMomentaryLufs = -60.0;
    static constexpr double silentSampleDbfs = -70.0;

    struct Reading
    {
        double integratedLufs = silentLufs; ///< silentLufs until there is sound above the gate
        double truePeakDbtp = silentLufs;   ///< the largest inter-sample peak of either side
    };

    /** broadcast: whose live flag decides when a broadcast begins and ends; it must outlive the
        meter. Allocates the ring and the measurement; starts the "Loudness" thread. */
    explicit LoudnessMeter (const BroadcastSession& broadcast);
    /** Stops the thread. */
    ~LoudnessMeter() override;

    /** Hands one block of TO LISTENERS to the thread; a full ring drops it (counted). Mixer thread:
        allocates nothing, locks nothing, never logs. */
    void offer (const float* left, const float* right, int numFrames) noexcept;

    // Readings; any thread.
    float momentaryLufs() const noexcept { return momentary.load(); }
    float shortTermLufs() const noexcept { return shortTerm.load(); }
    /** The largest true peak of either side in the last three seconds or so (dBTP; silentLufs
        for none), to go with the short-term loudness. */
    float recentTruePeakDbtp() const noexcept { return recentPeak.load(); }
    /** The broadcast so far (the last one after it ended; silent before the first). */
    Reading broadcastReading() const;
    /** Everything measured since the engine started. */
    Reading overallReading() const;
    /** The sentence for the operator about the level (LoudnessHint), empty when none. */
    juce::String hint() const;

    /** True while listeners hear dead air. Any thread; the mixer reads it once per block. */
    bool deadAir() const noexcept { return deadAirNow.load(); }
    /** When the dead air began (the first silent moment), in milliseconds since 1970; 0 when
        there is none. */
    juce::int64 deadAirSinceMs() const noexcept { return deadAirSince.load(); }
    /** Seconds of silence that raise the alarm, 0 for never. Any thread. */
    void setDeadAirSeconds (int seconds) noexcept;
    int deadAirSeconds() const noexcept { return deadAirLimit.load(); }

    /** Blocks measured and blocks the ring had no room for, since the start. Any thread. */
    juce::int64 blocksMeasured() const noexcept { return measured.load(); }
    juce::int64 blocksDropped() const noexcept { return dropped.load(); }

private:
    struct Measurement;

    void run() override;
    void measure (const float* left, const float* right, int numFrames);

    const BroadcastSession& broadcast;
    BroadcastRing ring;
    std::unique_ptr<Measurement> measurement; // the thread's, its readings under measurementLock
    mutable juce::CriticalSection measurementLock;

    DeadAirWatch watch;  // the thread's
    LoudnessHint advice; // the thread's; its sentence is copied to hintText
    juce::String hintText;
    mutable juce::CriticalSection hintLock;
    bool wasLive = false;
    int blocksToNextSecond = 0;
    std::array<double, 4> secondPeaks{}; // the thread's: linear true peaks, this second and the three before

    std::atomic<float> momentary{ silentLufs };
    std::atomic<float> shortTerm{ silentLufs };
    std::atomic<float> recentPeak{ silentLufs };
    std::atomic<bool> deadAirNow{ false };
    std::atomic<juce::int64> deadAirSince{ 0 };
    std::atomic<int> deadAirLimit{ DeadAirWatch::defaultSeconds };
    std::atomic<juce::int64> measured{ 0 };
    std::atomic<juce::int64> dropped{ 0 };

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
