#pragma once

#include "base/AudioFacts.h"
#include "engine/BlockPacer.h"
#include "engine/BroadcastRing.h"
#include "engine/DeadAirBeep.h"
#include "engine/SafetyLimiter.h"
#include "engine/Strip.h"
#include "engine/SystemPacerClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class BroadcastSession;
class Devices;
class LoudnessMeter;
class ServiceRecording;
class SongPlayer;
class SoundCheck;

/** The mixer: its own thread "Mixer" makes one block of 480 stereo frames every 10 ms, paced by
    its own clock rather than any device. It pulls MICROPHONE and SOUND BOARD from the devices and
    SONGS from the song player, runs each strip through its plugins, EQ and fader, sums them into
    TO LISTENERS, runs the master strip and the safety limiter, meters everything, and hands the
    result to the broadcast, the recording, the sound check, the loudness meter and the headphones.

    The strips' settings are the user interface's to change and the levels are the mixer's to
    publish (atomics, read once per block); everything else here is the mixer thread's. */
class Mixer : private juce::Thread
{
public:
    static constexpr int numStrips = 4;
    static constexpr int blockFrames = audio::blockFrames;

    /** Where the mixer takes its sound from and where it hands the mix; each must outlive it. */
    struct Connections
    {
        Devices& devices;
        SongPlayer& songs;
        BroadcastSession& broadcast;
        ServiceRecording& recording;
        SoundCheck& soundCheck;
        LoudnessMeter& loudness;
    };

    /** clock: the pacing's time source (nullptr: the system's; it must outlive the mixer).
        keepMix: every block of TO LISTENERS is also kept for readMix (a seam for tests that
        listen to the mix without a broadcast). Allocates every buffer; starts no thread. */
    Mixer (Connections connections, PacerClock* clock, bool keepMix);
    /** Stops the thread. */
    ~Mixer() override;

    /** Starts or stops the "Mixer" thread. Message thread. */
    void start();
    void stop();

    /** Strip 0 MICROPHONE, 1 SOUND BOARD, 2 SONGS, 3 TO LISTENERS (an index outside is limited).
        Any thread: its settings and levels are atomics. */
    Strip& strip (int index) noexcept;
    const Strip& strip (int index) const noexcept;

    /** Makes one block. The mixer thread's work; a test calls it when the thread does not run.
        Allocates nothing, locks nothing it waits for, never logs. */
    void processBlock() noexcept;

    /** The largest limiter gain reduction in dB since the last call, then 0. One reader (the
        user interface). */
    float takeLimiterReductionDb() noexcept { return limiterMaxReductionDb.exchange (0.0f); }

    /** Chooses the strip that feeds the analyser tap (-1 for none). Any thread. */
    void setTapStrip (int stripIndex) noexcept { tapStrip = stripIndex; }
    /** Moves up to maxSamples mono samples out of the analyser tap; returns how many. One reader
        thread (the EQ editor's); allocates nothing. */
    int readTap (float* destination, int maxSamples) noexcept;

    /** With keepMix: moves exactly numFrames frames of TO LISTENERS out, or returns false. One
        reader thread (a test's). */
    bool readMix (float* left, float* right, int numFrames) noexcept;
    /** With keepMix: forgets what was kept so far, so that readMix starts from now. The reader
        thread. */
    void dropKeptMix() noexcept { keptMix.discardReady(); }

    // Counters for the STATUS line; any thread.
    juce::int64 blocksMade() const noexcept { return blocks.load(); }
    /** Blocks more than 20 ms late since the last call, then 0 (one reader). */
    int takeLateBlocks() noexcept { return lateBlocks.exchange (0); }
    /** The worst lateness above 20 ms since the last call, then 0 (one reader). */
    int takeWorstLateMs() noexcept { return worstLateMs.exchange (0); }
    /** Times the pacing gave up missed blocks, since the start. */
    int timeSkips() const noexcept { return skips.load(); }
    /** Whether the system gave the mixer thread its real-time scheduling: 1 granted, 0 refused,
        -1 before the thread has asked. Any thread. */
    int realtimeGranted() const noexcept { return realtime.load(); }

private:
    void run() override;
    void feedTap (int stripIndex, const float* left, const float* right) noexcept;

    Connections to;
    PacerClock* const clock;
    SystemPacerClock systemClock;
    const bool keepMix;

    std::array<Strip, numStrips> strips;
    SafetyLimiter limiter;
    std::atomic<float> limiterMaxReductionDb{ 0.0f };

    // Scratch, allocated once.
    juce::AudioBuffer<float> channelBuffer{ 2, blockFrames };
    juce::AudioBuffer<float> mixBus{ 2, blockFrames };
    juce::AudioBuffer<float> listenBus{ 2, blockFrames };
    juce::AudioBuffer<float> phonesBus{ 2, blockFrames }; // the headphone feed with the dead-air beep

    DeadAirBeep beep;
    bool beeping = false;

    std::atomic<int> tapStrip{ -1 };
    static constexpr int tapFrames = 16384;
    juce::AbstractFifo tapFifo{ tapFrames };
    juce::HeapBlock<float> tapBuffer{ static_cast<size_t> (tapFrames), true };

    BroadcastRing keptMix; // only written with keepMix

    std::atomic<juce::int64> blocks{ 0 };
    std::atomic<int> lateBlocks{ 0 };
    std::atomic<int> worstLateMs{ 0 };
    std::atomic<int> skips{ 0 };
    std::atomic<int> realtime{ -1 };

    JUCE_DECLARE_NON_COPYABLE (Mixer)
};
