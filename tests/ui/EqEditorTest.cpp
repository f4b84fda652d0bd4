// The EQ editor off screen: dragging and wheeling its dots with synthetic mouse events, its
// presets and low-cut slider, closing it, and the live spectrum read through the engine's
// real analyser tap.
#include "ui/EqEditor.h"

#include "ConsoleTestSupport.h"
#include "engine/EngineRig.h"
#include "ui/EqKnob.h"
#include "ui/EqThumb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The rectangles in the layout test hold only at this 1240 × 780 size.
constexpr int width = 1240, height = 780;

// Returns an editor at the design size whose title is always "MICROPHONE", whichever strip is
// given.
std::unique_ptr<ui::EqEditor> makeEditor (Engine& engine, int strip = Engine::microphone)
{
    auto editor = std::make_unique<ui::EqEditor> (engine, strip, "MICROPHONE");
    editor->stopTimer(); // the tests make its ticks themselves
    editor->setSize (width, height);
    return editor;
}

// Delivers a whole gesture with from as the down position at each step. The release then lies away
// from the press, so the editor sees a drag and not a click.
void drag (ui::EqEditor& editor, juce::Point<float> from, juce::Point<float> to)
{
    editor.mouseDown (mouseOn (editor, from, from));
    editor.mouseDrag (mouseOn (editor, to, from));
    editor.mouseUp (mouseOn (editor, to, from));
}

// The details start zeroed, so only deltaY and the reversed flag carry values into mouseWheelMove.
void wheel (ui::EqEditor& editor, juce::Point<float> at, float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    details.isReversed = reversed;
    editor.mouseWheelMove (mouseOn (editor, at, at), details);
}
} // namespace

TEST (EqEditor, LayoutAtTheDesignSize)
{
    QuietEngine rig;
    auto editor = makeEditor (*rig.engine);
    // The 1000 × 610 panel is centred: (1240 − 1000) / 2 = 120 and (780 − 610) / 2 = 85.
    EXPECT_EQ (editor->panelArea(), juce::Rectangle<int> (120, 85, 1000, 610));
    // 34 in from the content for the level labels; the right column (214) and a 14 gap at the
    // right; title row 38 and an 8 gap above; 22 for the frequency labels, 4 and the 22-high help
    // line below.
    EXPECT_EQ (editor->graphArea(), juce::Rectangle<float> (170.0f, 143.0f, 706.0f, 492.0f));
    EXPECT_EQ (editor->doneButton().getBounds(), juce::Rectangle<int> (984, 98, 120, 36));
    EXPECT_EQ (editor->eqButton().getBounds(), juce::Rectangle<int> (890, 143, 104, 30));
    EXPECT_EQ (editor->lowCutButton().getBounds(), juce::Rectangle<int> (1000, 143, 104, 30));
    EXPECT_EQ (editor->infoArea(), juce::Rectangle<int> (890, 231, 214, 104));
    EXPECT_EQ (editor->presetButton (0).getBounds(), juce::Rectangle<int> (890, 363, 214, 34));
    EXPECT_EQ (editor->flatButton().getBounds(), juce::Rectangle<int> (890, 483, 214, 34));
    // 353 is the graph's 706-pixel width divided by 2.
    EXPECT_EQ (editor->spectrum().numColumns(), 353);

    // Graph coordinates both ways.
    EXPECT_FLOAT_EQ (editor->xOfFrequency (20.0), 170.0f);
    EXPECT_FLOAT_EQ (editor->xOfFrequency (20000.0), 876.0f);
    EXPECT_NEAR (editor->frequencyAtX (editor->xOfFrequency (1234.0)), 1234.0, 1e-3);
    // +18 dB is the top and −18 dB the bottom, so 492 pixels cover 36 dB, about 13.7 pixels per
    // dB. 0 dB sits at 143 + 246 = 389.
    EXPECT_FLOAT_EQ (editor->yOfDb (18.0), 143.0f);
    EXPECT_FLOAT_EQ (editor->yOfDb (0.0), 389.0f);
    EXPECT_FLOAT_EQ (editor->yOfDb (-18.0), 635.0f);
}

