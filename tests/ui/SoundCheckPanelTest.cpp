// The sound check panel on a real engine: manual virtual devices feed the microphone, the test
// makes every block (a whole 12-second take in a moment) and the panel's own timers run in the
// message loop between blocks, as they would between the mixer's blocks.
#include "ui/SoundCheckPanel.h"

#include "ConsoleTestSupport.h"
#include "PanelTesting.h"
#include "engine/EngineRig.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using paneltest::click;
using paneltest::findButton;

// A 12-second take is 1200 blocks, so each second of the countdown is 100 blocks.
constexpr int takeBlocks = SoundCheck::frames / Engine::blockFrames; // 1200
// The instruction lines end with this when no headphones are set, as in every test here except the
// one that calls setHeadphones.
const juce::String usualOutput = ". No headphones are picked, so it is using this computer's usual sound output.";

// Converts decibels to linear amplitude: -20 dB gives 0.1, and -12 dB gives about 0.251. That is
// why the 0.25 tone is called -12 dB.
float dbToPeak (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

TEST (SoundCheckTexts, TheVerdictFollowsTheLoudestMomentAndTheLimiter)
{
    const auto silent = "It was almost silent. Check that a sound input is picked and the faders are up.";
    const auto limiter = "It got loud enough that the safety limiter stepped in. Turn it down a little.";
    struct Case
    {
        float peak;
        bool limited;
        juce::String text;
        juce::Colour colour;
    };
    // The rows pin the thresholds. -45.1 dB is silent and -45.0 is quiet, so -45 is the lower
    // edge. -23.6 is still quiet and -20 is good. The limiter row replaces the "good" text with a
    // warning, but at -60 dB a limited take still reads as silent. Shown levels are rounded: -23.6
    // shows as -24, and -12.4 shows as -12.
    const Case table[] = {
        { 0.0f, false, silent, look::colour (look::warning) },
        { dbToPeak (-60.0), true, silent, look::colour (look::warning) },
        { dbToPeak (-45.1), false, silent, look::colour (look::warning) },
        { dbToPeak (-45.0), false, "It was on the quiet side (loudest moment -45 dB). You can turn it up a little.",
          look::colour (look::textDim) },
        { dbToPeak (-23.6), false, "It was on the quiet side (loudest moment -24 dB). You can turn it up a little.",
          look::colour (look::textDim) },
        { dbToPeak (-20.0), false, "The level looks good (loudest moment -20 dB).", look::colour (look::textDim) },
        { dbToPeak (-12.4), false, "The level looks good (loudest moment -12 dB).", look::colour (look::textDim) },
        { dbToPeak (-12.4), true, limiter, look::colour (look::warning) },
        { 1.0f, false, "The level looks good (loudest moment 0 dB).", look::colour (look::textDim) },
    };
    for (const auto& c : table)
    {
        const auto verdict = SoundCheckPanel::verdictFor (c.peak, c.limited);
        EXPECT_EQ (verdict.text, c.text) << c.peak << (c.limited ? " limited" : "");
        EXPECT_EQ (verdict.colour, c.colour) << c.peak;
    }
}

TEST (SoundCheckTexts, TheCountdownRunsFromTwelveToOne)
{
    // The rows are consistent with twelve minus the whole twelfths of progress, kept within 1 to
    // 12. For example, 0.0834 × 12 = 1.0008 gives 11, 11/12 − 1e-6 gives 2, 1.0 stays at 1 and
    // -0.5 stays at 12.
    const std::pair<double, int> table[] = { { 0.0, 12 },  { 1e-6, 12 },           { 1.0 / 12, 11 }, { 0.0834, 11 },
                                             { 0.5, 6 },   { 11.0 / 12, 1 },       { 0.999, 1 },     { 1.0, 1 },
                                             { -0.5, 12 }, { 11.0 / 12 - 1e-6, 2 } };
    for (const auto& [progress, seconds] : table)
        EXPECT_EQ (SoundCheckPanel::secondsLeft (progress), seconds) << progress;
}

/** A manual rig whose computer has the manual output as its usual output, with a steady tone
    on the microphone. */
class SoundCheckPanelTest : public ::testing::Test
{
protected:
    // The usual output is set to the phones device before opening the microphone, so playback with
    // no headphones picked goes there. The 0.25 tone is -12 dB.
    SoundCheckPanelTest()
    {
        look::BoothLook::installed();
        VirtualDeviceRegistry::instance().setDefaultOutput (ManualRig::phones);
        rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.25f, 0.25f)); // -12 dB
        rig.prime();
    }

    // Constructing the panel is what starts the capture, as the first panel test checks. onDone
    // only counts calls, so tests can tell Escape and Done apart from destruction.
    std::unique_ptr<SoundCheckPanel> makePanel()
    {
        auto panel = std::make_unique<SoundCheckPanel> (*rig.engine);
        panel->setSize (900, 600);
        panel->onDone = [this] { ++dones; };
        return panel;
    }

    /** Makes the blocks of a whole take, letting the panel's timers run every 20 blocks, and
        returns the countdown seconds the panel showed. */
    std::set<int> recordTake (SoundCheckPanel& panel)
    {
        std::set<int> shown;
        // There are 60 rounds of 20 blocks each. The status is read before each round's blocks, so
        // the first reading is 12, taken at block 0, and the last is taken at block 1180.
        for (int b = 0; b < takeBlocks; b += 20)
        {
            const auto line = panel.status().text;
            EXPECT_TRUE (line.startsWith ("Recording   ")) << line;
            // The countdown number is the text after the last space, as in "Recording   12".
            shown.insert (line.fromLastOccurrenceOf (" ", false, false).getIntValue());
            EXPECT_EQ (panel.instruction(), "Talk, sing or play the way you will in the service.");
            rig.steps (20);
            // One millisecond of the message loop lets the panel's timers update the status
            // between rounds of blocks.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return shown;
    }

    /** Makes the blocks of a whole playback and returns the loudest sample played. */
    float playTake()
    {
        float loudest = 0.0f;
        for (int b = 0; b < takeBlocks; ++b)
        {
            // Each step makes one block, and pullPhones takes that block's output from the phones
            // device into left and right. The peak is kept over both channels and the whole take.
            rig.step();
            rig.pullPhones (Engine::blockFrames, left, right);
            loudest = std::max ({ loudest, peakOf (left), peakOf (right) });
        }
        return loudest;
    }

    SoundCheck::State state() const { return rig.engine->soundCheck().state(); }

    ManualRig rig;
    std::vector<float> left, right;
    int dones = 0;
};
} // namespace

