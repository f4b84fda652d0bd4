/*
 * Runs the engine on its real mixer thread and clock, with virtual devices that call back from
 * their own threads, and checks timing, catch-up after a stall, rate conversion, device-rate
 * measurement, headphone output, test-input looping and one-sided input repair. Each test builds
 * its engine through RealEngine or ManualRig, waits with sleeps or waitUntil polling, then reads
 * counters, meters, the status line or the kept mix. OffsetClock lets a test move the mixer's
 * sense of time forward without stalling any thread. The helpers below parse the status line,
 * collect the kept mix and estimate a tone's frequency.
 */
#include "EngineRig.h"
#include "engine/SystemPacerClock.h"

#include <gtest/gtest.h>

#include <thread>

// The engine on its real threads and clocks, with virtual devices that call back from their
// own threads. Bounds are generous: the machine may be busy.

namespace
{
// Builds an engine on the virtual audio system with diagnostics off and the mix kept; an optional
// clock replaces the system one.
class RealEngine
{
public:
    explicit RealEngine (PacerClock* clock = nullptr)
    {
        // The registry is cleared before the engine is made and again after it is gone, so devices
        // or delays added by one test do not reach the next.
        VirtualDeviceRegistry::instance().reset();
        chooseAudioSystem ("virtual");
        Engine::Options options;
        options.runDiagnostics = false;
        options.clock = clock;
        options.keepMix = true; // the tests listen to TO LISTENERS
        engine = std::make_unique<Engine> (options);
    }
    ~RealEngine()
    {
        // The engine is destroyed first, so its devices are closed before the registry they came
        // from is cleared.
        engine.reset();
        VirtualDeviceRegistry::instance().reset();
    }
    std::unique_ptr<Engine> engine;
};

/** The system clock plus an offset the test moves forward: to the mixer that is the same as
    its thread having been held for that long. */
class OffsetClock : public SystemPacerClock
{
public:
    // The offset is atomic because the test thread raises it while the mixer thread reads it.
    double nowMs() override { return SystemPacerClock::nowMs() + offsetMs.load(); }
    std::atomic<double> offsetMs{ 0.0 };
};

// Returns nothing, so callers check the condition again afterwards to learn whether it came true
// or the time ran out.
void waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);
}

/** The late blocks and the worst lateness the STATUS line reports since the last line. */
struct Lateness
{
    int blocks = 0, worstMs = 0;
};
// Each count is the integer after its label; a missing label gives 0. Calling this also starts a
// new reporting period, so a call can be made just to discard earlier counts.
Lateness latenessFromStatusLine (Engine& engine)
{
    const auto line = engine.statusLine();
    return { line.fromFirstOccurrenceOf ("late>20ms ", false, false).getIntValue(),
             line.fromFirstOccurrenceOf ("worst late ", false, false).getIntValue() };
}

/** Reads TO LISTENERS as the encoder would, for seconds of sound. */
std::vector<float> readMixFor (Engine& engine, double seconds)
{
    // right is scratch space for the right channel and is thrown away; only the left channel is
    // returned.
    std::vector<float> left, right (Engine::blockFrames);
    std::vector<float> block (Engine::blockFrames);
    // Whole blocks are appended, so the result can be up to one block longer than asked for.
    const auto wanted = static_cast<size_t> (seconds * Engine::sampleRate);
    while (left.size() < wanted)
    {
        if (engine.readMix (block.data(), right.data(), Engine::blockFrames))
            left.insert (left.end(), block.begin(), block.end());
        else
            juce::Thread::sleep (5);
    }
    return left;
}

// Between the first and last upward zero crossings lie crossings − 1 whole periods. For example,
// 11 crossings spanning 1090.9 samples at 48000 Hz give 10 × 48000 / 1090.9 = 440 Hz.
double toneFrequency (const std::vector<float>& samples, double rate)
{
    int upwardCrossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (upwardCrossings++ == 0)
                first = i;
            last = i;
        }
    return (upwardCrossings - 1) * rate / static_cast<double> (last - first);
}
} // namespace

