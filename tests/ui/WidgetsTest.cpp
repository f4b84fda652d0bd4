// The console's widgets: their arithmetic as tables, their timing on a hand-moved clock, their
// answers to synthetic mouse and key events, and the colours they draw (probed in snapshots).
#include "support/X11Windows.h"
#include "ui/BoothLook.h"
#include "ui/Fader.h"
#include "ui/HoldButton.h"
#include "ui/IconButton.h"
#include "ui/LcdStrip.h"
#include "ui/LedMeter.h"
#include "ui/LitButton.h"
#include "ui/OnAirSign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
// Gives the fader a gain to read and write through two callbacks over one atomic float. It starts
// at 1.0, which is unity or 0 dB, and tests set it back to 1.0 between drags so each drag starts
// from the same place.
struct Gain
{
    std::atomic<float> value{ 1.0f };
    // Both lambdas capture this, so the Gain must outlive any fader built from access().
    ui::Fader::Gain access()
    {
        return { [this] { return value.load(); }, [this] (float g) { value = g; } };
    }
};

// Feeds a meter peaks set by hand. Each read of left or right returns the value and sets it back
// to 0, so a peak set once is seen by one update only. taken counts the reads of the left channel.
struct Peaks
{
    float left = 0.0f, right = 0.0f;
    std::atomic<bool> latch{ false };
    int taken = 0;
    // The four callbacks are, in order: left peak, right peak, read the clip latch, clear the clip
    // latch. The clear callback is what a click on the meter reaches.
    ui::LedMeter::Source source()
    {
        return { [this]
                 {
                     ++taken;
                     return std::exchange (left, 0.0f);
                 },
                 [this] { return std::exchange (right, 0.0f); }, [this] { return latch.load(); },
                 [this] { latch = false; } };
    }
};

// A millisecond clock that moves only when a test sets now, so hold and fall times are exact.
// Being a uint32, it can be started just short of its wrap.
struct ManualClock
{
    juce::uint32 now = 0;
    ui::Clock clock()
    {
        return [this] { return now; };
    }
};

// Builds a mouse event on c at the position at, pressed at downAt, with the same timestamp for the
// event and the press. The last argument marks the mouse as dragged whenever at differs from
// downAt.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                          juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, t, downAt, t, clicks, at != downAt);
}

/** Presses at y and drags by dy pixels (downwards positive). */
void drag (ui::Fader& f, float y, float dy, juce::ModifierKeys mods = {})
{
    // The x position stays at 40 for every drag; only y moves.
    const juce::Point<float> down (40.0f, y);
    // Down, drag, up in this order, all carrying the same press point, so the fader measures the
    // movement from the press.
    f.mouseDown (mouseAt (f, down, down, mods));
    f.mouseDrag (mouseAt (f, down.translated (0.0f, dy), down, mods));
    f.mouseUp (mouseAt (f, down.translated (0.0f, dy), down, mods));
}

// Gain to decibels: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
float dbOf (float gain)
{
    return 20.0f * std::log10 (gain);
}

// Compares each colour channel within the tolerance and ignores alpha.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String describe (juce::Colour c)
{
    return c.toDisplayString (false);
}
} // namespace

// ---------------------------------------------------------------------------------- fader

TEST (FaderScale, EveryRowMapsToItsPositionAndBack)
{
    // Each row of the scale must map from its dB to its position and back exactly.
    for (const auto& row : ui::faderScale)
    {
        EXPECT_FLOAT_EQ (ui::Fader::dbToPosition (row.db), row.position) << row.label;
        EXPECT_FLOAT_EQ (ui::Fader::positionToDb (row.position), row.db) << row.label;
    }
}

TEST (FaderScale, BetweenRowsIsAStraightLineBothWays)
{
    // Pairs each row with the one before it and checks points a quarter, half and nine tenths of
    // the way between them.
    for (size_t i = 1; i < ui::faderScale.size(); ++i)
    {
        const auto& lo = ui::faderScale[i];
        const auto& hi = ui::faderScale[i - 1];
        for (const auto share : { 0.25f, 0.5f, 0.9f })
        {
            const auto db = lo.db + share * (hi.db - lo.db);
            const auto position = lo.position + share * (hi.position - lo.position);
            // The dB tolerance is looser than the position one because a small step in position
            // can be a larger step in dB.
            EXPECT_NEAR (ui::Fader::dbToPosition (db), position, 1e-5f) << lo.label << " share " << share;
            EXPECT_NEAR (ui::Fader::positionToDb (position), db, 1e-3f) << lo.label << " share " << share;
        }
    }
}

TEST (FaderScale, OutsideTheScale)
{
    // Anything above +10 dB clamps to the top, anything below -90 dB to the bottom, and NaN to the
    // bottom.
    EXPECT_EQ (ui::Fader::dbToPosition (10.0f), 1.0f);
    EXPECT_EQ (ui::Fader::dbToPosition (24.0f), 1.0f);
    EXPECT_EQ (ui::Fader::dbToPosition (-90.0f), 0.0f);
    EXPECT_EQ (ui::Fader::dbToPosition (-120.0f), 0.0f);
    EXPECT_EQ (ui::Fader::dbToPosition (std::nanf ("")), 0.0f);
    EXPECT_EQ (ui::Fader::positionToDb (1.0), 10.0f);
    EXPECT_EQ (ui::Fader::positionToDb (0.0), -90.0f);
}

