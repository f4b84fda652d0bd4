// The sound check, block by block: a manual microphone feeds the mix, the test makes each block
// and pulls what the manual output device plays.
#include "EngineRig.h"

#include <gtest/gtest.h>

namespace
{
// The take's length in whole mixer blocks; the tests step through exactly this many blocks to fill
// it or play it back.
constexpr int captureBlocks = SoundCheck::frames / Engine::blockFrames; // 1200

/** A rig whose computer has the manual output as its default output. */
struct SoundCheckRig : ManualRig
{
    // Making the manual phones the default output is what playSoundCheck falls back to when no
    // headphones are chosen.
    SoundCheckRig() { VirtualDeviceRegistry::instance().setDefaultOutput (phones); }

    /** Makes blocks and pulls as much from the output, returning the loudest sample pulled
        in the last `measuredBlocks` of them. */
    float stepAndListen (int count, int measuredBlocks)
    {
        float loudest = 0.0f;
        for (int b = 0; b < count; ++b)
        {
            step();
            pullPhones (Engine::blockFrames, left, right);
            if (b >= count - measuredBlocks)
                loudest = std::max ({ loudest, peakOf (left), peakOf (right) });
        }
        return loudest;
    }

    /** A complete take of the microphone's sound. */
    void capture()
    {
        // After startSoundCheck, exactly captureBlocks steps complete the take, as
        // StatesFollowTheTable checks block by block.
        engine->startSoundCheck();
        steps (captureBlocks);
    }

    std::vector<float> left, right;
};
} // namespace

TEST (SoundCheck, StatesFollowTheTable)
{
    LogCapture log;
    SoundCheckRig rig;
    auto& engine = *rig.engine;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.2f, 0.2f));
    ASSERT_EQ (engine.setHeadphones (ManualRig::phones), "");
    rig.prime();

    juce::String device = "unchanged";
    // Asking to play before any take is refused, and the device argument is left untouched.
    EXPECT_EQ (engine.playSoundCheck (device), "Nothing has been recorded yet.");
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);

    engine.startSoundCheck();
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::capturing);
    EXPECT_EQ (log.count ("Sound check: recording 12 seconds of the final mix"), 1);
    // One block short of the take: still capturing, progress is (n - 1) / n, and playing is still
    // refused.
    rig.steps (captureBlocks - 1);
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::capturing);
    EXPECT_EQ (engine.playSoundCheck (device), "Nothing has been recorded yet.");
    EXPECT_EQ (device, "unchanged");
    EXPECT_NEAR (engine.soundCheckProgress(), (captureBlocks - 1) / static_cast<double> (captureBlocks), 1e-9);
    rig.step();
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::captured);
    EXPECT_EQ (engine.soundCheckProgress(), 1.0);
    // Further blocks after the take must not move its end past SoundCheck::frames.
    rig.steps (3);
    EXPECT_EQ (engine.soundCheck().position(), SoundCheck::frames) << "the take ends at 12 seconds";

    // Each pass plays the whole take. State turns from playing to played only on its last block,
    // and a played take can be started again.
    for (int take = 0; take < 2; ++take) // played, then played again
    {
        EXPECT_EQ (engine.playSoundCheck (device), "");
        EXPECT_EQ (device, ManualRig::phones);
        EXPECT_EQ (engine.soundCheck().state(), SoundCheck::playing);
        EXPECT_EQ (engine.soundCheckProgress(), 0.0);
        rig.stepAndListen (captureBlocks - 1, 0);
        EXPECT_EQ (engine.soundCheck().state(), SoundCheck::playing);
        rig.stepAndListen (1, 0);
        EXPECT_EQ (engine.soundCheck().state(), SoundCheck::played);
    }

    // Ending returns to idle, and headphones the operator chose with setHeadphones stay open to
    // carry the live mix.
    engine.endSoundCheck();
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);
    EXPECT_TRUE (engine.headphones().active.load()) << "the operator's headphones stay open";
    EXPECT_GT (rig.stepAndListen (20, 5), 0.15f) << "and hear the mix again";
}

