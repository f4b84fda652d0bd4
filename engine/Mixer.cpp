/*
 * Runs the mix on a high-priority thread paced by BlockPacer. Each pass of run makes one block
 * with processBlock, then waits for the next slot and counts lateness and skips. processBlock
 * fills a scratch buffer for each input strip, processes it and sums it into mixBus. It then runs
 * the master strip and the limiter, hands the same finished block to every consumer in
 * Connections, and builds the headphone feed last. Strip settings, the tap choice and the counters
 * cross threads as atomics. The analyser tap is an AbstractFifo with one reader.
 */
#include "engine/Mixer.h"

#include "base/RealtimeScheduling.h"
#include "engine/BroadcastSession.h"
#include "engine/Devices.h"
#include "engine/LoudnessMeter.h"
#include "engine/ServiceRecording.h"
#include "engine/SongPlayer.h"
#include "engine/SoundCheck.h"

namespace
{
constexpr int mixerStackBytes = 1024 * 1024;
constexpr int mixerStopMs = 3000;
constexpr int schedulingWaitMs = 1000;
constexpr float limiterReportBelow = 0.989f; // reductions smaller than about 0.1 dB are not reported
constexpr float largestReductionDb = 100.0f;
// These are strip indices. The input loop runs from microphone to songs, so strip 1 is mixed as
// well.
constexpr int microphone = 0, songs = 2, toListeners = 3;
} // namespace

Mixer::Mixer (Connections connections, PacerClock* pacerClock, bool keepTheMix)
    : Thread ("Mixer", mixerStackBytes)
    , to (connections)
    , clock (pacerClock)
    , keepMix (keepTheMix)
{
}

Mixer::~Mixer()
{
    // The thread is stopped here, before the buffers it uses are destroyed.
    stop();
}

void Mixer::start()
{
    // start returns once run has set realtime, or after about 1000 sleeps of 1 ms. In the second
    // case realtimeGranted still reads -1.
    startThread (Priority::highest);
    // The thread asks for its scheduling first thing; the caller may then say how it went.
    for (int waited = 0; realtime.load() < 0 && waited < schedulingWaitMs; ++waited)
        juce::Thread::sleep (1);
}

void Mixer::stop()
{
    stopThread (mixerStopMs);
}

Strip& Mixer::strip (int index) noexcept
{
    // An index outside the range is clamped: -1 gives strip 0 and 9 gives strip 3.
    return strips[static_cast<size_t> (juce::jlimit (0, numStrips - 1, index))];
}

const Strip& Mixer::strip (int index) const noexcept
{
    return strips[static_cast<size_t> (juce::jlimit (0, numStrips - 1, index))];
}

