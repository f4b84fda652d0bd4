/*
 * Checks the messages the engine writes when devices open, fail or go missing, the shape of its
 * status line, and the watchdog that restarts an input which stops delivering. Each test builds a
 * ManualRig, whose manual virtual devices send sound only when the test delivers it, and a
 * LogCapture whose count() reports how many logged lines contain a given text. Status lines are
 * matched with std::regex against patterns built from stripSection. The watchdog tests call
 * checkInputs with explicit millisecond times taken from lastCallbackMs. They then run the JUCE
 * message loop for 50 ms, because the reopen happens there and not inside checkInputs.
 */
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// regex_match must match the whole line and not a part of it, so a pattern has to account for
// every character, up to the end of the line.
bool fullMatch (const juce::String& text, const std::string& pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

// Builds the pattern for one meter section, " | LABEL peak X avg Y dBFS". Each level is either
// "silent" or a number with exactly one decimal, such as "-6.0", and the " CLIPPED n blocks"
// suffix is optional.
std::string stripSection (const char* label)
{
    const std::string level = R"((silent|-?[0-9]+\.[0-9]))";
    return std::string (R"( \| )") + label + " peak " + level + " avg " + level + R"( dBFS( CLIPPED [0-9]+ blocks)?)";
}

// The four meter sections, in the order the status line must print them: MIC, BOARD, SONGS, OUT.
const std::string stripSections =
    stripSection ("MIC") + stripSection ("BOARD") + stripSection ("SONGS") + stripSection ("OUT");
} // namespace

TEST (DeviceMessages, OpenReportStatusAndLogLines)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;

    // Before anything is opened, an input's status reads "none".
    EXPECT_EQ (engine.sourceStatus (Engine::microphone), "none");
    // A successful open returns an empty string; any other return is the error text.
    ASSERT_EQ (engine.setSource (Engine::microphone, ManualRig::mono), "");
    const auto report = "\"Test Mono\" opened at 48000 Hz, buffer 480 samples, 32-bit, using 1 of 1 input channels "
                        "(Mono), input latency 480 samples";
    // The status is the full open report. A one-channel device reports "1 of 1 input channels
    // (Mono)".
    EXPECT_EQ (engine.sourceStatus (Engine::microphone), report);
    EXPECT_EQ (engine.sourceName (Engine::microphone), ManualRig::mono);
    // The log line is the same report, prefixed with the input's name in capitals, and it is
    // written once.
    EXPECT_EQ (log.count (juce::String ("MICROPHONE source: ") + report), 1);

    // An unknown name fails at lookup; the status repeats the error after "FAILED: ", and so does
    // the log line.
    EXPECT_EQ (engine.setSource (Engine::soundBoard, "No Such Device"), "Could not find No Such Device.");
    EXPECT_EQ (engine.sourceStatus (Engine::soundBoard), "FAILED: Could not find No Such Device.");
    EXPECT_EQ (log.count ("SOUND BOARD source FAILED: Could not find No Such Device."), 1);

    // setOpenError makes a device that exists refuse to open. The returned text joins "Could not
    // open <name>." with the device's own error, and the input stays inactive.
    VirtualDeviceRegistry::instance().setOpenError (ManualRig::board, "The device is busy.");
    EXPECT_EQ (engine.setSource (Engine::soundBoard, ManualRig::board),
               "Could not open Test Board. The device is busy.");
    EXPECT_FALSE (engine.input (Engine::soundBoard).active.load());

    // An empty name closes the input: the status goes back to "none", and that is logged.
    EXPECT_EQ (engine.setSource (Engine::microphone, ""), "");
    EXPECT_EQ (engine.sourceStatus (Engine::microphone), "none");
    EXPECT_EQ (log.count ("MICROPHONE source: none"), 1);
    // Index 7 is beyond the inputs. setSource still returns "" and sourceName gives "" for it.
    EXPECT_EQ (engine.setSource (7, ManualRig::mic), "");
    EXPECT_EQ (engine.sourceName (7), "");
}