// Checks how a drag stores its result: the frequency is rounded by range and limited per dot, and
// the gain is rounded to 0.5 dB and held within ±15.
TEST (EqEditor, DraggingADotRoundsAndLimitsWhatItStores)
{
    struct Case
    {
        const char* name;
        int dot;
        double toHz; // where the pointer goes; far outside the graph for the limits
        float toDb;
        float storedHz, storedDb;
    };
    // Worked roundings: 437 gives 435, 1234 gives 1250, 12345 gives 12300, −2.2 gives −2.0, 3.3
    // gives 3.5 and −4.8 gives −5.0. The last four rows show each dot's own lower or upper
    // frequency limit.
    const Case cases[] = {
        { "whole hertz below 100", 0, 98.0, 3.0f, 98.0f, 3.0f },
        { "fives below 1 kHz", 1, 437.0, -2.2f, 435.0f, -2.0f },
        { "fifties below 10 kHz", 2, 1234.0, 3.3f, 1250.0f, 3.5f },
        { "hundreds above", 3, 12345.0, -4.8f, 12300.0f, -5.0f },
        { "far left and up: the dot's lowest and +15", 0, 0.001, 400.0f, 40.0f, 15.0f },
        { "far right and down: the dot's highest and -15", 3, 1.0e9, -400.0f, 16000.0f, -15.0f },
        { "LO MID far left", 1, 0.001, 0.0f, 100.0f, 0.0f },
        { "HI MID far right", 2, 1.0e9, 0.0f, 8000.0f, 0.0f },
    };
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    for (const auto& c : cases)
    {
        // Each case starts flat with the EQ out, so the eqIn check shows the drag itself switched
        // the EQ in.
        eq.setFlat();
        eq.eqIn = false; // a drag switches the EQ in
        auto editor = makeEditor (*rig.engine);
        // Targets of 0.001 Hz, 1e9 Hz and ±400 dB map far outside the graph. Only the stored
        // limits can then make the values match.
        const juce::Point<float> to (editor->xOfFrequency (c.toHz), editor->yOfDb (c.toDb));
        drag (*editor, editor->dotPosition (c.dot), to);
        EXPECT_FLOAT_EQ (eq.freq (c.dot).load(), c.storedHz) << c.name;
        EXPECT_FLOAT_EQ (eq.gain (c.dot).load(), c.storedDb) << c.name;
        EXPECT_TRUE (eq.eqIn.load()) << c.name;
        EXPECT_EQ (editor->selectedDot(), c.dot) << c.name;
        // After the release the dot stays selected, but it no longer counts as dragged.
        EXPECT_EQ (editor->draggedDot(), -1) << c.name;
    }
}

TEST (EqEditor, FindingADotPicksTheNearestWithinReachAndTheLowerIndexOnATie)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    // With flat gains, both middle dots at 1000 Hz share one pixel, so dotAt must settle the tie
    // on index 1.
    eq.freq (1) = 1000.0f;
    eq.freq (2) = 1000.0f; // LO MID and HI MID on the same spot
    auto editor = makeEditor (*rig.engine);
    const auto spot = editor->dotPosition (1);
    EXPECT_EQ (editor->dotAt (spot), 1);
    // The reach ends between 17.5 and 18.5 pixels straight below the dot's centre.
    EXPECT_EQ (editor->dotAt (spot.translated (0.0f, 17.5f)), 1);
    EXPECT_EQ (editor->dotAt (spot.translated (0.0f, 18.5f)), -1);
    EXPECT_EQ (editor->dotAt (editor->dotPosition (3)), 3);

    // A press there selects LO MID; a press on the empty graph keeps it.
    editor->mouseDown (mouseOn (*editor, spot, spot));
    EXPECT_EQ (editor->selectedDot(), 1);
    // 30 Hz at +16 dB is expected to hit no dot. A press there must neither clear the selection
    // nor start a drag.
    const juce::Point<float> empty (editor->xOfFrequency (30.0), editor->yOfDb (16.0));
    editor->mouseDown (mouseOn (*editor, empty, empty));
    EXPECT_EQ (editor->selectedDot(), 1);
    EXPECT_EQ (editor->draggedDot(), -1);
}