TEST (Fader, SetDbStoresTheGainOrSilence)
{
    struct Case
    {
        float db, gain;
    };
    // -89.4 dB still stores its tiny gain, while -89.5 dB and below store exactly 0. For example,
    // -6 dB stores 10^-0.3, about 0.501, and +10 dB stores about 3.162.
    const Case cases[] = { { 0.0f, 1.0f },
                           { -6.0f, std::pow (10.0f, -6.0f / 20.0f) },
                           { 10.0f, std::pow (10.0f, 0.5f) },
                           { 30.0f, std::pow (10.0f, 0.5f) }, // capped at +10
                           { -89.4f, std::pow (10.0f, -89.4f / 20.0f) },
                           { -89.5f, 0.0f },
                           { -90.0f, 0.0f },
                           { -200.0f, 0.0f },
                           { std::nanf (""), 0.0f } };
    Gain gain;
    ui::Fader fader (gain.access(), false, "MICROPHONE");
    int changes = 0;
    fader.onChange = [&] { ++changes; };
    for (const auto& c : cases)
    {
        fader.setDb (c.db);
        EXPECT_FLOAT_EQ (gain.value.load(), c.gain) << c.db;
    }
    // onChange fires once for each setDb, including the capped, silent and NaN cases: nine cases
    // give nine changes.
    EXPECT_EQ (changes, static_cast<int> (std::size (cases)));
}

