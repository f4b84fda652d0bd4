// A channel strip off screen over a real engine: what its controls change in the mixer's
// output, what it shows of changes made elsewhere, its device pickers against the virtual
// audio system, its readout and its layout.
#include "ui/StripView.h"

#include "ConsoleTestSupport.h"
#include "engine/EngineRig.h"
#include "support/AudioFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "ui/BoothLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float tailPeak (const std::vector<float>& block, int frames)
{
    float peak = 0.0f;
    for (size_t i = block.size() - static_cast<size_t> (frames); i < block.size(); ++i)
        peak = std::max (peak, std::abs (block[i]));
    return peak;
}

std::unique_ptr<StripView> makeStrip (Engine& engine, int index)
{
    static const char* const names[] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };
    auto view = std::make_unique<StripView> (engine, index, names[index]);
    view->setSize (174, 692);
    return view;
}
} // namespace

TEST (StripView, ReadoutText)
{
    struct Case
    {
        float gain;
        bool muted;
        const char* text;
    };
    const Case cases[] = {
        { 1.0f, false, "0.0 dB" },    { 0.5f, false, "-6.0 dB" },   { 1.5f, false, "+3.5 dB" },
        { 0.00004f, false, "off" },   { 0.0f, false, "off" },       { 0.00005f, false, "-86.0 dB" },
        { 0.9945f, false, "0.0 dB" }, { 0.993f, false, "-0.1 dB" }, { 3.1623f, false, "+10.0 dB" },
        { 1.0f, true, "MUTED" },      { 0.0f, true, "MUTED" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StripView::readoutText (c.gain, c.muted), c.text) << c.gain << (c.muted ? " muted" : "");
}

TEST (StripView, LayoutOfAChannelAndOfTheMaster)
{
    QuietEngine rig;
    auto mic = makeStrip (*rig.engine, Engine::microphone);
    EXPECT_EQ (mic->headerArea(), juce::Rectangle<int> (7, 6, 160, 26));
    EXPECT_EQ (mic->captionArea(), juce::Rectangle<int> (7, 37, 160, 11));
    EXPECT_EQ (mic->pickerRowArea(), juce::Rectangle<int> (7, 50, 160, 24));
    EXPECT_EQ (mic->picker()->getBounds(), mic->pickerRowArea());
    EXPECT_EQ (mic->readoutArea(), juce::Rectangle<int> (39, 667, 96, 20));
    // u = 692 - 79 - 29 = 584: buttons 27 high, knobs 58 (the most), HIGH at the top.
    EXPECT_EQ (mic->knob (3).getBounds(), juce::Rectangle<int> (7, 79, 160, 58));
    EXPECT_EQ (mic->knob (0).getBounds(), juce::Rectangle<int> (7, 253, 160, 58));
    EXPECT_EQ (mic->thumb().getBounds(), juce::Rectangle<int> (7, 315, 160, 24));
    EXPECT_EQ (mic->eqButton().getBounds(), juce::Rectangle<int> (7, 345, 78, 27));
    EXPECT_EQ (mic->lowCutButton().getBounds(), juce::Rectangle<int> (89, 345, 78, 27));
    EXPECT_EQ (mic->muteButton().getBounds(), juce::Rectangle<int> (7, 376, 78, 27));
    ASSERT_NE (mic->listenButton(), nullptr);
    EXPECT_EQ (mic->listenButton()->getBounds(), juce::Rectangle<int> (89, 376, 78, 27));
    EXPECT_EQ (mic->pluginsButton().getBounds(), juce::Rectangle<int> (7, 407, 160, 27));
    // Meter 30 wide, fader 96, spacing (160 - 96 - 30) / 3 = 11.
    EXPECT_EQ (mic->fader().getBounds(), juce::Rectangle<int> (18, 443, 96, 220));
    EXPECT_EQ (mic->meter().getBounds(), juce::Rectangle<int> (126, 443, 30, 220));

    auto master = makeStrip (*rig.engine, Engine::toListeners);
    master->setSize (232, 692);
    EXPECT_EQ (master->listenButton(), nullptr);
    EXPECT_EQ (master->muteButton().getBounds(), juce::Rectangle<int> (7, 376, 218, 27));
    // Meter 2/5 of 218 = 87, at most 70; fader 120; spacing (218 - 120 - 70) / 3 = 9.
    EXPECT_EQ (master->fader().getBounds(), juce::Rectangle<int> (16, 443, 120, 220));
    // Under the meter, 4 pixels apart, the loudness readout, 20 high and 4 wider on each side.
    EXPECT_EQ (master->meter().getBounds(), juce::Rectangle<int> (146, 443, 70, 196));
    ASSERT_NE (master->loudnessReadout(), nullptr);
    EXPECT_EQ (master->loudnessReadout()->getBounds(), juce::Rectangle<int> (142, 643, 78, 20));
    EXPECT_FALSE (master->loudnessReadout()->getBounds().intersects (master->fader().getBounds()));
    EXPECT_EQ (mic->loudnessReadout(), nullptr) << "only the master shows the loudness";

    auto songs = makeStrip (*rig.engine, Engine::songs);
    EXPECT_EQ (songs->picker(), nullptr);

    // A short strip: every height gives way from the top down, nothing goes negative.
    mic->setSize (40, 60);
    for (auto* c : mic->getChildren())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0 && c->getBottom() <= 60) << c->getTitle();
}