TEST (EqEditor, WheelWidensOnlyTheMiddleDots)
{
    struct Case
    {
        const char* name;
        int selectBefore;  // -1: nothing selected
        int overDot;       // -1: the pointer is over the empty graph (or outside it, below)
        bool outsideGraph; // the pointer below the graph, on the panel
        float delta;
        bool reversed;
        int changedDot; // -1: no width changes
        float factor;
        int selectedAfter;
    };
    // LOW and HIGH have no width to change. Over a middle dot the wheel changes and selects that
    // dot. Over the empty graph it changes the selected middle dot. Below the graph it does
    // nothing. A delta of +0.5 multiplies the width by 1.5, −0.5 divides by 1.5, and the reversed
    // flag flips the direction.
    const Case cases[] = {
        { "over LOW nothing happens", -1, 0, false, 0.5f, false, -1, 1.0f, -1 },
        { "over HIGH nothing happens", 2, 3, false, 0.5f, false, -1, 1.0f, 2 },
        { "over LO MID widens it and selects it", -1, 1, false, -0.5f, false, 1, 1.0f / 1.5f, 1 },
        { "empty graph with HI MID selected", 2, -1, false, 0.5f, false, 2, 1.5f, 2 },
        { "reversed wheel turns the other way", 2, -1, false, 0.5f, true, 2, 1.0f / 1.5f, 2 },
        { "empty graph with nothing selected", -1, -1, false, 0.5f, false, -1, 1.0f, -1 },
        { "outside the graph", 2, -1, true, 0.5f, false, -1, 1.0f, 2 },
    };
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    for (const auto& c : cases)
    {
        eq.setFlat();
        eq.freq (1) = 300.0f; // apart from LOW, so that each dot is found alone
        auto editor = makeEditor (*rig.engine);
        editor->selectDot (c.selectBefore);
        // The pointer goes over the named dot, or 10 pixels below the graph, or onto the empty
        // spot at 30 Hz and +16 dB.
        const auto at = c.overDot >= 0   ? editor->dotPosition (c.overDot)
                        : c.outsideGraph ? juce::Point<float> (300.0f, editor->graphArea().getBottom() + 10.0f)
                                         : juce::Point<float> (editor->xOfFrequency (30.0), editor->yOfDb (16.0));
        wheel (*editor, at, c.delta, c.reversed);
        // Every dot is checked against its default width, and only changedDot may carry the
        // factor, so a change to any other dot also fails.
        for (int d = 0; d < ChannelEq::numDots; ++d)
            EXPECT_FLOAT_EQ (eq.width (d).load(),
                             ChannelEq::dot (d).defaultWidth * (d == c.changedDot ? c.factor : 1.0f))
                << c.name << " dot " << d;
        EXPECT_EQ (editor->selectedDot(), c.selectedAfter) << c.name;
    }

    // The width stays within 0.4 ... 4.
    eq.setFlat();
    auto editor = makeEditor (*rig.engine);
    // Twenty steps up and forty down are enough to reach each end, where the width must stop
    // instead of growing or shrinking further.
    for (int i = 0; i < 20; ++i)
        wheel (*editor, editor->dotPosition (2), 1.0f);
    EXPECT_FLOAT_EQ (eq.width (2).load(), ChannelEq::maxWidth);
    for (int i = 0; i < 40; ++i)
        wheel (*editor, editor->dotPosition (2), -1.0f);
    EXPECT_FLOAT_EQ (eq.width (2).load(), ChannelEq::minWidth);
}