TEST (Fader, DraggingMovesFromThePressWithRoundingAboveMinus60)
{
    Gain gain;
    ui::Fader fader (gain.access(), false, "MICROPHONE");
    fader.setBounds (0, 0, 80, 300);
    // 247 pixels, the same span as the knob's travel from 26 to 273 in the drawing test further
    // on.
    const auto travel = 300.0 - 46.0 - 7.0; // knob height 46 at this height

    // Up 30 pixels from 0 dB: position 0.75 + 30 / travel, rounded to 0.1 dB.
    drag (fader, 200.0f, -30.0f);
    // 30 / 247 is about 0.1215, so the position goes from 0.75 to about 0.8715. The dB value for
    // that is then rounded to 0.1 dB.
    const auto expectedUp = std::round (ui::Fader::positionToDb (0.75 + 30.0 / travel) * 10.0f) / 10.0f;
    EXPECT_NEAR (dbOf (gain.value), expectedUp, 1e-4f);
    // Above -60 dB the stored level is a whole number of tenths of a decibel.
    EXPECT_NEAR (fader.currentDb() * 10.0f, std::round (fader.currentDb() * 10.0f), 1e-3f);

    // With Shift the same drag moves a quarter as far, from where this press started.
    gain.value = 1.0f;
    // Pressed at y 10, far from the knob: the result depends only on the movement. With Shift, the
    // 30 pixels count as 7.5.
    drag (fader, 10.0f, -30.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    const auto expectedFine = std::round (ui::Fader::positionToDb (0.75 + 7.5 / travel) * 10.0f) / 10.0f;
    EXPECT_NEAR (dbOf (gain.value), expectedFine, 1e-4f);

    // Below -60 dB the level is used as it is.
    gain.value = 1.0f;
    // (0.75 - 0.03) * 247 is 177.84, so dy is 178 and the position is 0.75 - 178 / 247, about
    // 0.029. That is below -60 dB, where no rounding is applied.
    const auto dy = std::round ((0.75 - 0.03) * travel); // the mouse moves in whole pixels
    const auto p = 0.75 - dy / travel;
    drag (fader, 100.0f, static_cast<float> (dy));
    EXPECT_NEAR (dbOf (gain.value), ui::Fader::positionToDb (p), 1e-3f);
    EXPECT_LT (fader.currentDb(), -60.0f);

    // To the very bottom (and past it): exactly silence, shown as "off".
    drag (fader, 100.0f, 1000.0f);
    // The bottom stores exactly 0, not a tiny gain.
    EXPECT_EQ (gain.value.load(), 0.0f);
    EXPECT_EQ (fader.levelText(), "off");
    // Past the top: +10 dB.
    drag (fader, 100.0f, -1000.0f);
    // 1000 pixels up clamps at +10 dB.
    EXPECT_NEAR (dbOf (gain.value), 10.0f, 1e-4f);
}

TEST (Fader, DoubleClickGivesExactlyUnity)
{
    Gain gain;
    gain.value = 0.123f;
    ui::Fader fader (gain.access(), true, "TO LISTENERS");
    fader.setBounds (0, 0, 80, 300);
    // A double click anywhere on the fader resets the gain from 0.123 to exactly 1.0.
    fader.mouseDoubleClick (mouseAt (fader, { 40, 40 }, { 40, 40 }, {}, 2));
    EXPECT_EQ (gain.value.load(), 1.0f);
}

TEST (Fader, WheelKeepsItsRemainderAndStepsByLevel)
{
    Gain gain;
    ui::Fader fader (gain.access(), false, "SONGS");
    fader.setBounds (0, 0, 80, 300);
    // Value-initialised, so deltaX, isReversed and the other fields start at zero or false.
    juce::MouseWheelDetails wheel{};
    const auto e = mouseAt (fader, { 40, 40 }, { 40, 40 });

    // The fader scales deltaY by 4.3 into wheel steps: 0.1 gives 0.43, too little for a step, so
    // the gain stays at 1.0 and the 0.43 is kept.
    wheel.deltaY = 0.1f; // 0.43: no step yet
    fader.mouseWheelMove (e, wheel);
    EXPECT_EQ (gain.value.load(), 1.0f);
    EXPECT_NEAR (fader.wheelRemainder(), 0.43f, 1e-5f);
    // 0.43 + 0.15 * 4.3 = 1.075: one step of 0.5 dB, with 0.075 carried over.
    wheel.deltaY = 0.15f; // 1.075: one step of 0.5 dB, 0.075 kept
    fader.mouseWheelMove (e, wheel);
    EXPECT_NEAR (dbOf (gain.value), 0.5f, 1e-4f);
    EXPECT_NEAR (fader.wheelRemainder(), 0.075f, 1e-5f);

    // isReversed flips the sign: 0.075 - 0.5 * 4.3 = -2.075. That is two steps down from +0.5 dB
    // to -0.5 dB, keeping -0.075.
    wheel.isReversed = true; // the same movement reversed goes down
    wheel.deltaY = 0.5f;     // 0.075 - 2.15 = -2.075: two steps down
    fader.mouseWheelMove (e, wheel);
    EXPECT_NEAR (dbOf (gain.value), -0.5f, 1e-4f);
    EXPECT_NEAR (fader.wheelRemainder(), -0.075f, 1e-5f);

    // Steps land on 0.5 dB: from -6.23 dB one step up gives -5.5 dB.
    wheel = {};
    // setDb leaves the remainder alone. -0.075 + 0.3 * 4.3 = 1.215 is one step, and the step lands
    // on the 0.5 dB grid at -5.5 dB, not at -5.73 dB.
    fader.setDb (-6.23f);
    wheel.deltaY = 0.3f; // -0.075 + 1.29
    fader.mouseWheelMove (e, wheel);
    EXPECT_NEAR (dbOf (gain.value), -5.5f, 1e-4f);

    // Below -59 dB (silence included) a step is 5 dB.
    for (const auto start : { -70.0f, -200.0f })
    {
        // The remainder is now 0.215, so adding 4.3 makes four steps. Each step is 5 dB down here,
        // for 20 dB in all, and the result is snapped to 0.5 dB.
        fader.setDb (start);
        const auto before = fader.currentDb();
        wheel.deltaY = 1.0f; // remainder 0.215 + 4.3: four steps
        fader.mouseWheelMove (e, wheel);
        EXPECT_NEAR (fader.currentDb(), std::round ((before + 20.0f) / 0.5f) * 0.5f, 1e-3f) << start;
    }
}

TEST (Fader, ArrowsAndPageKeysMoveItAndItSaysItsLevel)
{
    Gain gain;
    ui::Fader fader (gain.access(), false, "MICROPHONE");
    // The fader takes keyboard focus, so the arrow and page keys reach it.
    EXPECT_TRUE (fader.getWantsKeyboardFocus());
    struct Case
    {
        int key;
        float expectedDb;
    };
    // Starting from 0 dB: up +0.5 dB, down back to 0, page down -5 dB, page up back to 0. The
    // steps run in sequence on one fader.
    const Case cases[] = { { juce::KeyPress::upKey, 0.5f },
                           { juce::KeyPress::downKey, 0.0f },
                           { juce::KeyPress::pageDownKey, -5.0f },
                           { juce::KeyPress::pageUpKey, 0.0f } };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (fader.keyPressed (juce::KeyPress (c.key)));
        EXPECT_NEAR (fader.currentDb(), c.expectedDb, 1e-4f) << c.key;
    }
    // A key the fader does not use returns false.
    EXPECT_FALSE (fader.keyPressed (juce::KeyPress ('x')));

    fader.setDb (-6.0f);
    // The handler a screen reader is given (the window makes it; here it is made directly).
    const auto handler = fader.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "MICROPHONE fader");
    ASSERT_NE (handler->getValueInterface(), nullptr);
    // A whole decibel value is spoken with no decimal; silence is spoken as "off".
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "-6 dB");
    fader.setDb (-200.0f);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "off");
}