//==============================================================================
/** How much a block differs from the one before, as a share of it. Every test tone repeats
    exactly once per block, so an untouched strip makes the same block again. */
float changeFrom (const std::vector<float>& before, const std::vector<float>& after)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        difference += (after[i] - before[i]) * (after[i] - before[i]);
        level += before[i] * before[i];
    }
    return static_cast<float> (std::sqrt (difference / level));
}

struct ControlCase
{
    const char* name;
    double hz;                  // the sine MICROPHONE plays, amplitude 0.1: 10, 25 or 1 periods a block
    float firstLo, firstHi;     // how much the first block after the change differs
    float settledLo, settledHi; // the peak of the last 96 frames once settled, as a share of before
    std::function<void (Engine&)> prepare;
    std::function<void (StripView&)> act;
};

class StripControls : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P (StripControls, ChangeTheMixWithinOneBlock)
{
    const auto& c = GetParam();
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (0.1f, c.hz));
    auto view = makeStrip (*rig.engine, Engine::microphone);
    if (c.prepare)
        c.prepare (*rig.engine);
    rig.prime();
    rig.steps (30);
    const auto blockBefore = rig.outLeft;
    const auto before = tailPeak (blockBefore, 96);
    ASSERT_GT (before, 0.05f);

    c.act (*view);
    rig.step();
    const auto first = changeFrom (blockBefore, rig.outLeft);
    EXPECT_GE (first, c.firstLo);
    EXPECT_LE (first, c.firstHi);
    rig.steps (40);
    const auto settled = tailPeak (rig.outLeft, 96) / before;
    EXPECT_GE (settled, c.settledLo);
    EXPECT_LE (settled, c.settledHi);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, StripControls,
    ::testing::Values (
        // The measure itself: nothing touched, nothing changes.
        ControlCase{ "untouched", 1000.0, 0.0f, 0.03f, 0.99f, 1.01f, {}, [] (StripView&) {} },
        // The fader and mute ramp across the first block.
        ControlCase{ "fader", 1000.0, 0.2f, 0.4f, 0.49f, 0.51f, {}, [] (StripView& v) { v.fader().setDb (-6.0206f); } },
        ControlCase{
            "mute", 1000.0, 0.45f, 0.7f, 0.0f, 0.0f, {}, [] (StripView& v) { ASSERT_TRUE (click (v.muteButton())); } },
        // HI MID +12 dB at its own frequency: the EQ glides there (20 ms time constant).
        ControlCase{ "knob",
                     2500.0,
                     0.1f,
                     2.0f,
                     3.8f,
                     4.2f,
                     {},
                     [] (StripView& v) { v.knob (2).setValue (12.0, juce::sendNotificationSync); } },
        // 100 Hz under a low cut at 300 Hz.
        ControlCase{ "lowCut", 100.0, 0.08f, 1.0f, 0.0f, 0.2f,
                     [] (Engine& e) { e.strip (Engine::microphone).eq.lowCutHz = 300.0f; },
                     [] (StripView& v) { ASSERT_TRUE (click (v.lowCutButton())); } },
        // Switching the EQ out takes a boost away.
        ControlCase{ "eqOut", 2500.0, 0.08f, 1.0f, 0.24f, 0.26f,
                     [] (Engine& e) { e.strip (Engine::microphone).eq.gain (2) = 12.0f; },
                     [] (StripView& v) { ASSERT_TRUE (click (v.eqButton())); } }),
    [] (const auto& param) { return std::string (param.param.name); });