TEST (EqEditor, DoubleClickPutsADotBackToZero)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    eq.gain (3) = 6.0f;
    auto editor = makeEditor (*rig.engine);
    const auto at = editor->dotPosition (3);
    // A double click on HIGH puts its 6 dB gain back to 0 and selects it.
    editor->mouseDoubleClick (mouseOn (*editor, at, at, {}, 2));
    EXPECT_EQ (eq.gain (3).load(), 0.0f);
    EXPECT_EQ (editor->selectedDot(), 3);
}

TEST (EqEditor, PresetsStartFromFlat)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    auto editor = makeEditor (*rig.engine);

    // Earlier settings that no preset mentions: the low cut on, LO MID moved and boosted.
    eq.applyCommand ("lowcut=150,lomid=+6,lomid.f=1000,eq=out");
    editor->selectDot (1);
    // The click is delivered through the message loop, and the test stops here if it is not
    // delivered within 5 s.
    ASSERT_TRUE (click (editor->presetButton (2))); // "Warmer"
    EXPECT_FALSE (eq.lowCut.load());
    EXPECT_FLOAT_EQ (eq.lowCutHz.load(), ChannelEq::defaultLowCutHz);
    EXPECT_FLOAT_EQ (eq.freq (1).load(), 400.0f);
    EXPECT_FLOAT_EQ (eq.gain (1).load(), 0.0f);
    EXPECT_TRUE (eq.eqIn.load());
    EXPECT_FLOAT_EQ (eq.gain (0).load(), 3.0f);
    EXPECT_FLOAT_EQ (eq.freq (0).load(), 200.0f);
    EXPECT_FLOAT_EQ (eq.width (2).load(), 0.8f);
    EXPECT_FLOAT_EQ (eq.freq (3).load(), 8000.0f);
    // Applying a preset also clears the selection that was made before it.
    EXPECT_EQ (editor->selectedDot(), -1);

    // Because presets start from flat, "Clearer voice" does not keep Warmer's LOW at 200 Hz or its
    // HI MID width of 0.8.
    ASSERT_TRUE (click (editor->presetButton (0))); // "Clearer voice"
    EXPECT_TRUE (eq.lowCut.load());
    EXPECT_FLOAT_EQ (eq.lowCutHz.load(), 100.0f);
    EXPECT_FLOAT_EQ (eq.freq (0).load(), 160.0f); // Warmer's 200 Hz did not stay
    EXPECT_FLOAT_EQ (eq.width (2).load(), 1.0f);

    // Flat leaves the low cut off as well as every dot at rest.
    ASSERT_TRUE (click (editor->flatButton()));
    EXPECT_TRUE (eq.isFlat());
    EXPECT_FALSE (eq.lowCut.load());
}

TEST (EqEditor, TurningTheLowCutSliderTurnsTheLowCutOn)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    auto editor = makeEditor (*rig.engine);
    ASSERT_FALSE (eq.lowCut.load());
    auto& slider = editor->lowCutSlider();
    // The slider starts at 80 Hz and is skewed so that 100 Hz sits at the middle of its travel.
    EXPECT_DOUBLE_EQ (slider.getValue(), 80.0);
    EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), 100.0, 1e-6); // 100 Hz in the middle
    // With a synchronous notification, the write to the EQ is done before setValue returns.
    slider.setValue (150.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (eq.lowCutHz.load(), 150.0f);
    EXPECT_TRUE (eq.lowCut.load());

    // A change made elsewhere reaches the slider and the switches at the next tick, without
    // being written back.
    eq.lowCut = false;
    eq.lowCutHz = 220.0f;
    eq.eqIn = false;
    // The tick copies the EQ into the controls. The low cut staying off shows that the slider's
    // new value was not sent back, since a slider change would turn it on.
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (slider.getValue(), 220.0);
    EXPECT_FALSE (eq.lowCut.load());
    EXPECT_FALSE (editor->lowCutButton().getToggleState());
    EXPECT_FALSE (editor->eqButton().getToggleState());
}