TEST (Fader, KnobIsDrawnAtItsLevelAndAtTheBottomForSilence)
{
    Gain gain;
    ui::Fader fader (gain.access(), true, "TO LISTENERS");
    fader.setBounds (0, 0, 80, 300);
    // Travel: top 26, bottom 273; the knob's centre bar is white across the knob.
    const auto cx = 34.0f + (80.0f - 34.0f) / 2.0f;
    // At 0 dB the knob's bar sits at 273 - 0.75 * 247 = 87.75. Silence puts it at the bottom, 273.
    for (const auto& [db, y] : { std::pair<float, float>{ 0.0f, 273.0f - 0.75f * 247.0f }, { -200.0f, 273.0f } })
    {
        fader.setDb (db);
        const auto image = fader.createComponentSnapshot (fader.getLocalBounds(), true, 1.0f);
        // Taking y - 0.5 and truncating gives row 87 for 0 dB and row 272 for silence.
        const auto bar = image.getPixelAt (juce::roundToInt (cx + 6.0f), static_cast<int> (y - 0.5f));
        EXPECT_GT (bar.getBrightness(), 0.9f) << db << " " << describe (bar);
        // The master knob is red a little above the bar.
        const auto body = image.getPixelAt (juce::roundToInt (cx + 6.0f), static_cast<int> (y - 8.0f));
        // This fader was built with true as its second argument; 8 pixels above the bar, its body
        // must be red-dominant.
        EXPECT_GT (body.getRed(), 2 * body.getGreen()) << db << " " << describe (body);
    }
}

// ---------------------------------------------------------------------------------- meter

TEST (TickShare, RunsItsShareOfTheTicksEvenlySpread)
{
    struct Case
    {
        int rate, tickRate;
    };
    for (const auto c : { Case{ 12, 30 }, Case{ 4, 30 }, Case{ 5, 30 }, Case{ 30, 30 }, Case{ 7, 25 } })
    {
        ui::TickShare share (c.rate, c.tickRate);
        // shortest starts at 2^20, a value larger than any gap.
        int dues = 0, last = 0, shortest = 1 << 20, longest = 0;
        // Three full cycles of ticks, with due() asked once per tick.
        for (int tick = 1; tick <= 3 * c.tickRate; ++tick)
            if (share.due())
            {
                ++dues;
                if (last > 0)
                {
                    shortest = std::min (shortest, tick - last);
                    longest = std::max (longest, tick - last);
                }
                last = tick;
            }
        // Exactly rate dues per cycle. The gaps between them stay between the floor and the
        // ceiling of tickRate / rate: for 12 in 30 that is 2 or 3 ticks, for 7 in 25 it is 3 or 4.
        EXPECT_EQ (dues, 3 * c.rate) << c.rate << " in " << c.tickRate;
        EXPECT_GE (shortest, c.tickRate / c.rate) << c.rate << " in " << c.tickRate;
        EXPECT_LE (longest, (c.tickRate + c.rate - 1) / c.rate) << c.rate << " in " << c.tickRate;
    }
}

TEST (LedMeter, SegmentColoursChangeAtMinus12AndMinus3)
{
    struct Case
    {
        float threshold;
        juce::Colour colour;
    };
    // Each boundary belongs to the louder colour: -12.01 is low and -12 is mid, -3.01 is mid and
    // -3 is high.
    const Case cases[] = { { -54.0f, look::colour (look::meterLow) }, { -12.01f, look::colour (look::meterLow) },
                           { -12.0f, look::colour (look::meterMid) }, { -3.01f, look::colour (look::meterMid) },
                           { -3.0f, look::colour (look::meterHigh) }, { 0.0f, look::colour (look::meterHigh) } };
    for (const auto& c : cases)
        EXPECT_EQ (ui::LedMeter::segmentColour (c.threshold), c.colour) << c.threshold;
}

TEST (LedMeter, PeaksAreHeldOneAndAHalfSecondsThenFall)
{
    // The clock starts just before it wraps, as the millisecond counter does after 49 days.
    ManualClock clock;
    // 256 ms before the 32-bit counter wraps. The loop below crosses zero, so the hold time must
    // survive the wrap.
    clock.now = 0xffffff00u;
    Peaks peaks;
    ui::LedMeter meter (peaks.source(), false, "MICROPHONE", clock.clock());

    // Level and hold both take the new peak; the right channel is never fed and stays at 0.
    peaks.left = 0.5f;
    EXPECT_TRUE (meter.update());
    EXPECT_EQ (meter.level (0), 0.5f);
    EXPECT_EQ (meter.hold (0), 0.5f);
    EXPECT_EQ (meter.hold (1), 0.0f);

    const auto start = clock.now;
    float expectedLevel = 0.5f;
    // 45 updates 33 ms apart, ending at 1485 ms. Each update multiplies the level by 0.912, so it
    // ends near 0.5 * 0.912^45, about 0.008, while the hold stays at 0.5.
    for (juce::uint32 t = 33; t <= 1500; t += 33)
    {
        clock.now = start + t;
        meter.update();
        expectedLevel *= 0.912f;
        EXPECT_EQ (meter.hold (0), 0.5f) << t;
    }
    EXPECT_NEAR (meter.level (0), expectedLevel, 1e-6f);
    // The hold lasts through exactly 1500 ms. At 1501 ms it starts to fall, by a factor of 0.84
    // per update.
    clock.now = start + 1500;
    meter.update();
    EXPECT_EQ (meter.hold (0), 0.5f);
    clock.now = start + 1501;
    meter.update();
    EXPECT_FLOAT_EQ (meter.hold (0), 0.5f * 0.84f);

    // A lower peak does not replace a higher hold; a higher one does, with its own time.
    peaks.left = 0.3f;
    meter.update();
    EXPECT_FLOAT_EQ (meter.hold (0), 0.5f * 0.84f * 0.84f);
    // 0.9 is above the hold, so the level and the hold both jump to it and its hold time starts
    // again.
    peaks.left = 0.9f;
    meter.update();
    EXPECT_EQ (meter.hold (0), 0.9f);
    EXPECT_EQ (meter.level (0), 0.9f);
}