TEST (StripView, ListenSendsTheStripAloneToTheHeadphonesAtTheNextBlock)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.2f, 0.2f));
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::constant (0.3f, 0.3f));
    ASSERT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
    auto view = makeStrip (*rig.engine, Engine::microphone);
    rig.prime();
    std::vector<float> left, right;
    for (int i = 0; i < 30; ++i) // steady: one block made, one block played
    {
        rig.step();
        rig.pullPhones (Engine::blockFrames, left, right);
    }
    ASSERT_NEAR (left.back(), 0.5f, 1e-4f);

    ASSERT_TRUE (click (*view->listenButton()));
    EXPECT_TRUE (rig.engine->strip (Engine::microphone).isListening());
    // The first block made after the click carries it; the headphones play it once the blocks
    // already waiting for them (their FIFO keeps about four) have played.
    int blocksUntilHeard = -1;
    for (int i = 1; i <= 12 && blocksUntilHeard < 0; ++i)
    {
        rig.step();
        rig.pullPhones (Engine::blockFrames, left, right);
        if (std::abs (left.back() - 0.2f) < 1e-4f)
            blocksUntilHeard = i;
    }
    EXPECT_GE (blocksUntilHeard, 1);
    EXPECT_LE (blocksUntilHeard, 6);
    for (int i = 0; i < 5; ++i) // the listeners' mix is not affected
        rig.step();
    EXPECT_NEAR (rig.outLeft.back(), 0.5f, 1e-4f);
}

TEST (StripView, ChangesMadeElsewhereShowAtTheNextPoll)
{
    QuietEngine rig;
    auto& engine = *rig.engine;
    auto view = std::make_unique<StripView> (engine, Engine::soundBoard, "SOUND BOARD");

    ASSERT_EQ (engine.applyEqCommands ("board:low=+6,himid=-3.5,himid.f=3000,lowcut=120,eq=out"), "");
    auto& strip = engine.strip (Engine::soundBoard);
    strip.setMute (true);
    strip.setListen (true);
    strip.setGain (0.5f);
    view->poll();

    EXPECT_DOUBLE_EQ (view->knob (0).getValue(), 6.0);
    EXPECT_DOUBLE_EQ (view->knob (2).getValue(), -3.5);
    EXPECT_FLOAT_EQ (view->knob (2).seenFreq, 3000.0f);
    EXPECT_FALSE (view->knob (2).seenEqIn);
    EXPECT_FALSE (view->eqButton().getToggleState());
    EXPECT_TRUE (view->lowCutButton().getToggleState());
    EXPECT_TRUE (view->muteButton().getToggleState());
    EXPECT_TRUE (view->listenButton()->getToggleState());
    EXPECT_NEAR (view->fader().currentDb(), -6.02f, 0.01f);
    EXPECT_FLOAT_EQ (view->fader().shownGain(), 0.5f); // and the knob is drawn there
    // Showing them wrote nothing back.
    EXPECT_FLOAT_EQ (strip.eq.gain (0).load(), 6.0f);
    EXPECT_FALSE (strip.eq.eqIn.load());

    // Settings loaded from the file reach the strip the same way.
    auto* object = new juce::DynamicObject();
    auto* stripObject = new juce::DynamicObject();
    stripObject->setProperty ("gain", 1.0);
    stripObject->setProperty ("mute", false);
    juce::Array<juce::var> strips{ juce::var(), juce::var (stripObject) };
    object->setProperty ("strips", strips);
    engine.loadSettings (juce::var (object));
    view->poll();
    EXPECT_FALSE (view->muteButton().getToggleState());
    EXPECT_NEAR (view->fader().currentDb(), 0.0f, 0.01f);
}

TEST (StripView, SongsStripShowsTheSongNowPlaying)
{
    TempFolder folder;
    const auto song = folder.get().getChildFile ("Amazing Grace.wav");
    ASSERT_TRUE (audiofiles::writeWav (song, audiofiles::sine (2, 48000, 440.0, 0.1), 48000.0));
    QuietEngine rig;
    auto& engine = *rig.engine;
    auto view = makeStrip (engine, Engine::songs);
    ASSERT_NE (view->listenButton(), nullptr);
    view->poll();
    EXPECT_EQ (view->shownSongTitle(), ""); // drawn as "No song playing"

    engine.addSongs ({ song });
    view->poll();
    EXPECT_EQ (view->shownSongTitle(), ""); // listed, not playing
    engine.playSong (0);
    view->poll();
    EXPECT_EQ (view->shownSongTitle(), "Amazing Grace");
    engine.stopSong();
    view->poll();
    EXPECT_EQ (view->shownSongTitle(), "");
}