TEST (SoundCheck, TheLogGivesTheLoudestMomentAndWhetherTheLimiterActed)
{
    // In each case a full-scale sine drives the limiter, while 0.5 gives 20 × log10(0.5) ≈ -6.0
    // dBFS. With level 0 no microphone is opened and the floor is reported.
    const struct
    {
        const char* name;
        float level; // a sine on the microphone; 0: nothing at all
        const char* logged;
    } cases[] = {
        { "limited", 1.0f,
          "Sound check: playing back on Test Phones (loudest moment -1.0 dBFS, the safety limiter worked)" },
        { "moderate", 0.5f, "Sound check: playing back on Test Phones (loudest moment -6.0 dBFS)" },
        { "silent", 0.0f, "Sound check: playing back on Test Phones (loudest moment -100.0 dBFS)" },
    };
    for (const auto& c : cases)
    {
        // A fresh log and rig for every case, so log counts and limiter state do not carry over
        // between cases.
        LogCapture log;
        SoundCheckRig rig;
        auto& engine = *rig.engine;
        if (c.level > 0.0f)
            rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (c.level, 997.0));
        ASSERT_EQ (engine.setHeadphones (ManualRig::phones), "");
        rig.prime();
        rig.capture();

        juce::String device;
        ASSERT_EQ (engine.playSoundCheck (device), "") << c.name;
        EXPECT_EQ (log.count (c.logged), 1) << c.name << "\n" << log.text();
        EXPECT_EQ (engine.soundCheck().limiterActed(), c.level >= 1.0f) << c.name;
    }
}

TEST (SoundCheck, WithoutHeadphonesItPlaysOnTheDefaultOutputThenKeepsItSilentUntilTheEnd)
{
    SoundCheckRig rig;
    auto& engine = *rig.engine;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.2f, 0.2f));
    rig.prime();
    rig.capture();
    // The live signal changes after the take, so a 0.2 peak on playback proves the take, not the
    // current mix, is heard.
    rig.setSignal (Engine::microphone, ManualRig::constant (0.6f, 0.6f)); // the mix moves on

    juce::String device;
    ASSERT_EQ (engine.playSoundCheck (device), "");
    EXPECT_EQ (device, ManualRig::phones);
    EXPECT_EQ (engine.headphonesName(), "") << "no headphones were picked by the operator";
    EXPECT_NEAR (rig.stepAndListen (captureBlocks, 1000), 0.2f, 0.01f) << "the take, not the mix of now";
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::played);

    // The last 90 of these 100 blocks must be fully silent after playback.
    EXPECT_EQ (rig.stepAndListen (100, 90), 0.0f) << "after the take the output stays silent";

    // With no headphones picked, ending closes the output the sound check opened and leaves
    // nothing in the settings.
    engine.endSoundCheck();
    EXPECT_FALSE (engine.headphones().active.load()) << "the output the sound check opened is closed";
    EXPECT_EQ (engine.headphones().deviceName(), "");
    EXPECT_FALSE (engine.headphoneFeedPaused());
    EXPECT_EQ (engine.saveSettings()["headphones"].toString(), "");
}

TEST (SoundCheck, PickingHeadphonesTakesTheOutputOver)
{
    SoundCheckRig rig;
    auto& engine = *rig.engine;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.3f, 0.3f));
    rig.prime();
    rig.capture();
    juce::String device;
    ASSERT_EQ (engine.playSoundCheck (device), "");

    // Picking headphones during playback takes the same output over and unpauses the feed. After
    // the end it keeps carrying the live 0.3 mix.
    ASSERT_EQ (engine.setHeadphones (ManualRig::phones), "");
    EXPECT_FALSE (engine.headphoneFeedPaused());
    engine.endSoundCheck();
    EXPECT_TRUE (engine.headphones().active.load()) << "the operator's headphones stay open";
    EXPECT_NEAR (rig.stepAndListen (30, 5), 0.3f, 0.01f);
}

TEST (SoundCheck, AComputerWithoutOutputsSaysSo)
{
    SoundCheckRig rig;
    auto& engine = *rig.engine;
    rig.prime();
    rig.capture();
    auto& registry = VirtualDeviceRegistry::instance();
    // Every device listed by deviceNames (false) is marked vanished, leaving no output to pick.
    for (const auto& name : registry.deviceNames (false))
        registry.setVanished (name, true);

    juce::String device;
    EXPECT_EQ (engine.playSoundCheck (device), "This computer has no sound output to play it on.");
    // A refused playback keeps the take in the captured state and does not pause the headphone
    // feed.
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::captured);
    EXPECT_FALSE (engine.headphoneFeedPaused());

    // An output that refuses to open gives its own error, and nothing changes either.
    registry.setVanished (ManualRig::phones, false);
    // The phones are back but fail to open. The error names the device and has a sentence after
    // it, and again no state changes.
    registry.setOpenError (ManualRig::phones, "Device busy");
    const auto error = engine.playSoundCheck (device);
    EXPECT_TRUE (error.startsWith ("Could not open Test Phones. ")) << error;
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::captured);
    EXPECT_FALSE (engine.headphoneFeedPaused());
}