TEST (LedMeter, WithNoSignalItFallsToZeroAndStopsRepainting)
{
    ManualClock clock;
    Peaks peaks;
    ui::LedMeter meter (peaks.source(), false, "SOUND BOARD", clock.clock());
    peaks.left = peaks.right = 1.0f;
    meter.update();
    int ticks = 0;
    // update() returns true while something still changes. The cap of 10000 ends the loop if the
    // meter never settles, and the check below catches that case.
    while (meter.update() && ticks < 10000)
    {
        clock.now += 33;
        ++ticks;
    }
    EXPECT_EQ (meter.level (0), 0.0f);
    EXPECT_EQ (meter.level (1), 0.0f);
    EXPECT_EQ (meter.hold (0), 0.0f);
    EXPECT_LT (ticks, 10000);
    // Once both channels rest at zero, further updates report nothing to repaint and the meter
    // reads "silent".
    EXPECT_FALSE (meter.update());
    EXPECT_EQ (meter.levelText(), "silent");
}

TEST (LedMeter, AClickClearsTheClipLatchUntilTheMixerSetsItAgain)
{
    Peaks peaks;
    // No clock is passed here; this test does not depend on timing.
    ui::LedMeter meter (peaks.source(), false, "MICROPHONE");
    meter.setBounds (0, 0, 40, 200);
    peaks.latch = true;
    EXPECT_TRUE (meter.update());
    EXPECT_TRUE (meter.clipShown());
    // The click clears the mixer's latch through the source's clear callback, not just the meter's
    // lamp.
    meter.mouseDown (mouseAt (meter, { 10, 5 }, { 10, 5 }));
    EXPECT_FALSE (peaks.latch.load());
    EXPECT_FALSE (meter.clipShown());
    // With the latch cleared and no peaks, there is nothing to redraw.
    EXPECT_FALSE (meter.update());
    peaks.latch = true;
    EXPECT_TRUE (meter.update());
    EXPECT_TRUE (meter.clipShown());
}

TEST (LedMeter, ReductionFallsBackAndSnapsToZero)
{
    Peaks peaks;
    // The true argument lets this meter take a reduction source. std::exchange makes each value
    // visible to one update only.
    ui::LedMeter meter (peaks.source(), true, "TO LISTENERS");
    float source = 4.0f;
    meter.reductionSource = [&] { return std::exchange (source, 0.0f); };
    meter.update();
    EXPECT_EQ (meter.reductionDb(), 4.0f);
    meter.update();
    // With no new value, the reduction falls by 0.86 per update: 4.0 becomes 3.44.
    EXPECT_FLOAT_EQ (meter.reductionDb(), 4.0f * 0.86f);
    // 3.9 is above the fallen 3.44, so it replaces it.
    source = 3.9f; // higher than the fallen value: taken
    meter.update();
    EXPECT_EQ (meter.reductionDb(), 3.9f);
    int ticks = 0;
    while (meter.reductionDb() > 0.0f && ++ticks < 1000)
        meter.update();
    // The fall ends at exactly 0, not at a tiny remainder, and then update() reports nothing left
    // to draw.
    EXPECT_EQ (meter.reductionDb(), 0.0f);
    EXPECT_FALSE (meter.update());
}

namespace
{
/** The centre of segment k of the left column of a meter drawn at this size. */
juce::Point<int> segmentCentre (int width, int height, bool output, int k, int* count = nullptr)
{
    // Output meters lose 21 pixels of width here. For a 40 x 220 input meter: the well is 40 by
    // 200, the inner height ih is 195, the top it is 21.5, and the column centre x is 10.
    const float sc = output ? 21.0f : 0.0f;
    const float mt = 19.0f, wellW = static_cast<float> (width) - sc, wellH = static_cast<float> (height) - 19.0f - 1.0f;
    const float iw = wellW - 5.0f, cw = (iw - 2.0f) / 2.0f, it = mt + 2.5f, ih = wellH - 5.0f;
    // The segment count comes from the meter's own function, so this stays in step with its
    // drawing.
    const int n = ui::LedMeter::segmentCount (ih, output);
    if (count != nullptr)
        *count = n;
    const float d = ih / static_cast<float> (n);
    // Segments are counted from the bottom: segment k is centred (k + 0.5) segment heights above
    // the inner bottom.
    return { static_cast<int> (2.5f + cw / 2.0f), static_cast<int> (it + ih - (static_cast<float> (k) + 0.5f) * d) };
}
} // namespace