//==============================================================================
TEST (StripViewPicker, PickingOpensNothingClosesAndAFailureIsToldOnce)
{
    LogCapture log;
    QuietEngine rig;
    auto& engine = *rig.engine;
    auto view = makeStrip (engine, Engine::microphone);
    juce::StringArray notices;
    view->onNotice = [&notices] (const juce::String& text) { notices.add (text); };

    auto& picker = *view->picker();
    ASSERT_EQ (picker.getItemText (0), "Nothing");
    EXPECT_EQ (picker.getTextWhenNothingSelected(), "Pick sound input");
    EXPECT_EQ (picker.getSelectedId(), 0);
    const auto names = Engine::inputDeviceNames();
    ASSERT_EQ (picker.getNumItems(), names.size() + 1);
    const auto idOf = [&names] (const juce::String& name) { return names.indexOf (name) + 2; };

    picker.setSelectedId (idOf ("Virtual Tone 48000 Hz"), juce::sendNotificationSync);
    EXPECT_EQ (engine.sourceName (0), "Virtual Tone 48000 Hz");
    EXPECT_EQ (log.count ("MICROPHONE source: "), 1);
    EXPECT_EQ (log.count ("MICROPHONE source FAILED"), 0);

    picker.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (engine.sourceName (0), "");
    EXPECT_EQ (log.count ("MICROPHONE source: none"), 1);
    EXPECT_TRUE (notices.isEmpty());

    VirtualDeviceRegistry::instance().setOpenError ("Virtual Tone 44100 Hz", "the device is busy");
    picker.setSelectedId (idOf ("Virtual Tone 44100 Hz"), juce::sendNotificationSync);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].isNotEmpty());
    EXPECT_EQ (log.count ("MICROPHONE source FAILED"), 1);
}

TEST (StripViewPicker, AVanishedDeviceKeepsItsNameAsThePickersText)
{
    QuietEngine rig;
    auto& engine = *rig.engine;
    ASSERT_EQ (engine.setSource (Engine::soundBoard, "Virtual Tone 44100 Hz"), "");
    auto view = makeStrip (engine, Engine::soundBoard);
    EXPECT_EQ (view->picker()->getText(), "Virtual Tone 44100 Hz");
    EXPECT_GT (view->picker()->getSelectedId(), 1);

    VirtualDeviceRegistry::instance().setVanished ("Virtual Tone 44100 Hz", true);
    view->refreshDevices();
    EXPECT_EQ (view->picker()->getText(), "Virtual Tone 44100 Hz");
    EXPECT_EQ (view->picker()->getSelectedId(), 0);
    for (int i = 0; i < view->picker()->getNumItems(); ++i)
        EXPECT_NE (view->picker()->getItemText (i), "Virtual Tone 44100 Hz");
}

TEST (StripViewPicker, HeadphonesPickerOpensAndClosesTheHeadphones)
{
    QuietEngine rig;
    auto& engine = *rig.engine;
    auto view = makeStrip (engine, Engine::toListeners);
    auto& picker = *view->picker();
    EXPECT_EQ (picker.getItemText (0), "No headphones");
    EXPECT_EQ (picker.getTextWhenNothingSelected(), "No headphones picked");
    const auto names = Engine::outputDeviceNames();
    ASSERT_EQ (picker.getNumItems(), names.size() + 1);
    picker.setSelectedId (names.indexOf ("Virtual Headphones 44100 Hz") + 2, juce::sendNotificationSync);
    EXPECT_EQ (engine.headphonesName(), "Virtual Headphones 44100 Hz");
    picker.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (engine.headphonesName(), "");
}

TEST (StripView, PluginsButtonAsksItsOwnerAndTheEqPictureOpensTheEditor)
{
    QuietEngine rig;
    auto view = makeStrip (*rig.engine, Engine::soundBoard);
    int pluginsFor = -1, eqFor = -1;
    view->onOpenPlugins = [&pluginsFor] (int i) { pluginsFor = i; };
    view->onOpenEq = [&eqFor] (int i) { eqFor = i; };
    ASSERT_TRUE (click (view->pluginsButton()));
    EXPECT_EQ (pluginsFor, Engine::soundBoard);
    EXPECT_FALSE (view->pluginsButton().getToggleState()); // it does not toggle
    const juce::Point<float> at (20.0f, 10.0f);
    view->thumb().mouseUp (mouseOn (view->thumb(), at, at));
    EXPECT_EQ (eqFor, Engine::soundBoard);
}