// At a hundred blocks a second, 2 s should give about 200 blocks; ±30 allows for a busy machine.
TEST (EngineThreads, MixerMakesAHundredBlocksASecond)
{
    RealEngine real;
    const auto startBlocks = real.engine->blocksMade();
    juce::Thread::sleep (2000);
    const auto made = real.engine->blocksMade() - startBlocks;
    EXPECT_GT (made, 170);
    EXPECT_LT (made, 230);
    EXPECT_EQ (real.engine->timeSkips(), 0);
}

// Moving the clock 300 ms ahead looks to the mixer like a 300 ms stall, which it should make up
// with late blocks. A 600 ms jump is beyond that and should cause exactly one time skip.
TEST (EngineThreads, HeldFor300MsTheMixerCatchesUpAndFor600MsItSkipsOnce)
{
    OffsetClock clock;
    RealEngine real (&clock);
    auto& engine = *real.engine;
    juce::Thread::sleep (300);
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    const auto startBlocks = engine.blocksMade();
    // The result is discarded; this only resets the lateness counts before the jump.
    latenessFromStatusLine (engine); // from here on

    clock.offsetMs = clock.offsetMs + 300.0;
    juce::Thread::sleep (700);
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto late = latenessFromStatusLine (engine);
    EXPECT_GE (late.blocks, 20);
    EXPECT_GE (late.worstMs, 250);
    EXPECT_EQ (engine.timeSkips(), 0);
    // The blocks over the elapsed time plus the 300 ms jump, less slack. For example, 700 ms
    // elapsed needs more than (700 + 300) / 10 − 20 = 80 blocks.
    EXPECT_GT (static_cast<double> (engine.blocksMade() - startBlocks), (elapsedMs + 300.0) / 10.0 - 20.0)
        << "the late blocks were made, not given up";

    clock.offsetMs = clock.offsetMs + 600.0;
    waitUntil ([&] { return engine.timeSkips() > 0; }, 3000);
    // Waits past the first skip to show that no second skip follows.
    juce::Thread::sleep (300);
    EXPECT_EQ (engine.timeSkips(), 1);
}

// The test steps the engine itself through ManualRig. While setSource blocks on the 400 ms open
// delay of "Slow Mic", each block must carry only the sound board's 0.3.
TEST (EngineThreads, ReopeningOneInputSilencesOnlyThatInput)
{
    ManualRig rig;
    VirtualDeviceProfile slow;
    slow.name = "Slow Mic";
    slow.manual = true;
    VirtualDeviceRegistry::instance().add (slow);
    VirtualDeviceRegistry::instance().setOpenDelay ("Slow Mic", 400);

    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.2f, 0.2f));
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::constant (0.3f, 0.3f));
    rig.prime();
    rig.steps (5);
    // Both constant inputs are summed: 0.2 + 0.3 = 0.5.
    ASSERT_NEAR (rig.outLeft[0], 0.5f, 1e-4);

    std::atomic<bool> reopening{ true };
    std::thread message (
        [&]
        {
            rig.engine->setSource (Engine::microphone, "Slow Mic");
            reopening = false;
        });
    // Lets the other thread begin reopening before blocks are checked.
    juce::Thread::sleep (50);
    int blocksDuringReopen = 0;
    while (reopening)
    {
        rig.step();
        // Checked again after the step, because the reopen may finish during it; such a block is
        // neither counted nor checked.
        if (reopening)
        {
            ++blocksDuringReopen;
            for (const float s : rig.outLeft)
                ASSERT_NEAR (s, 0.3f, 1e-4) << "SOUND BOARD goes on, MICROPHONE is silent";
        }
        juce::Thread::sleep (5);
    }
    // The thread's lambda refers to rig, so it is joined before rig goes out of scope.
    message.join();
    EXPECT_GE (blocksDuringReopen, 5);
}