TEST (LedMeter, SegmentsAreDrawnGreenAmberAndRedAtTheirHeights)
{
    Peaks peaks;
    ManualClock clock;
    ui::LedMeter meter (peaks.source(), false, "MICROPHONE", clock.clock());
    meter.setBounds (0, 0, 40, 220);
    // A full-scale peak on both channels lights every segment.
    peaks.left = peaks.right = 1.0f;
    meter.update();
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    int n = 0;
    segmentCentre (40, 220, false, 0, &n);
    ASSERT_GE (n, 10);
    for (int k = 0; k < n; ++k)
    {
        // Thresholds are spread evenly from -54 dB at segment 0 up to 0 dB at the top segment.
        const auto threshold = static_cast<float> (k) * 54.0f / static_cast<float> (n - 1) - 54.0f;
        const auto expected = threshold >= -3.0f    ? look::colour (look::meterHigh)
                              : threshold >= -12.0f ? look::colour (look::meterMid)
                                                    : look::colour (look::meterLow);
        const auto at = segmentCentre (40, 220, false, k);
        const auto pixel = image.getPixelAt (at.x, at.y);
        EXPECT_TRUE (near (pixel, expected)) << "segment " << k << " (" << threshold << " dB): " << describe (pixel);
    }

    // At -6 dB the segments above -6 dB are dark.
    peaks.left = 0.5f;
    // About 13 seconds of updates with no new peaks let both the level and the hold fall from full
    // scale. 0.5 is read by the first update only and is then zeroed.
    for (int i = 0; i < 400; ++i, clock.now += 33)
        meter.update();
    // Fed again just before the snapshot: 0.5 is about -6 dB, so the 0 dB segment stays dark while
    // the segment about 8 dB below the top lies in the amber range.
    peaks.left = 0.5f;
    meter.update();
    const auto quieter = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    const auto top = segmentCentre (40, 220, false, n - 1);
    EXPECT_LT (quieter.getPixelAt (top.x, top.y).getBrightness(), 0.3f);
    const auto amber =
        segmentCentre (40, 220, false, n - 1 - static_cast<int> (8.0f / (54.0f / static_cast<float> (n - 1))));
    EXPECT_TRUE (near (quieter.getPixelAt (amber.x, amber.y), look::colour (look::meterMid)))
        << describe (quieter.getPixelAt (amber.x, amber.y));
}

TEST (LedMeter, TheLimitBadgeLightsAboveATenthOfADecibel)
{
    Peaks peaks;
    ui::LedMeter meter (peaks.source(), true, "TO LISTENERS");
    meter.setBounds (0, 0, 60, 200);
    float reduction = 0.0f;
    // Unlike std::exchange, this lambda returns the same reduction on every update.
    meter.reductionSource = [&] { return reduction; };
    struct Case
    {
        float db;
        bool lit;
    };
    // 0.1 dB stays dark and 0.2 dB lights. The lit colour moves from warning to meterHigh by db /
    // 6, clamped to 1, so 6 dB is fully meterHigh.
    for (const auto& c : { Case{ 0.1f, false }, Case{ 0.2f, true }, Case{ 6.0f, true } })
    {
        reduction = c.db;
        meter.update();
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
        // Pixel (4, 7) lies on the badge face, left of its text.
        const auto face = image.getPixelAt (4, 7); // left of the text
        const auto expected =
            look::colour (look::warning)
                .interpolatedWith (look::colour (look::meterHigh), juce::jlimit (0.0f, 1.0f, c.db / 6.0f));
        if (c.lit)
            EXPECT_TRUE (near (face, expected, 6)) << c.db << ": " << describe (face);
        else
            EXPECT_LT (face.getBrightness(), 0.25f) << c.db << ": " << describe (face);
    }
}

// ---------------------------------------------------------------------------------- sign, strip, buttons

TEST (OnAirSign, LiveIsRedAndPulsesNotLiveIsGreyAndStill)
{
    ui::OnAirSign sign;
    sign.setBounds (0, 0, 400, 64);
    // Not live: the face must be grey, with red and blue within 20 of each other.
    sign.set (false, {}, "Press GO LIVE when the service begins.");
    EXPECT_FALSE (sign.isPulsing());
    auto image = sign.createComponentSnapshot (sign.getLocalBounds(), true, 1.0f);
    // Pixel (12, 32) is near the left edge, at half of the sign's 64-pixel height.
    auto face = image.getPixelAt (12, 32);
    EXPECT_LT (std::abs (face.getRed() - face.getBlue()), 20) << describe (face);

    sign.set (true, "Sunday Morning Service", "3 listening");
    EXPECT_TRUE (sign.isPulsing());
    image = sign.createComponentSnapshot (sign.getLocalBounds(), true, 1.0f);
    face = image.getPixelAt (12, 32);
    EXPECT_GT (face.getRed(), 150) << describe (face);
    EXPECT_LT (face.getGreen(), 90) << describe (face);
    EXPECT_LT (face.getBlue(), 90) << describe (face);

    // Each call to pulse() advances the phase while the sign is live.
    const auto phase = sign.pulsePhase();
    sign.pulse();
    EXPECT_GT (sign.pulsePhase(), phase) << "each pulse its owner gives moves it on";

    sign.set (false, {}, {});
    EXPECT_FALSE (sign.isPulsing());
    const auto still = sign.pulsePhase();
    // When the sign is not live, pulse() leaves the phase where it was.
    sign.pulse();
    EXPECT_EQ (sign.pulsePhase(), still) << "a sign that is not live stands still";
}