TEST (StripViewPicture, HeaderInTheStripsColourAndTheReadout)
{
    QuietEngine rig;
    for (int i = 0; i < Engine::numStrips; ++i)
    {
        auto view = makeStrip (*rig.engine, i);
        const auto picture = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        // The header's gradient passes through the accent colour about halfway down.
        const auto accent = look::stripAccent (i);
        const auto header = picture.getPixelAt (12, view->headerArea().getCentreY());
        EXPECT_NEAR (header.getHue(), accent.getHue(), 0.03f) << i;
        EXPECT_NEAR (header.getBrightness(), accent.getBrightness(), 0.12f) << i;
        // The dark edge at the left, then the strip's grey.
        EXPECT_LT (picture.getPixelAt (0, 400).getBrightness(), picture.getPixelAt (4, 400).getBrightness()) << i;
        // The meter, drawn from its own pictures with the strip beneath, shows its dark well.
        const auto meter = view->meter().getBounds();
        EXPECT_TRUE (view->meter().isOpaque()) << i;
        EXPECT_LT (picture.getPixelAt (meter.getX() + 1, meter.getCentreY()).getBrightness(), 0.06f) << i;
        EXPECT_GT (picture.getPixelAt (meter.getX() - 2, meter.getCentreY()).getBrightness(), 0.1f) << i;
    }

    auto view = makeStrip (*rig.engine, Engine::microphone);
    const auto readout = view->readoutArea();
    const auto brightestIn = [&readout] (const juce::Image& image)
    {
        juce::Colour best;
        for (int y = readout.getY() + 3; y < readout.getBottom() - 3; ++y)
            for (int x = readout.getX() + 3; x < readout.getRight() - 3; ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    const auto plain = brightestIn (view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f));
    EXPECT_LT (plain.getSaturation(), 0.3f); // cream text
    rig.engine->strip (Engine::microphone).setMute (true);
    view->poll(); // the view draws what its tick last gave it
    const auto muted = brightestIn (view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f));
    EXPECT_GT (muted.getRed(), 200); // "MUTED" in red
    EXPECT_LT (muted.getGreen(), 120);
}

TEST (StripView, TwoViewsOfOneStripBothHearItsPluginsAndBothSeeItsMeter)
{
    look::BoothLook::installed();
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.5f, 0.25f));
    rig.prime();
    auto first = makeStrip (*rig.engine, Engine::microphone);
    auto second = makeStrip (*rig.engine, Engine::microphone);
    int firstChanges = 0, secondChanges = 0;
    first->onPluginsChanged = [&firstChanges] { ++firstChanges; };
    second->onPluginsChanged = [&secondChanges] { ++secondChanges; };

    // The chain reports on the message thread, as each new list from its helper arrives.
    auto& chain = rig.engine->strip (Engine::microphone).plugins;
    chain.onChange();
    EXPECT_EQ (firstChanges, 1);
    EXPECT_EQ (secondChanges, 1);

    rig.step();
    ASSERT_TRUE (first->meter().update());
    ASSERT_TRUE (second->meter().update());
    for (auto* view : { first.get(), second.get() })
    {
        EXPECT_NEAR (view->meter().level (0), 0.5f, 0.01f);
        EXPECT_NEAR (view->meter().level (1), 0.25f, 0.01f);
    }

    // One view's ticks take nothing from the other's: the first looks at every block, the
    // second once at the end, and both see the louder sound.
    rig.setSignal (Engine::microphone, ManualRig::constant (0.8f, 0.8f));
    for (int i = 0; i < 30; ++i)
    {
        rig.step();
        first->meter().update();
    }
    second->meter().update();
    // (The step from 0.5 to 0.8 overshoots a little on its way through the input's resampler.)
    EXPECT_GT (first->meter().hold (0), 0.79f);
    EXPECT_FLOAT_EQ (second->meter().hold (0), first->meter().hold (0));
    EXPECT_GT (second->meter().level (0), 0.79f);

    // When one view goes, the other still hears and sees its strip.
    first.reset();
    chain.onChange();
    EXPECT_EQ (secondChanges, 2);
    rig.setSignal (Engine::microphone, ManualRig::constant (0.9f, 0.9f));
    rig.steps (30);
    second->meter().update();
    EXPECT_GT (second->meter().level (0), 0.89f);
}