TEST (DeviceMessages, SameDeviceOnBothInputsLogsTheNote)
{
    LogCapture log;
    ManualRig rig;
    const juce::String note = "NOTE: MICROPHONE and SOUND BOARD are both set to the same device, so it is mixed in "
                              "twice (about 6 dB louder).";
    rig.engine->setSource (Engine::microphone, ManualRig::mic);
    EXPECT_EQ (log.count (note), 0);
    // The note is logged only by the open that makes the two inputs equal, not by the first open.
    rig.engine->setSource (Engine::soundBoard, ManualRig::mic);
    EXPECT_EQ (log.count (note), 1);
    EXPECT_TRUE (rig.engine->input (Engine::microphone).active.load());
    EXPECT_TRUE (rig.engine->input (Engine::soundBoard).active.load()) << "both open the same endpoint";
}

TEST (DeviceMessages, HeadphonesNoneAndFailed)
{
    LogCapture log;
    ManualRig rig;
    // Headphones follow the same rules: "" on success, and a log line with the device name.
    EXPECT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
    EXPECT_EQ (rig.engine->headphonesName(), ManualRig::phones);
    EXPECT_EQ (log.count ("Headphones output: Test Phones"), 1);

    // An empty name closes the headphones and logs "none".
    EXPECT_EQ (rig.engine->setHeadphones (""), "");
    EXPECT_FALSE (rig.engine->headphones().active.load());
    EXPECT_EQ (log.count ("Headphones output: none"), 1);

    // A failed lookup leaves no headphones name, but the log line carries the requested name
    // before FAILED.
    EXPECT_EQ (rig.engine->setHeadphones ("Gone"), "Could not find Gone.");
    EXPECT_EQ (rig.engine->headphonesName(), "");
    EXPECT_EQ (log.count ("Headphones output: Gone FAILED: Could not find Gone."), 1);
}

TEST (StatusLine, ShapeWithNoDeviceOpen)
{
    ManualRig rig;
    rig.steps (5);
    const auto line = rig.engine->statusLine();
    // With nothing open, no per-device section such as "MIC in" appears between the mixer counters
    // and the meters, and every meter reads silent.
    EXPECT_TRUE (fullMatch (line, R"(STATUS mixer [0-9]+\.[0-9] blocks/s \(want 100\), late>20ms 0, worst late 0 ms, )"
                                  R"(time skips 0)" +
                                      stripSections))
        << line;
    EXPECT_TRUE (line.contains ("| MIC peak silent avg silent dBFS | BOARD peak silent"));
}

TEST (StatusLine, DeviceSectionsWindowFiguresAndClippedBlocks)
{
    ManualRig rig;
    // Three clipped blocks at the start of the window (the first frames reach the mix first),
    // then a steady half-scale level.
    constexpr int clippedFrames = 3 * Engine::blockFrames - 40;
    // The level 0.5 is what gives the "avg -6.0" expected below, since 20·log10(0.5) ≈ -6.02 dBFS.
    rig.open (Engine::microphone, ManualRig::mic,
              [] (juce::int64 frame, float& l, float& r) { l = r = frame < clippedFrames ? 0.99f : 0.5f; });
    ASSERT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
    // One reported device error shows as "device errors 1" in the MIC section.
    VirtualDeviceRegistry::instance().reportError (ManualRig::mic);
    rig.prime();
    // After priming, the rig steps through one whole meter window, so the window figures cover the
    // whole signal.
    rig.steps (Strip::windowFrames / Engine::blockFrames);

    const auto line = rig.engine->statusLine();
    // A MIC device section appears once a device is open, and a PHONES section once headphones are
    // open. The test never pulls from the phones device, so its overflow count is left open.
    EXPECT_TRUE (fullMatch (line, R"(STATUS mixer [0-9]+\.[0-9] blocks/s \(want 100\), late>20ms 0, worst late 0 ms, )"
                                  R"(time skips 0 \| MIC in [0-9]+/s, rate used 48000, dropouts 0, catch-ups 0, )"
                                  R"(overflows 0, longest gap [0-9]+ ms, device glitches 0, device errors 1)" +
                                      stripSections + R"( \| PHONES dropouts 0, catch-ups 0, overflows [0-9]+)"))
        << line;
    // The resampler rings a little at the steps of this signal: the peak is near 0 dBFS.
    EXPECT_TRUE (fullMatch (line, R"(.*\| MIC peak (-0\.1|0\.0) avg -6\.0 dBFS CLIPPED 3 blocks \| BOARD .*)")) << line;
    EXPECT_TRUE (line.contains ("| BOARD peak silent avg silent dBFS |")) << line;
    EXPECT_TRUE (line.contains ("| OUT peak -1.0 avg -6.0 dBFS | PHONES")) << line;
    // The accessor agrees with the "CLIPPED 3 blocks" printed in the line.
    EXPECT_EQ (rig.engine->strip (Engine::microphone).clippedBlocks10s(), 3);
}