TEST_F (SoundCheckPanelTest, ATakeCountsDownPlaysBackOnceByItselfAndGivesTheVerdict)
{
    auto panel = makePanel();
    EXPECT_EQ (state(), SoundCheck::capturing) << "opening the panel starts recording at once";
    EXPECT_EQ (panel->status().text, "Recording   12");
    EXPECT_FALSE (findButton (*panel, "Play again")->isEnabled());
    EXPECT_FALSE (findButton (*panel, "Record again")->isEnabled());
    EXPECT_TRUE (findButton (*panel, "Done")->isEnabled());
    EXPECT_EQ (panel->verdict().text, "");

    // A set keeps each distinct second that was shown. Its first and last elements are the
    // smallest and largest, and the size checks that no second was skipped.
    const auto shown = recordTake (*panel);
    EXPECT_EQ (*shown.begin(), 1);
    EXPECT_EQ (*shown.rbegin(), 12);
    EXPECT_EQ (shown.size(), 12u) << "every second from 12 down to 1, never 0 or 13";
    ASSERT_EQ (state(), SoundCheck::captured);

    // About 120 ms later the take plays by itself.
    ASSERT_TRUE (waitUntil ([&] { return state() == SoundCheck::playing; }, 2000));
    EXPECT_EQ (panel->status().text, "Playing it back");
    EXPECT_EQ (panel->instruction(), "Playing on: " + juce::String (ManualRig::phones) + usualOutput);
    EXPECT_EQ (panel->verdict().text, "The level looks good (loudest moment -12 dB).");
    EXPECT_TRUE (findButton (*panel, "Play again")->isEnabled());
    EXPECT_TRUE (findButton (*panel, "Record again")->isEnabled());

    // A peak near 0.25 means the -12 dB take reached the usual output intact.
    EXPECT_NEAR (playTake(), 0.25f, 0.01f) << "the take is heard on the usual output";
    ASSERT_EQ (state(), SoundCheck::played);
    // Half a second of message loop gives any automatic playback a chance to start again, and the
    // state must stay played.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_EQ (state(), SoundCheck::played) << "played back once by itself, not again";
    EXPECT_EQ (panel->status().text, "That is what listeners will hear.");
    EXPECT_EQ (panel->instruction(), "Played on: " + juce::String (ManualRig::phones) + usualOutput);

    click (findButton (*panel, "Play again"));
    EXPECT_EQ (state(), SoundCheck::playing);

    click (findButton (*panel, "Done"));
    // Done ends the sound check and calls onDone once.
    EXPECT_EQ (state(), SoundCheck::idle);
    EXPECT_EQ (dones, 1);
}