TEST (LcdStrip, EachToneHasItsLamp)
{
    ui::LcdStrip strip;
    strip.setBounds (0, 0, 500, 60);
    struct Case
    {
        ui::LcdTone tone;
        juce::Colour lamp;
    };
    for (const auto& c : { Case{ ui::LcdTone::info, look::colour (look::information) },
                           Case{ ui::LcdTone::warning, look::colour (look::warning) },
                           Case{ ui::LcdTone::error, look::colour (look::meterHigh) } })
    {
        // The same text is shown each time; only the tone changes, and with it the lamp colour.
        strip.set ("No sound coming in yet. Pick a source and check the board and cable.", c.tone);
        const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
        // Lamp: lx = 13 + 1.5, ly = 5 + (49 - 9) / 2; its centre is 4.5 further.
        const auto lamp = image.getPixelAt (19, 29);
        EXPECT_TRUE (near (lamp, c.lamp, 4)) << static_cast<int> (c.tone) << ": " << describe (lamp);
    }
    // A screen reader is given the strip's text as its value.
    EXPECT_EQ (strip.createAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
               "No sound coming in yet. Pick a source and check the board and cable.");
}

TEST (LitButton, ALitButtonShowsItsColourAnUnlitOneOnlyItsBar)
{
    ui::LitButton button ("LISTEN", look::colour (look::accent), look::colour (look::textOnAccent));
    button.setBounds (0, 0, 100, 34);
    // Pixel (4, 28) is near the lower left of a 34-pixel-high button.
    auto faceNearEdge = [&]
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (4, 28);
    };
    // Unlit, the face is grey: red and blue within 25 of each other.
    const auto unlit = faceNearEdge();
    EXPECT_LT (std::abs (unlit.getRed() - unlit.getBlue()), 25) << describe (unlit);

    for (const auto how : { 0, 1 })
    {
        if (how == 0)
            button.setToggleState (true, juce::dontSendNotification);
        else
        {
            // The toggle is turned off first, so in the second round forceLit alone has to light
            // the button.
            button.setToggleState (false, juce::dontSendNotification);
            button.forceLit = true;
        }
        EXPECT_TRUE (button.isLit());
        const auto lit = faceNearEdge();
        // Amber: strong red, less green, little blue.
        EXPECT_GT (lit.getRed(), 180) << describe (lit);
        EXPECT_GT (lit.getRed(), lit.getGreen()) << describe (lit);
        EXPECT_GT (lit.getGreen(), 2 * lit.getBlue()) << describe (lit);
    }
}

TEST (IconButton, DrawsItsIconInTheTextColour)
{
    // Installed before the buttons are made; the same call returns the look whose font is used
    // below.
    look::BoothLook::installed();
    for (const auto kind : { ui::IconKind::play, ui::IconKind::stop, ui::IconKind::next })
    {
        ui::IconButton button ("Play", kind);
        button.setBounds (0, 0, 120, 44);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        // The icon starts at x0 and is s = 15 wide; its middle row is filled in cream.
        const auto font = look::BoothLook::installed().getTextButtonFont (button, 44);
        // The icon, 0.34 * 44 = 14.96 pixels wide, an 8-pixel gap and the text are centred
        // together. x0 is where the icon starts.
        const auto x0 = (120.0f - (0.34f * 44.0f + 8.0f + font.getStringWidthFloat ("Play"))) / 2.0f;
        // 3 pixels into the icon, on row 22, the middle of 44.
        const auto pixel = image.getPixelAt (juce::roundToInt (x0 + 3.0f), 22);
        EXPECT_TRUE (near (pixel, look::colour (look::text), 12))
            << static_cast<int> (kind) << ": " << describe (pixel);
    }
}

// ---------------------------------------------------------------------------------- hold button

class Hold : public ::testing::Test
{
protected:
    // Every test starts with a 400 x 60 button whose onHeld only counts calls.
    Hold()
    {
        button.setBounds (0, 0, 400, 60);
        button.onHeld = [this] { ++held; };
    }
    // Press and release use the same point, well inside the button.
    void press() { button.mouseDown (mouseAt (button, { 100, 30 }, { 100, 30 })); }
    void release() { button.mouseUp (mouseAt (button, { 100, 30 }, { 100, 30 })); }
    // Sets the time and runs the timer callback directly, so no real timer is waited for.
    void tickAt (juce::uint32 ms)
    {
        clock.now = start + ms;
        button.timerCallback();
    }

    ManualClock clock;
    // 1024 ms before the counter wraps, so a 2000 ms hold crosses zero.
    juce::uint32 start = 0xfffffc00u; // across the counter's wrap
    // The button reads the fixture's clock each time it asks for the time.
    HoldButton button{ [this] { return clock.now; } };
    int held = 0;
};