TEST (Watchdog, RestartsASilentInputAfterThreeSecondsAndNotAgainWithinTen)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;
    ASSERT_EQ (engine.setSource (Engine::microphone, ManualRig::mic), "");
    const auto openedAt = engine.input (Engine::microphone).lastCallbackMs.load();
    auto runMessages = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };

    // The silence has to last more than 3000 ms: exactly 3000 does nothing, and 3400 triggers the
    // restart, reported as "3.4 s".
    engine.checkInputs (openedAt + 3000);
    runMessages();
    EXPECT_EQ (log.count ("stopped sending sound"), 0) << "3.0 s is not yet more than 3 s";

    engine.checkInputs (openedAt + 3400);
    runMessages();
    EXPECT_EQ (log.count ("MICROPHONE device Test Mic stopped sending sound for 3.4 s. Restarting it."), 1);
    EXPECT_EQ (log.count ("MICROPHONE source: \"Test Mic\" opened"), 2) << "reopened on the message thread";

    // The reopened device is silent too, but the next restart waits 10 s after the last one.
    const auto reopenedAt = engine.input (Engine::microphone).lastCallbackMs.load();
    // Four seconds of silence after the reopen, and then exactly 10 s after the first restart,
    // still give no second restart, so the next one needs more than 10 s.
    engine.checkInputs (reopenedAt + 4000);
    engine.checkInputs (openedAt + 3400 + 10000);
    runMessages();
    EXPECT_EQ (log.count ("stopped sending sound"), 1);

    // Unplugged meanwhile: the restart cannot find it.
    VirtualDeviceRegistry::instance().setVanished (ManualRig::mic, true);
    // One millisecond later the restart goes ahead. The vanished device cannot be found, the
    // failure is logged, and the input ends inactive.
    engine.checkInputs (openedAt + 3400 + 10001);
    runMessages();
    EXPECT_EQ (log.count ("stopped sending sound"), 2);
    EXPECT_EQ (log.count ("MICROPHONE source FAILED: Could not find Test Mic."), 1);
    EXPECT_FALSE (engine.input (Engine::microphone).active.load());
}