TEST (EqEditor, EscapeReturnAndAClickOutsideAskToClose)
{
    QuietEngine rig;
    auto editor = makeEditor (*rig.engine);
    int closes = 0;
    editor->onDone = [&closes] { ++closes; };
    // Escape and Return both call onDone and report the key as handled. Other keys are declined.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 2);
    // (300, 110) lies inside the panel at 120…1120 × 85…695, and (60, 40) lies on the dimmed
    // overlay, where only the outside press asks to close.
    const juce::Point<float> outside (60.0f, 40.0f), inside (300.0f, 110.0f);
    editor->mouseDown (mouseOn (*editor, inside, inside));
    EXPECT_EQ (closes, 2);
    editor->mouseDown (mouseOn (*editor, outside, outside));
    EXPECT_EQ (closes, 3);
    ASSERT_TRUE (click (editor->doneButton()));
    EXPECT_EQ (closes, 4);
}

// ManualRig runs the engine one step at a time. Constructing the editor is enough for two steps to
// put exactly two blocks into the tap.
TEST (EqEditor, TheEngineTapsTheStripOnlyWhileTheEditorIsOpen)
{
    ManualRig rig;
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::sine (0.3f, 440.0));
    rig.prime();
    std::vector<float> tap (20000);
    auto editor = std::make_unique<ui::EqEditor> (*rig.engine, Engine::soundBoard, "SOUND BOARD");
    rig.steps (2);
    EXPECT_EQ (rig.engine->readTap (tap.data(), static_cast<int> (tap.size())), 2 * Engine::blockFrames);

    int closes = 0;
    editor->onDone = [&closes] { ++closes; };
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_EQ (closes, 1);
    // Once the editor is gone, two more steps add no frames to the tap.
    editor.reset(); // what the owner does after onDone
    rig.steps (2);
    EXPECT_EQ (rig.engine->readTap (tap.data(), static_cast<int> (tap.size())), 0);
}

//==============================================================================
namespace
{
/** Bin-centred frequencies, so that the window's scalloping does not blur the levels. */
constexpr double binHz = 48000.0 / 4096.0;
// One bin is 48000 / 4096 ≈ 11.72 Hz, so 86 bins gives 1007.8 Hz and 427 bins gives 5003.9 Hz.
constexpr double toneHz = 86 * binHz;   // 1007.8 Hz
constexpr double quietHz = 427 * binHz; // 5003.9 Hz

// Writes the same sample to both channels. The time comes from the absolute frame index, so each
// sine stays in phase across blocks.
ManualRig::Signal twoTones (float loud, float quiet)
{
    return [loud, quiet] (juce::int64 frame, float& l, float& r)
    {
        const auto t = static_cast<double> (frame) / 48000.0;
        l = r = static_cast<float> (loud * std::sin (juce::MathConstants<double>::twoPi * toneHz * t) +
                                    quiet * std::sin (juce::MathConstants<double>::twoPi * quietHz * t));
    };
}

// Returns the first column with the highest level; a later column with an equal level does not
// replace it.
int loudestColumn (const ui::SpectrumAnalyser& s)
{
    int best = 0;
    for (int i = 1; i < s.numColumns(); ++i)
        if (s.level (i) > s.level (best))
            best = i;
    return best;
}
} // namespace

