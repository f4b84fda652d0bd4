/*
 * Runs the whole mixer path block by block through the rig: open attaches a manual input device to
 * a strip, prime readies it, and each step makes one block. TO LISTENERS is then read from
 * rig.outLeft and rig.outRight, and the headphones from pullPhones. Strip settings such as gain,
 * mute, listen, EQ and the tap strip are changed on the engine between steps. Most tests first
 * step past the input resampler's start, so the levels they assert on are settled constants or
 * sines.
 */
#include "EngineRig.h"
#include "engine/SafetyLimiter.h"

#include <gtest/gtest.h>

// The mixer's whole path, block by block: manual devices feed the inputs, the test makes each
// block, TO LISTENERS comes out of the engine's kept mix and the headphones out of a manual output.

TEST (Mixer, GainChangeIsAStraightRampOverTheNextBlock)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.5f, 0.5f));
    rig.prime();
    rig.steps (3); // past the resampler's start
    // After start-up, a 0.5 constant passes at unity gain unchanged.
    EXPECT_NEAR (rig.outLeft[0], 0.5f, 1e-5);

    // A gain change does not jump: it is spread over the next block made.
    rig.engine->strip (Engine::microphone).setGain (0.5f);
    rig.step();
    for (int k = 1; k <= Engine::blockFrames; ++k)
    {
        // The ramp reaches the new gain on the last frame. At k equal to blockFrames this gives
        // 0.5 × 0.5 = 0.25, and at k = 1 it is only just below 0.5.
        const double expected = 0.5 * (1.0 - 0.5 * k / Engine::blockFrames);
        ASSERT_NEAR (rig.outLeft[static_cast<size_t> (k - 1)], expected, 1e-5) << "frame " << k;
        ASSERT_NEAR (rig.outRight[static_cast<size_t> (k - 1)], expected, 1e-5) << "frame " << k;
    }
    // The block after the ramp is flat at the new gain.
    rig.step();
    for (const float s : rig.outLeft)
        ASSERT_NEAR (s, 0.25f, 1e-5);
}

TEST (Mixer, FullScaleSineIsLimitedToTheCeilingAndTheReductionIsTakenOnce)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (1.0f, 1000.0));
    rig.prime();
    rig.steps (3);
    // Clears the reduction gathered during start-up, so the later reading covers only these 100
    // blocks.
    rig.engine->takeLimiterReductionDb();

    float loudest = 0.0f;
    for (int block = 0; block < 100; ++block)
    {
        rig.step();
        loudest = std::max ({ loudest, peakOf (rig.outLeft), peakOf (rig.outRight) });
        // Checked on every block, not just at the end, so a single overshooting block fails the
        // test.
        ASSERT_LE (rig.engine->strip (Engine::toListeners).meterLeft(), SafetyLimiter::ceiling + 1e-6f);
    }
    EXPECT_LE (loudest, SafetyLimiter::ceiling + 1e-6f);
    // The limiter holds the peak close to its ceiling instead of pulling the whole signal far
    // down.
    EXPECT_GT (loudest, 0.885f);
    // A full-scale sine needs about 1 dB of reduction to fit under the ceiling.
    EXPECT_NEAR (rig.engine->takeLimiterReductionDb(), 1.0f, 0.1f);

    rig.setSignal (Engine::microphone, ManualRig::constant (0.0f, 0.0f));
    rig.steps (150); // the FIFO's sound passes and the limiter recovers
    // Takes whatever reduction the recovery itself left, so the next take sees only the single
    // block that follows.
    rig.engine->takeLimiterReductionDb();
    rig.step();
    // Zero shows that each take returns only what happened since the previous take.
    EXPECT_EQ (rig.engine->takeLimiterReductionDb(), 0.0f);
}

struct ListenCase
{
    const char* name;
    bool micListen, boardListen, boardMute;
    // These are the constant levels expected on the headphones and on TO LISTENERS.
    float phones, listeners;
};

class Listen : public ::testing::TestWithParam<ListenCase>
{
};