TEST_F (SoundCheckPanelTest, RecordAgainDuringPlaybackStartsANewTakeThatAlsoPlaysOnce)
{
    // An empty string from setHeadphones means it succeeded. After this, the instruction names the
    // device as the headphones instead of adding usualOutput.
    ASSERT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
    auto panel = makePanel();
    recordTake (*panel);
    ASSERT_TRUE (waitUntil ([&] { return state() == SoundCheck::playing; }, 2000));
    EXPECT_EQ (panel->instruction(), "Playing on: " + juce::String (ManualRig::phones) + " (your headphones).");
    rig.setSignal (Engine::microphone, ManualRig::constant (0.05f, 0.05f)); // -26 dB
    rig.steps (100); // the louder sound already on its way through the input has passed
    // Record again is clicked while the first take is still playing.
    click (findButton (*panel, "Record again"));
    EXPECT_EQ (state(), SoundCheck::capturing);
    EXPECT_EQ (panel->instruction(), "Talk, sing or play the way you will in the service.");
    recordTake (*panel);
    ASSERT_TRUE (waitUntil ([&] { return state() == SoundCheck::playing; }, 2000));
    // 20·log10(0.05) is about -26.0, below the quiet threshold of the first table and above -45.
    EXPECT_EQ (panel->verdict().text, "It was on the quiet side (loudest moment -26 dB). You can turn it up a little.");
    playTake();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (state(), SoundCheck::played);
}

TEST_F (SoundCheckPanelTest, EscapeLeavesLikeDoneAndSoDoesClosingThePanel)
{
    auto panel = makePanel();
    // Keys other than Escape are not consumed and do not leave the panel.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (dones, 0);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dones, 1);
    EXPECT_EQ (state(), SoundCheck::idle);

    panel.reset();
    panel = makePanel();
    EXPECT_EQ (state(), SoundCheck::capturing);
    // Destroying a capturing panel returns the check to idle without calling onDone, so dones
    // stays at 1.
    panel.reset();
    EXPECT_EQ (state(), SoundCheck::idle);
    EXPECT_EQ (dones, 1);
}