TEST (EqEditorSpectrum, ASinePeaksInItsColumnAndATone20DbLowerShows20DbLower)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, twoTones (0.5f, 0.05f));
    rig.prime();
    auto editor = makeEditor (*rig.engine);
    rig.steps (10); // more than 4096 samples through the tap
    editor->readSpectrum();

    const auto& s = editor->spectrum();
    const auto toneColumn = s.columnOf (toneHz);
    const auto quietColumn = s.columnOf (quietHz);
    ASSERT_GE (toneColumn, 0);
    ASSERT_GE (quietColumn, 0);
    EXPECT_EQ (loudestColumn (s), toneColumn);
    // A sine of amplitude A shows 20 log10 (A): the window's sum is 2048, the scale 1/1024.
    EXPECT_NEAR (s.level (toneColumn), 20.0f * std::log10 (0.5f), 1.0f);
    // 0.05 is a tenth of 0.5, so the quiet tone must read 20 dB lower.
    EXPECT_NEAR (s.level (toneColumn) - s.level (quietColumn), 20.0f, 1.0f);
    // Between the two tones and far from them the level is well down.
    EXPECT_LT (s.level (s.columnOf (2500.0)), s.level (quietColumn) - 20.0f);
}

TEST (EqEditorSpectrum, SilenceShowsTheFloorAndATonesPeakFallsByATickRate)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.0f, 0.0f));
    rig.prime();
    auto editor = makeEditor (*rig.engine);
    rig.steps (10);
    editor->readSpectrum();
    const auto& s = editor->spectrum();
    for (int i = 0; i < s.numColumns(); ++i)
        ASSERT_EQ (s.level (i), -200.0f) << i;

    rig.setSignal (Engine::microphone, twoTones (0.5f, 0.0f));
    rig.steps (20); // through the input's FIFO and the whole ring
    editor->readSpectrum();
    const auto column = s.columnOf (toneHz);
    const auto peak = s.level (column);
    ASSERT_NEAR (peak, 20.0f * std::log10 (0.5f), 1.0f);

    rig.setSignal (Engine::microphone, ManualRig::constant (0.0f, 0.0f));
    rig.steps (20);
    // Once the input is silent again, each read lowers the peak by 1.4 dB. After five reads it is
    // 7 dB down.
    for (int tick = 1; tick <= 5; ++tick)
    {
        editor->readSpectrum();
        EXPECT_NEAR (s.level (column), peak - 1.4f * tick, 1e-4f) << tick;
    }
}

TEST (EqEditorPicture, OverlayWellCurveAndDots)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    eq.gain (2) = 6.0f;
    auto editor = makeEditor (*rig.engine);
    editor->selectDot (2);
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto at = [&picture] (juce::Point<float> p) { return picture.getPixelAt ((int) p.x, (int) p.y); };

    // The dimmed overlay outside the panel: black at 0.62.
    const auto overlay = picture.getPixelAt (5, 5);
    // Black at 0.62 opacity is 0.62 · 255 ≈ 158 alpha.
    EXPECT_NEAR (overlay.getAlpha(), 158, 2);
    EXPECT_LT (overlay.getBrightness(), 0.02f);
    // The graph's well where nothing is drawn (between grid lines, above the curve, no sound).
    const auto well = at ({ editor->xOfFrequency (25.0), editor->yOfDb (16.5) });
    // 25 Hz at +16.5 dB is expected to show only the well's colour, 07 0e 1a in hex, within 3 per
    // channel.
    EXPECT_NEAR (well.getRed(), 0x07, 3);
    EXPECT_NEAR (well.getGreen(), 0x0e, 3);
    EXPECT_NEAR (well.getBlue(), 0x1a, 3);
    // The curve: amber on the 0 dB line far from every dot.
    const auto curve = at ({ editor->xOfFrequency (25.0), editor->yOfDb (0.0) });
    EXPECT_GT (curve.getRed(), 200);
    EXPECT_LT (curve.getBlue(), 160);
    // The selected dot (11 across) has a white ring; an unselected one (9) has none there.
    const auto ring = at (editor->dotPosition (2).translated (11.0f, 0.0f));
    EXPECT_GT (ring.getBrightness(), 0.9f);
    EXPECT_LT (ring.getSaturation(), 0.1f);
    // Checked at the same 11-pixel offset on HIGH, which is not selected, the pixel must be dark.
    const auto high = at (editor->dotPosition (3).translated (11.0f, 0.0f));
    EXPECT_LT (high.getBrightness(), 0.5f);

    // With the EQ out the dots are drawn in faded colours.
    const auto lowIn = at (editor->dotPosition (0));
    eq.eqIn = false;
    const auto out = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto lowOut = out.getPixelAt ((int) editor->dotPosition (0).x, (int) editor->dotPosition (0).y);
    EXPECT_LT (lowOut.getSaturation(), lowIn.getSaturation() * 0.5f);
    EXPECT_LT (lowOut.getBrightness(), lowIn.getBrightness());
}