TEST_F (Hold, ProgressRisesWithTheHeldTime)
{
    clock.now = start;
    press();
    EXPECT_TRUE (button.isTimerRunning());
    // Progress is the held time over 2000 ms: 500 ms gives 0.25, and 1999 ms gives 0.9995 with no
    // call to onHeld yet.
    for (const auto& [ms, expected] :
         { std::pair<juce::uint32, float>{ 0, 0.0f }, { 500, 0.25f }, { 1000, 0.5f }, { 1999, 0.9995f } })
    {
        tickAt (ms);
        EXPECT_FLOAT_EQ (button.progress(), expected) << ms;
    }
    EXPECT_EQ (held, 0);
}

TEST_F (Hold, ReleasedEarlyItEndsNothingAndEmpties)
{
    clock.now = start;
    press();
    // 1900 ms is 0.95 of the way. Releasing then empties the fill, stops the timer and calls
    // nothing.
    tickAt (1900);
    EXPECT_GT (button.progress(), 0.9f);
    release();
    EXPECT_EQ (button.progress(), 0.0f);
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (held, 0);
}

TEST_F (Hold, HeldToTheEndItCallsOnHeldOnceAndEmpties)
{
    clock.now = start;
    press();
    tickAt (1000);
    // At 2000 ms onHeld is called once, the fill empties and the timer stops while the button is
    // still pressed.
    tickAt (2000);
    EXPECT_EQ (held, 1);
    EXPECT_EQ (button.progress(), 0.0f);
    EXPECT_FALSE (button.isTimerRunning());
    // Still pressed: nothing more happens, and the release keeps it empty.
    clock.now = start + 5000;
    // Releasing after completion does not call onHeld again.
    release();
    EXPECT_EQ (held, 1);
    EXPECT_EQ (button.progress(), 0.0f);
}

TEST_F (Hold, TheFillIsRedUpToTheProgress)
{
    // Half progress fills the left 200 pixels: x 60 is inside the fill and x 340 is outside.
    button.showProgressForPicture (0.5f);
    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    const auto filled = image.getPixelAt (60, 10), empty = image.getPixelAt (340, 10);
    EXPECT_GT (filled.getRed(), 180) << describe (filled);
    EXPECT_LT (empty.getRed(), 110) << describe (empty);
    EXPECT_EQ (button.createAccessibilityHandler()->getTitle(), "Press and hold to end broadcast");
}

TEST (LedMeter, ASteadyLevelDoesNotRedrawTheMeter)
{
    ManualClock clock;
    Peaks peaks;
    ui::LedMeter meter (peaks.source(), false, "MICROPHONE", clock.clock());
    meter.setBounds (0, 0, 40, 220);
    peaks.left = peaks.right = 0.5f;
    meter.update();
    // A new level asks for a repaint. Taking a snapshot paints the meter, which clears the
    // request.
    EXPECT_TRUE (meter.needsRepaint());
    meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    EXPECT_FALSE (meter.needsRepaint());

    // A level that moves inside one segment changes the values but not the picture.
    for (const auto peak : { 0.501f, 0.499f, 0.5f })
    {
        clock.now += 33;
        peaks.left = peaks.right = peak;
        EXPECT_TRUE (meter.update()) << peak;
        EXPECT_FALSE (meter.needsRepaint()) << peak;
    }
    // One that reaches another segment, or a clip, does.
    peaks.left = 1.0f;
    meter.update();
    EXPECT_TRUE (meter.needsRepaint());
    meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    peaks.latch = true;
    meter.update();
    EXPECT_TRUE (meter.needsRepaint());
}

TEST (Fader, FocusIsDrawnAsAnAmberRingAroundTheKnob)
{
    // Keyboard focus needs a window: the fader is put on the test's display (a bare one, so
    // the window manager's names are made first, as a desktop has them).
    x11windows::createWindowManagerAtoms();
    Gain gain;
    ui::Fader fader (gain.access(), false, "MICROPHONE");
    fader.setBounds (100, 100, 80, 300);
    // Style flags of 0 put the fader on the display as its own window, which keyboard focus needs.
    fader.addToDesktop (0);
    fader.setVisible (true);
    const auto ringPixel = [&]
    {
        const auto image = fader.createComponentSnapshot (fader.getLocalBounds(), true, 1.0f);
        // The ring's left edge (kl - 1 = 41.7) beside the knob at 0 dB (64.75 to 110.75), above
        // the 0 dB mark.
        return image.getPixelAt (41, 75);
    };
    const auto before = ringPixel();
    // Focus can take more than one pass of the message loop to arrive: up to 100 tries, each
    // running the loop for 20 ms.
    for (int i = 0; i < 100 && ! fader.hasKeyboardFocus (false); ++i)
    {
        fader.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    ASSERT_TRUE (fader.hasKeyboardFocus (false));
    const auto focused = ringPixel();
    // Focus must visibly change the pixel beside the knob at (41, 75), by more than 20 in at least
    // one channel.
    EXPECT_FALSE (near (before, focused, 20)) << describe (before) << " " << describe (focused);
    // Amber over the panel: clearly more red than blue.
    EXPECT_GT (focused.getRed(), focused.getBlue() + 60) << describe (focused);
    // The window is taken down before the fader is destroyed at the end of the test.
    fader.removeFromDesktop();
}