TEST (Watchdog, AnUnpluggedDeviceIsOpenedAgainWhenItIsPluggedBackIn)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;
    auto& registry = VirtualDeviceRegistry::instance();
    ASSERT_EQ (engine.setSource (Engine::microphone, ManualRig::mic), "");
    const auto openedAt = engine.input (Engine::microphone).lastCallbackMs.load();
    auto runMessages = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };

    // Unplugged: the watchdog's restart cannot find it.
    registry.setVanished (ManualRig::mic, true);
    const auto failedAt = openedAt + 4000;
    // The failed restart of a vanished device adds the "not connected" note; a device that fails
    // while present does not get it.
    engine.checkInputs (failedAt);
    runMessages();
    ASSERT_EQ (log.count ("MICROPHONE source FAILED: Could not find Test Mic."), 1);
    EXPECT_EQ (log.count ("MICROPHONE device Test Mic is not connected. The booth looks for it every 10 seconds "
                          "and opens it when it is back."),
               1);
    EXPECT_FALSE (engine.input (Engine::microphone).active.load());

    // Still gone: looked for, no sooner than 10 s after the last attempt, and not opened.
    for (const juce::uint32 later : { 1000u, 9000u, 11500u })
        engine.checkInputs (failedAt + later);
    runMessages();
    EXPECT_EQ (log.count ("MICROPHONE source"), 2) << "only the first open and the failed restart";

    // Plugged back in: opened at the next look, which comes 10 s after the one before.
    registry.setVanished (ManualRig::mic, false);
    engine.checkInputs (failedAt + 19000); // 7.5 s after the last look
    runMessages();
    EXPECT_EQ (log.count ("is back. Opening"), 0);
    // This look comes 10 s after the one at +11500 and finds the device, so it logs "is back" and
    // opens it again.
    engine.checkInputs (failedAt + 21500);
    runMessages();
    EXPECT_EQ (log.count ("MICROPHONE device Test Mic is back. Opening it again."), 1);
    EXPECT_EQ (log.count ("MICROPHONE source: \"Test Mic\" opened"), 2);
    EXPECT_TRUE (engine.input (Engine::microphone).active.load());
    EXPECT_EQ (engine.sourceStatus (Engine::microphone).startsWith ("FAILED"), false);

    // Back to normal: later checks leave it alone.
    engine.checkInputs (failedAt + 32000);
    runMessages();
    EXPECT_EQ (log.count ("is back. Opening"), 1);
}

TEST (Watchdog, ADeviceThatFailsWhilePresentIsNotRetried)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;
    VirtualDeviceRegistry::instance().setOpenError (ManualRig::board, "The device is busy.");
    EXPECT_NE (engine.setSource (Engine::soundBoard, ManualRig::board), "");
    for (const juce::uint32 later : { 11000u, 22000u, 33000u })
        engine.checkInputs (juce::Time::getMillisecondCounter() + later);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Only the failed open itself is logged, even 33 s later.
    EXPECT_EQ (log.count ("SOUND BOARD source"), 1) << "the operator's own pick failed; nothing retries it";
    EXPECT_EQ (log.count ("not connected"), 0);
}

TEST (Watchdog, DoesNotRestartWhenTheOperatorChoseAnotherDeviceMeanwhile)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;
    ASSERT_EQ (engine.setSource (Engine::soundBoard, ManualRig::board), "");
    const auto openedAt = engine.input (Engine::soundBoard).lastCallbackMs.load();
    // The stall message is logged when the check runs. The restart posted with it later sees that
    // the operator picked another device, and does not reopen the board.
    engine.checkInputs (openedAt + 5000);
    engine.setSource (Engine::soundBoard, ManualRig::mic); // before the restart runs
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (log.count ("SOUND BOARD device Test Board stopped sending sound for 5.0 s. Restarting it."), 1);
    EXPECT_EQ (log.count ("SOUND BOARD source: \"Test Board\""), 1);
    EXPECT_EQ (engine.sourceName (Engine::soundBoard), ManualRig::mic);
}

TEST (Watchdog, RestartPostedForAnEngineThatIsGoneDoesNothing)
{
    LogCapture log;
    {
        ManualRig rig;
        ASSERT_EQ (rig.engine->setSource (Engine::microphone, ManualRig::mic), "");
        const auto openedAt = rig.engine->input (Engine::microphone).lastCallbackMs.load();
        // The engine is destroyed, when the rig goes out of scope, before the message loop runs
        // the restart it posted.
        rig.engine->checkInputs (openedAt + 40000);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (log.count ("stopped sending sound"), 1);
    // Only the first open is logged, so the posted restart does nothing once its engine is gone.
    EXPECT_EQ (log.count ("MICROPHONE source: \"Test Mic\""), 1);
}