TEST_P (Listen, HeadphonesHearTheListenedStripsAndListenersHearTheMix)
{
    // Listeners hear 0.2 from the mic plus 0.3 × 0.5 = 0.15 from the board, which is 0.35, or 0.2
    // when the board is muted. The headphones hear the listened strips, or the whole mix when none
    // is listened to. A muted but listened board still reaches the headphones at 0.15.
    const auto c = GetParam();
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.2f, 0.2f));
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::constant (0.3f, 0.3f));
    ASSERT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
    auto& board = rig.engine->strip (Engine::soundBoard);
    board.setGain (0.5f);
    board.setMute (c.boardMute);
    board.setListen (c.boardListen);
    rig.engine->strip (Engine::microphone).setListen (c.micListen);

    rig.prime();
    // Twelve blocks let every strip settle on its constant.
    rig.steps (12);
    for (const float s : rig.outLeft)
        ASSERT_NEAR (s, c.listeners, 1e-4);

    std::vector<float> left, right;
    rig.pullPhones (3 * Engine::blockFrames, left, right);
    // The first block pulled is skipped; only the blocks after it must be steady.
    for (size_t i = Engine::blockFrames; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], c.phones, 1e-4) << i;
        ASSERT_NEAR (right[i], c.phones, 1e-4) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Listen,
                          ::testing::Values (ListenCase{ "nobody", false, false, false, 0.35f, 0.35f },
                                             ListenCase{ "boardMutedAndListened", false, true, true, 0.15f, 0.2f },
                                             ListenCase{ "micOnly", true, false, false, 0.2f, 0.35f },
                                             ListenCase{ "twoSummed", true, true, false, 0.35f, 0.35f }),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST (Mixer, MonoDeviceIsHeardOnBothSides)
{
    ManualRig rig;
    rig.open (Engine::soundBoard, ManualRig::mono, ManualRig::sine (0.25f, 440.0));
    rig.prime();
    rig.steps (5);
    EXPECT_GT (peakOf (rig.outLeft), 0.2f);
    // Exact equality: a mono input is copied to both sides, not just made similar.
    EXPECT_EQ (rig.outLeft, rig.outRight);
}

TEST (Mixer, AnalyserTapCarriesTheChosenStripInMono)
{
    ManualRig rig;
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::constant (0.3f, 0.1f));
    rig.prime();
    rig.steps (3);
    std::vector<float> tap (20000);
    rig.engine->readTap (tap.data(), static_cast<int> (tap.size())); // empty: no strip chosen
    rig.engine->setTapStrip (Engine::soundBoard);
    rig.steps (2);
    // Only the two blocks made after choosing the strip are in the tap, because the earlier read
    // left it empty.
    ASSERT_EQ (rig.engine->readTap (tap.data(), static_cast<int> (tap.size())), 2 * Engine::blockFrames);
    for (int i = 0; i < 2 * Engine::blockFrames; ++i)
        ASSERT_NEAR (tap[static_cast<size_t> (i)], 0.2f, 1e-5);

    // Choosing -1 clears the choice, so blocks made afterwards add nothing to the tap.
    rig.engine->setTapStrip (-1);
    rig.step();
    EXPECT_EQ (rig.engine->readTap (tap.data(), static_cast<int> (tap.size())), 0);
}

TEST (Mixer, WithoutAnyDeviceListenersGetSilenceAndTheWindowReportsMinus100)
{
    ManualRig rig;
    // One full meter window of blocks, so the 10-second average covers only silent blocks and
    // reads the floor.
    for (int block = 0; block < Strip::windowFrames / Engine::blockFrames; ++block)
    {
        rig.step();
        ASSERT_EQ (peakOf (rig.outLeft) + peakOf (rig.outRight), 0.0f);
    }
    const auto& out = rig.engine->strip (Engine::toListeners);
    EXPECT_EQ (out.meterLeft(), 0.0f);
    EXPECT_EQ (out.averageDb10s(), Strip::floorDb);
}

TEST (Mixer, EqCommandsReachTheStripsAndFaultsAreReported)
{
    ManualRig rig;
    EXPECT_EQ (rig.engine->applyEqCommands ("mic:lowcut=100;out:eq=off"), "");
    // The command set the low-cut flag on the microphone strip.
    EXPECT_TRUE (rig.engine->strip (Engine::microphone).eq.lowCut.load());
    // An unknown channel name is rejected with a message, not ignored.
    EXPECT_TRUE (rig.engine->applyEqCommands ("drums:lowcut=100").startsWith ("Did not understand the channel in"));

    // A low cut at 300 Hz takes most of a 50 Hz hum out of MICROPHONE.
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (0.5f, 50.0));
    ASSERT_EQ (rig.engine->applyEqCommands ("mic:lowcut=300"), "");
    rig.prime();
    rig.steps (100);
    // After 100 blocks, a 0.5 sine at 50 Hz peaks below 0.05 once it passes a 300 Hz low cut.
    EXPECT_LT (peakOf (rig.outLeft), 0.05f);
}