TEST (EngineThreads, Input44100GivesContinuous48000Sound)
{
    RealEngine real;
    auto& engine = *real.engine;
    ASSERT_EQ (engine.setSource (Engine::soundBoard, "Virtual Tone 44100 Hz"), "");
    waitUntil ([&] { return engine.strip (Engine::soundBoard).meterLeft() > 0.2f; }, 5000);

    // A busy machine may hold a thread long enough to empty the FIFO now and then; the sound is
    // judged over a stretch in which no dropout happened.
    std::vector<float> sound;
    // Up to three 4-second reads; if every read had a dropout, the last one is judged anyway.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const int dropoutsBefore = engine.input (Engine::soundBoard).dropouts.load();
        // Discards mix kept while waiting for the meter, so the read covers fresh sound.
        engine.dropKeptMix();
        sound = readMixFor (engine, 4.0);
        if (engine.input (Engine::soundBoard).dropouts.load() == dropoutsBefore)
            break;
    }

    float biggestStep = 0.0f;
    for (size_t i = 1; i < sound.size(); ++i)
        biggestStep = std::max (biggestStep, std::abs (sound[i] - sound[i - 1]));
    // A 440 Hz sine of 0.25 moves at most 0.0144 per 48 kHz frame; a gap or a repeat jumps.
    EXPECT_LT (biggestStep, 0.016f);
    EXPECT_GT (peakOf (sound), 0.24f);
    EXPECT_NEAR (toneFrequency (sound, Engine::sampleRate), 440.0, 440.0 * 0.003);
    // The nominal 44100 Hz is used as it is, with no rate correction.
    EXPECT_EQ (engine.input (Engine::soundBoard).rateUsedForStatus.load(), 44100.0);
}

// 47000 Hz is about 2.1% below the nominal 48000 Hz and should be measured and corrected. 47900 Hz
// is about 0.21% below and should be left at 48000 Hz.
TEST (EngineThreads, DeviceTwoPercentSlowIsMeasuredAndOneFifthPercentIsNot)
{
    RealEngine real;
    auto& engine = *real.engine;
    ASSERT_EQ (engine.setSource (Engine::microphone, "Virtual Tone 48000 Hz (really 47000)"), "");
    ASSERT_EQ (engine.setSource (Engine::soundBoard, "Virtual Tone 48000 Hz (really 47900)"), "");
    auto& mic = engine.input (Engine::microphone);
    auto& board = engine.input (Engine::soundBoard);
    waitUntil ([&] { return mic.rateCorrected.load(); }, 15000);
    juce::Thread::sleep (500);

    EXPECT_TRUE (mic.rateCorrected.load());
    EXPECT_NEAR (mic.rateUsedForStatus.load(), 47000.0, 47000.0 * 0.004);
    EXPECT_FALSE (board.rateCorrected.load());
    EXPECT_EQ (board.rateUsedForStatus.load(), 48000.0);

    const auto line = engine.statusLine();
    EXPECT_TRUE (line.contains (" (CORRECTED: device rate was wrong), dropouts ")) << line;
    EXPECT_TRUE (line.contains ("| BOARD in ")) << line;
    // Only the BOARD section, up to the next "|", is searched.
    EXPECT_TRUE (line.fromFirstOccurrenceOf ("| BOARD in ", false, false)
                     .upToFirstOccurrenceOf ("|", false, false)
                     .contains (", rate used 48000, dropouts "))
        << line;
}

// The headphones record to a WAV file for 3 s; choosing no headphones closes that output before
// the file is read.
TEST (EngineThreads, HeadphonesAt44100PlayTheMixContinuously)
{
    TempFolder folder;
    RealEngine real;
    auto& engine = *real.engine;
    const auto file = folder / "phones.wav";
    VirtualDeviceRegistry::instance().recordOutputTo ("Virtual Headphones 44100 Hz", file);
    ASSERT_EQ (engine.setSource (Engine::microphone, "Virtual Mono Tone"), "");
    ASSERT_EQ (engine.setHeadphones ("Virtual Headphones 44100 Hz"), "");
    juce::Thread::sleep (3000);
    engine.setHeadphones ("");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    juce::AudioBuffer<float> played (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&played, 0, played.getNumSamples(), 0, true, true);

    // From the first sound on: a continuous 440 Hz tone on both sides.
    int start = 0;
    // Skips leading silence up to the first left sample of magnitude 0.1 or more, then 1000 more
    // frames, so start-up is not judged.
    while (start < played.getNumSamples() && std::abs (played.getSample (0, start)) < 0.1f)
        ++start;
    const int length = played.getNumSamples() - start - 1000;
    // At least one second of tone must remain.
    ASSERT_GT (length, 44100);
    std::vector<float> left (played.getReadPointer (0, start + 1000), played.getReadPointer (0, start + 1000) + length);
    float biggestStep = 0.0f;
    for (size_t i = 1; i < left.size(); ++i)
        biggestStep = std::max (biggestStep, std::abs (left[i] - left[i - 1]));
    EXPECT_LT (biggestStep, 0.0165f); // 0.25 × 2π × 440 / 44100 = 0.0157
    EXPECT_NEAR (toneFrequency (left, 44100.0), 440.0, 440.0 * 0.003);
    // Equal left and right magnitudes show the mono tone reaches both sides.
    EXPECT_EQ (played.getMagnitude (1, start + 1000, length), played.getMagnitude (0, start + 1000, length));
    EXPECT_EQ (engine.headphones().dropouts.load(), 0);
}