TEST (EqEditorTexts, InformationBox)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The gain shows one decimal with a sign. ±0.04 rounds to 0.0, which is shown without a sign.
    for (const auto& c : { Case{ 4.0f, "+4.0 dB" }, Case{ -2.5f, "-2.5 dB" }, Case{ 0.04f, "0.0 dB" },
                           Case{ -0.04f, "0.0 dB" }, Case{ 15.0f, "+15.0 dB" } })
        EXPECT_EQ (ui::EqEditor::gainText (c.value), c.text) << c.value;
    // Below 1 kHz the frequency shows whole hertz (99.6 gives 100 Hz). Above that it shows kHz
    // with trailing zeros dropped, so 3000 gives "3 kHz" and 1250 gives "1.25 kHz".
    for (const auto& c : { Case{ 2500.0f, "2.5 kHz" }, Case{ 3000.0f, "3 kHz" }, Case{ 160.0f, "160 Hz" },
                           Case{ 99.6f, "100 Hz" }, Case{ 1250.0f, "1.25 kHz" }, Case{ 12300.0f, "12.3 kHz" },
                           Case{ 1000.0f, "1 kHz" }, Case{ 10000.0f, "10 kHz" } })
        EXPECT_EQ (ui::EqEditor::frequencyText (c.value), c.text) << c.value;
    // The word depends on the range, and the number is rounded to one decimal, so 0.75 shows as
    // 0.8 but still reads "medium".
    for (const auto& c :
         { Case{ 0.5f, "width: wide (0.5)" }, Case{ 0.75f, "width: medium (0.8)" }, Case{ 1.0f, "width: medium (1.0)" },
           Case{ 1.8f, "width: medium (1.8)" }, Case{ 2.5f, "width: narrow (2.5)" } })
        EXPECT_EQ (ui::EqEditor::widthText (c.value), c.text) << c.value;
}

TEST (EqKnob, SetUpAndWhatTurningItWrites)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    eq.gain (1) = -4.5f;
    ui::EqKnob knob (*rig.engine, Engine::microphone, 1);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), -15.0);
    EXPECT_EQ (knob.getMaximum(), 15.0);
    EXPECT_EQ (knob.getInterval(), 0.5);
    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    EXPECT_EQ (knob.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 190);
    const auto rotary = knob.getRotaryParameters();
    // The sweep runs from 1.25π to 2.75π, 1.5π in all, so its middle at 2π, where 0 dB sits,
    // points straight up.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.getValue(), -4.5);
    EXPECT_EQ (knob.getTooltip(),
               "LO MID: more body (up), or clears a muddy, boxy sound (down). Double-click to put it back to 0.");
    EXPECT_FLOAT_EQ (ui::EqKnob::angleOf (0.0), 2.0f * juce::MathConstants<float>::pi); // 0 dB straight up

    eq.eqIn = false;
    // With steps of 0.5, 6.2 becomes 6.0. Turning the knob writes only LO MID's gain and switches
    // the EQ in.
    knob.setValue (6.2, juce::sendNotificationSync); // steps of 0.5
    EXPECT_FLOAT_EQ (eq.gain (1).load(), 6.0f);
    EXPECT_TRUE (eq.eqIn.load());
    EXPECT_EQ (eq.gain (0).load(), 0.0f);
}