TEST_F (SoundCheckPanelTest, APlaybackThatCannotStartSaysWhyAndLeavesTheButtonsUsable)
{
    // Every output device is marked vanished, so the engine lists none.
    for (const auto& name : Engine::outputDeviceNames()) // a computer without a sound output
        VirtualDeviceRegistry::instance().setVanished (name, true);
    ASSERT_TRUE (Engine::outputDeviceNames().isEmpty());
    auto panel = makePanel();
    recordTake (*panel);
    // The automatic playback is tried about 120 ms after the capture ends.
    const juce::String noOutput = "This computer has no sound output to play it on.";
    EXPECT_TRUE (waitUntil ([&] { return panel->status().text == noOutput; }, 2000)) << panel->status().text;
    EXPECT_EQ (panel->status().colour, look::colour (look::warning));
    // A failed playback leaves the take captured, and both buttons stay enabled so the user can
    // retry.
    EXPECT_EQ (state(), SoundCheck::captured);
    EXPECT_TRUE (findButton (*panel, "Play again")->isEnabled());
    EXPECT_TRUE (findButton (*panel, "Record again")->isEnabled());
    paneltest::writePicture (*panel, "panel-soundcheck-no-output");
}

TEST_F (SoundCheckPanelTest, PicturesOfRecordingAndOfTheVerdict)
{
    // 20·log10(0.002) is about -54 dB, below the -45 dB silent threshold.
    rig.setSignal (Engine::microphone, ManualRig::constant (0.002f, 0.002f)); // -54 dB
    rig.steps (100); // the louder sound already on its way through the input has passed
    auto panel = makePanel();
    // 300 blocks is three seconds into the take, so the recording status is on screen.
    rig.steps (300);
    panel->repaint();
    paneltest::writePicture (*panel, "panel-soundcheck-recording");
    const auto image = paneltest::snapshot (*panel);
    // The recording dot sits at the left of the status line.
    const auto card = panel->cardBounds();
    // The offsets add up to 41 pixels across and 120 down from the card's top-left corner.
    const auto dot = image.getPixelAt (card.getX() + 24 + 17, card.getY() + 18 + 34 + 24 + 12 + 32);
    EXPECT_TRUE (paneltest::near (dot, look::colour (look::meterHigh))) << dot.toDisplayString (false);

    // 300 blocks plus the rest make the full 1200-block take.
    rig.steps (takeBlocks - 300);
    ASSERT_TRUE (waitUntil ([&] { return state() == SoundCheck::playing; }, 2000));
    // 400 blocks of playback pass before the verdict is read.
    rig.steps (400);
    EXPECT_EQ (panel->verdict().text,
               "It was almost silent. Check that a sound input is picked and the faders are up.");
    paneltest::writePicture (*panel, "panel-soundcheck-playing");
}

TEST (SoundCheckWhileLive, NothingStartsAndThePanelSaysWhy)
{
    look::BoothLook::installed();
    ListeningService service;
    ASSERT_TRUE (service.running());
    TempFolder folder;
    setBacklogFolder (folder / "waiting");
    Engine::Options options;
    options.serviceOrigin = service.baseUrl();
    VirtualEngine rig (options); // the real mixer thread, making silence with no device open
    auto& engine = *rig.engine;
    // goLive returns an empty string on success, and isLive confirms the engine is live before the
    // panel opens.
    ASSERT_EQ (engine.goLive ("DEMO2024", "demo", "Morning"), "");
    ASSERT_TRUE (engine.isLive());

    SoundCheckPanel panel (engine);
    panel.setSize (900, 600);
    const auto refused = "The sound check cannot run while you are live. End the broadcast first, then try it again.";
    // The panel was built while live, so the check never started and the status says why instead.
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);
    EXPECT_EQ (panel.status().text, refused);
    EXPECT_EQ (panel.status().colour, look::colour (look::warning));
    EXPECT_FALSE (findButton (panel, "Play again")->isEnabled());
    EXPECT_FALSE (findButton (panel, "Record again")->isEnabled());
    EXPECT_TRUE (findButton (panel, "Done")->isEnabled());
    // 300 ms of message loop runs the panel's timers. Nothing may start later, and the headphone
    // feed must not be paused.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);
    EXPECT_FALSE (engine.headphoneFeedPaused());
    paneltest::writePicture (panel, "panel-soundcheck-live");

    // The broadcast is ended before the engine and the service go out of scope.
    engine.endBroadcast();
}