namespace
{
/** Writes a mono WAV file of a constant level. */
juce::File constantWav (const juce::File& file, double rate, float level, int frames)
{
    // Writes a mono 24-bit file; the writer writes the file out when it is destroyed at the end of
    // this function.
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, level);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}
} // namespace

TEST (EngineThreads, TestInputPlaysItsFileInALoopInsteadOfTheDevice)
{
    TempFolder folder;
    ManualRig rig;
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::constant (0.7f, 0.7f));
    // A tenth of a second at 44100 Hz: the transport converts the rate and the file loops.
    rig.engine->setTestInput (constantWav (folder / "level.wav", 44100.0, 0.25f, 4410), Engine::soundBoard);
    rig.engine->setTestInput (folder / "missing.wav", Engine::microphone); // changes nothing
    rig.prime();
    juce::Thread::sleep (300); // the read-ahead on "SongRead"
    rig.steps (3);
    // 60 blocks at about 10 ms each is longer than the 0.1 s file, so the file loops several
    // times. The level must stay 0.25 throughout, and the board device's 0.7 must never be heard.
    for (int block = 0; block < 60; ++block)
    {
        rig.step();
        for (const float s : rig.outLeft)
            ASSERT_NEAR (s, 0.25f, 1e-3) << "block " << block;
        juce::Thread::sleep (10);
    }
}

TEST (EngineThreads, VirtualFileInputPlaysTheFileAtItsOwnRate)
{
    TempFolder folder;
    RealEngine real;
    // One second of level 0.5 at 44100 Hz, opened through the registry's file prefix as a device
    // of its own.
    const auto file = constantWav (folder / "board.wav", 44100.0, 0.5f, 44100);
    const auto name = juce::String (VirtualDeviceRegistry::filePrefix) + file.getFullPathName();
    ASSERT_EQ (real.engine->setSource (Engine::soundBoard, name), "");
    EXPECT_EQ (real.engine->sourceStatus (Engine::soundBoard),
               "\"" + name +
                   "\" opened at 44100 Hz, buffer 480 samples, 32-bit, using 1 of 1 input channels (Mono), input "
                   "latency 480 samples");
    // The mono file shows on both meters, so the test waits for the right one.
    waitUntil ([&] { return real.engine->strip (Engine::soundBoard).meterRight() > 0.45f; }, 5000);
    juce::Thread::sleep (300); // the meter settles after the resampler's start from silence
    EXPECT_NEAR (real.engine->strip (Engine::soundBoard).meterLeft(), 0.5f, 0.01f);
    EXPECT_NEAR (real.engine->strip (Engine::soundBoard).meterRight(), 0.5f, 0.01f);
}

// Right stays silent 1.5 s after left starts, because repair needs more than 400 one-sided blocks,
// over 4 s at a hundred blocks a second. After that, right should match left.
TEST (EngineThreads, LeftOnlyDeviceIsHeardOnBothSidesAfterAboutFourSeconds)
{
    RealEngine real;
    auto& mic = real.engine->strip (Engine::microphone);
    ASSERT_EQ (real.engine->setSource (Engine::microphone, "Virtual Left-Only Tone"), "");
    waitUntil ([&] { return mic.meterLeft() > 0.2f; }, 5000);
    juce::Thread::sleep (1500);
    EXPECT_GT (mic.meterLeft(), 0.2f);
    EXPECT_EQ (mic.meterRight(), 0.0f) << "repaired only after more than 400 one-sided blocks";

    waitUntil ([&] { return mic.meterRight() > 0.2f; }, 8000);
    EXPECT_NEAR (mic.meterRight(), mic.meterLeft(), 0.01f);
}