TEST (EqKnob, ShortFrequencies)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    // Below 1000 the text is whole hertz. Above that it is k with one decimal and a trailing ".0"
    // dropped, so 7040 gives "7k" and 12345 gives "12.3k".
    for (const auto& c :
         { Case{ 160.0f, "160" }, Case{ 999.4f, "999" }, Case{ 1000.0f, "1k" }, Case{ 2500.0f, "2.5k" },
           Case{ 7000.0f, "7k" }, Case{ 7040.0f, "7k" }, Case{ 12345.0f, "12.3k" }, Case{ 20000.0f, "20k" } })
        EXPECT_EQ (ui::shortFrequencyText (c.hz), c.text) << c.hz;
}

TEST (EqThumb, ItsSignatureMovesWithEverythingTheCurveIsDrawnFrom)
{
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    const std::vector<std::function<void()>> changes{
        [&] { eq.eqIn = false; },       [&] { eq.lowCut = true; },    [&] { eq.lowCutHz = 81.0f; },
        [&] { eq.gain (0) = 0.5f; },    [&] { eq.gain (3) = -0.5f; }, [&] { eq.freq (1) = 401.0f; },
        [&] { eq.freq (2) = 2505.0f; }, [&] { eq.width (1) = 1.1f; }, [&] { eq.width (2) = 0.9f; },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        eq.setFlat();
        // The signature is taken from the engine's EQ settings. Reading it twice with nothing
        // changed must give the same value.
        const auto before = ui::EqThumb::signatureOf (rig.engine->eqSettings (Engine::microphone));
        EXPECT_EQ (ui::EqThumb::signatureOf (rig.engine->eqSettings (Engine::microphone)), before);
        changes[i]();
        // Each of the nine changes, however small, such as gain 0.5 dB or width 1.1, must change
        // the signature.
        EXPECT_NE (ui::EqThumb::signatureOf (rig.engine->eqSettings (Engine::microphone)), before) << "change " << i;
    }

    int clicks = 0;
    ui::EqThumb thumb (*rig.engine, Engine::microphone);
    thumb.setSize (160, 24);
    thumb.onClick = [&clicks] { ++clicks; };
    const juce::Point<float> a (10.0f, 10.0f), far (140.0f, 10.0f);
    thumb.mouseUp (mouseOn (thumb, a, a));
    EXPECT_EQ (clicks, 1);
    // A release 130 pixels away from the press is a drag, so onClick is not called.
    thumb.mouseUp (mouseOn (thumb, far, a)); // a drag is no click
    EXPECT_EQ (clicks, 1);
}

TEST (EqEditorSpectrum, OpeningOnAPlayingToneShowsNoSplashFromTheEmptyRing)
{
    ManualRig rig;
    rig.open (Engine::microphone, ManualRig::mic, twoTones (0.5f, 0.0f));
    rig.prime();
    rig.steps (20); // the tone is already playing when the editor opens
    auto editor = makeEditor (*rig.engine);
    const auto& s = editor->spectrum();
    const auto tone = s.columnOf (toneHz), low = s.columnOf (100.0), high = s.columnOf (10000.0);

    // Right after opening, the ring is not yet full, and the tone column must still show the floor
    // rather than a partial reading.
    rig.steps (4); // less than a ring's worth
    editor->readSpectrum();
    EXPECT_EQ (s.level (tone), -200.0f);
    rig.steps (5); // now more
    editor->readSpectrum();
    EXPECT_NEAR (s.level (tone), 20.0f * std::log10 (0.5f), 1.0f);
    // Once the ring has filled, columns far from the tone stay below −110, so no splash from the
    // empty part of the ring shows.
    EXPECT_LT (s.level (low), -110.0f);
    EXPECT_LT (s.level (high), -110.0f);
}