int Mixer::readTap (float* destination, int maxSamples) noexcept
{
    // The read never asks for more than is ready. At the wrap it comes in two parts, and the
    // second part lands right after the first in destination. For example, with 1000 samples ready
    // from index 16000 of 16384, 384 samples are copied from 16000 and then 616 from 0.
    const auto scope = tapFifo.read (juce::jmin (maxSamples, tapFifo.getNumReady()));
    if (scope.blockSize1 > 0)
        juce::FloatVectorOperations::copy (destination, tapBuffer + scope.startIndex1, scope.blockSize1);
    if (scope.blockSize2 > 0)
        juce::FloatVectorOperations::copy (destination + scope.blockSize1, tapBuffer + scope.startIndex2,
                                           scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

bool Mixer::readMix (float* left, float* right, int numFrames) noexcept
{
    return keptMix.read (left, right, numFrames);
}

void Mixer::run()
{
    const RealtimeScheduling scheduling;
    // Storing realtime here ends the wait in start.
    realtime = scheduling.granted() ? 1 : 0; // the diagnostics thread says which
    // Without an injected clock, the mixer paces itself with its own system clock.
    BlockPacer pacer (clock != nullptr ? *clock : systemClock);
    pacer.start();

    while (! threadShouldExit())
    {
        processBlock();
        // Only blocks that arrive late are counted. raiseAtomic keeps the worst lateness seen
        // until takeWorstLateMs resets it.
        const auto outcome = pacer.waitForNextBlock();
        if (outcome.lateMs > 0)
        {
            ++lateBlocks;
            raiseAtomic (worstLateMs, outcome.lateMs);
        }
        if (outcome.skipped)
            ++skips;
    }
}

void Mixer::feedTap (int stripIndex, const float* left, const float* right) noexcept
{
    // Only the chosen strip feeds the tap, and only whole blocks that fit, so the reader never
    // sees part of a block. Each sample is the mono average: L 0.4 and R 0.2 give 0.3.
    if (tapStrip.load() != stripIndex || tapFifo.getFreeSpace() < blockFrames)
        return;
    const auto scope = tapFifo.write (blockFrames);
    for (int k = 0; k < scope.blockSize1; ++k)
        tapBuffer[scope.startIndex1 + k] = (left[k] + right[k]) * 0.5f;
    for (int k = 0; k < scope.blockSize2; ++k)
        tapBuffer[scope.startIndex2 + k] = (left[scope.blockSize1 + k] + right[scope.blockSize1 + k]) * 0.5f;
}

void Mixer::processBlock() noexcept
{
    // Mixer thread: no allocation, no waiting, no logging.
    const juce::ScopedNoDenormals noDenormals;
    // addFrom accumulates, so both buses must start each block empty.
    mixBus.clear();
    listenBus.clear();
    bool someoneListens = false;

    auto* left = channelBuffer.getWritePointer (0);
    auto* right = channelBuffer.getWritePointer (1);

    for (int s = microphone; s <= songs; ++s)
    {
        auto& st = strips[static_cast<size_t> (s)];
        // The buffer is cleared so that no samples from the previous strip remain where a source
        // leaves them untouched.
        channelBuffer.clear();

        if (s == songs)
            to.songs.fill (channelBuffer, blockFrames);
        else
        {
            to.devices.fillInput (s, channelBuffer, blockFrames);
            // Only device inputs get repairOneSided. SONGS comes from the song player.
            st.repairOneSided (left, right, blockFrames);
        }

        st.plugins.process (left, right);
        st.eq.process (left, right, blockFrames);

        // The tap sees the strip after its plugins and EQ but before its fader.
        feedTap (s, left, right);

        if (st.isListening())
        {
            someoneListens = true;
            const float rawGain = st.gain(); // LISTEN hears the fader, not the ramp or mute
            listenBus.addFrom (0, 0, left, blockFrames, rawGain);
            listenBus.addFrom (1, 0, right, blockFrames, rawGain);
        }

        // The fader is applied after the LISTEN copy, so LISTEN hears the pre-ramp signal.
        st.applyFader (left, right, blockFrames);
        st.meter (left, right, blockFrames);
        mixBus.addFrom (0, 0, left, blockFrames);
        mixBus.addFrom (1, 0, right, blockFrames);
    }

    auto& master = strips[toListeners];
    auto* mixLeft = mixBus.getWritePointer (0);
    auto* mixRight = mixBus.getWritePointer (1);
    master.plugins.process (mixLeft, mixRight);
    master.eq.process (mixLeft, mixRight, blockFrames);
    // The master tap comes before the master fader and the limiter.
    feedTap (toListeners, mixLeft, mixRight);
    master.applyFader (mixLeft, mixRight, blockFrames);

    // The limiter returns its smallest gain in this block. Below 0.989 it counts as acting, and
    // the reduction is capped at 100 dB: a gain of 0.5 reports 6.02 dB.
    const float smallestGain = limiter.process (mixLeft, mixRight, blockFrames);
    const bool limiterActed = smallestGain < limiterReportBelow;
    if (limiterActed)
        raiseAtomic (limiterMaxReductionDb, juce::jmin (largestReductionDb, -audio::gainToDb (smallestGain)));
    // Master metering comes after the limiter, so it shows what listeners get.
    master.meter (mixLeft, mixRight, blockFrames);

    // Every consumer below receives the same post-limiter block, in this order.
    to.soundCheck.capture (mixLeft, mixRight, blockFrames, limiterActed);
    to.broadcast.offer (mixLeft, mixRight, blockFrames);
    if (keepMix)
        keptMix.write (mixLeft, mixRight, blockFrames); // a reader that falls behind loses whole blocks
    to.recording.write (mixLeft, mixRight, blockFrames);
    to.loudness.offer (mixLeft, mixRight, blockFrames); // a copy into its ring; measured on its own thread

    // The headphones get the mix only when the sound check is not playing this block and the
    // headphone feed is not paused.
    if (! to.soundCheck.playBlock (blockFrames) && ! to.devices.headphoneFeedPaused())
    {
        // If any strip is on LISTEN, the LISTEN sum replaces the mix in the headphones.
        const float* phonesLeft = someoneListens ? listenBus.getReadPointer (0) : mixLeft;
        const float* phonesRight = someoneListens ? listenBus.getReadPointer (1) : mixRight;
        const bool deadAir = to.loudness.deadAir();
        // The beep restarts only on the block where dead air begins. beeping remembers the
        // previous block's state.
        if (deadAir)
        {
            // The operator hears the beep on top of the feed; the mix itself stays untouched.
            if (! beeping)
                beep.restart();
            // The feed is copied into phonesBus so that the beep never lands in listenBus or
            // mixBus.
            phonesBus.copyFrom (0, 0, phonesLeft, blockFrames);
            phonesBus.copyFrom (1, 0, phonesRight, blockFrames);
            beep.addTo (phonesBus.getWritePointer (0), phonesBus.getWritePointer (1), blockFrames);
            phonesLeft = phonesBus.getReadPointer (0);
            phonesRight = phonesBus.getReadPointer (1);
        }
        beeping = deadAir;
        to.devices.pushHeadphones (phonesLeft, phonesRight, blockFrames);
    }

    ++blocks;
}
