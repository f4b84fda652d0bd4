/*
 * Draws the console's own controls: a gain fader, a two-column LED meter, an on-air sign, a status
 * LCD strip, lit and icon buttons, and a press-and-hold button. The fader never stores a level of
 * its own. It reads and writes a linear gain through the get and set pair in Gain, and maps dB to
 * a travel position by piecewise-linear interpolation over the faderScale table, both for drawing
 * and for dragging. The meter polls its Source on a 30 Hz timer, decays its columns there, and
 * repaints only when update reports a change and needsRepaint agrees. Animated widgets read time
 * through a Clock, and the fader, meter, sign, LCD strip and hold button each give screen readers
 * a read-only spoken value through spokenHandler.
 */
#include "ui/Widgets.h"

#include "engine/Strip.h"
#include "ui/BoothLook.h"

#include <cmath>

namespace ui
{
namespace
{
/** A value a screen reader reads out, such as "-6 dB"; the widgets are changed by the mouse
    and keys, not through the reader's value. */
class SpokenValue : public juce::AccessibilityTextValueInterface
{
public:
    // The reader function is called on every query rather than cached, so the spoken text always
    // matches the widget's present state.
    explicit SpokenValue (std::function<juce::String()> read)
        : read (std::move (read))
    {
    }
    // Reporting read-only keeps the reader from offering an edit. setValueAsString is then a
    // no-op, so a widget's state changes only through the mouse and keys.
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return read(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> read;
};

// The handler owns a fresh SpokenValue built from read. Actions default to none, as for a meter or
// a sign that only reports.
std::unique_ptr<juce::AccessibilityHandler> spokenHandler (juce::Component& c, juce::AccessibilityRole role,
                                                           std::function<juce::String()> read,
                                                           juce::AccessibilityActions actions = {})
{
    return std::make_unique<juce::AccessibilityHandler> (
        c, role, std::move (actions),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<SpokenValue> (std::move (read)) });
}

juce::String dbText (float db)
{
    // One decimal is kept only above -10 dB and only when the value is more than 0.05 away from a
    // whole number. For example, -3.5 gives "-3.5 dB", 2.04 gives "2 dB", and -12.5 is shown with
    // no decimals.
    return juce::String (db, db > -10.0f && std::abs (db - std::round (db)) > 0.05f ? 1 : 0) + " dB";
}

juce::Font kerned (juce::Font f)
{
    // A factor of 0.07 spreads the glyphs slightly beyond the font's normal spacing.
    f.setExtraKerningFactor (0.07f);
    return f;
}

/** A rounded rectangle outline with its width and height kept from going negative. */
juce::Rectangle<float> insetHalf (juce::Rectangle<float> r)
{
    // Moving the edges in by half a pixel centres a one-pixel stroke on whole pixels: {0, 0, 10,
    // 4} becomes {0.5, 0.5, 9, 3}. A zero-width input gives width 0 rather than -1.
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
             juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}
} // namespace

Clock systemClock()
{
    // The millisecond counter wraps, so callers compare its readings as unsigned differences.
    return [] { return juce::Time::getMillisecondCounter(); };
}

// Rows run from the top of the travel down, with db and position both falling. dbToPosition and
// positionToDb rely on this order. 0 dB sits at three quarters of the travel, which leaves 10 dB
// of boost above it, and -90 dB at the very bottom is shown as "off".
const std::array<FaderScaleRow, 10> faderScale{ {
    { 10.0f, 1.0f, "+10" },
    { 5.0f, 0.875f, "+5" },
    { 0.0f, 0.75f, "0" },
    { -5.0f, 0.625f, "-5" },
    { -10.0f, 0.5f, "-10" },
    { -20.0f, 0.35f, "-20" },
    { -30.0f, 0.225f, "-30" },
    { -40.0f, 0.125f, "-40" },
    { -60.0f, 0.065f, "-60" },
    { -90.0f, 0.0f, "off" },
} };

// These levels lie between the labelled rows. paint draws them as shorter, dimmer ticks with no
// text.
const std::array<float, 8> faderMinorMarks{ 7.5f, 2.5f, -2.5f, -7.5f, -15.0f, -25.0f, -35.0f, -50.0f };

//==============================================================================
namespace
{
// Holds the fader layout derived from the component bounds; paint builds one per call. The knob's
// centre runs from top down to bottom, and a position of 0 lies at bottom.
struct FaderGeometry
{
    float kh, top, bottom, travel, sw, cx, kw, kl, m;

    explicit FaderGeometry (juce::Rectangle<int> bounds)
    {
        const auto w = static_cast<float> (bounds.getWidth()), h = static_cast<float> (bounds.getHeight());
        // With a 200 px high fader, 0.17 × 200 = 34, inside the 30 to 46 clamp, so kh = 34. That
        // gives top = 20, bottom = 179 and travel = 159.
        kh = juce::jlimit (30.0f, 46.0f, 0.17f * h);
        top = kh / 2 + 3.0f;
        bottom = h - kh / 2 - 4.0f;
        travel = bottom - top;
        // With an 80 px wide fader, sw = min(35.2, 34) = 34. Then cx = 57, kw = jlimit(22, 34,
        // 28.52) = 28.52, kl = 42.74 and m = 39.74, so the scale text sits left of m and the slot
        // and knob sit right of it.
        sw = juce::jmin (0.44f * w, 34.0f);
        cx = sw + (w - sw) / 2;
        kw = juce::jlimit (22.0f, 34.0f, 0.62f * (w - sw));
        kl = cx - kw / 2;
        m = kl - 3.0f;
    }
    // Position 1 maps to top and 0 maps to bottom, because screen y grows downward.
    float yOf (float position) const { return bottom - position * travel; }
};
} // namespace

Fader::Gain Fader::gainOf (Strip& strip)
{
    // Both lambdas capture the strip by reference, so the strip must outlive the fader.
    return { [&strip] { return strip.gain(); }, [&strip] (float g) { strip.setGain (g); } };
}

Fader::Fader (Gain g, bool isMaster, const juce::String& name)
    : gain (std::move (g))
    , master (isMaster)
{
    // The title is what a screen reader announces for the control, for example "Mic 1 fader".
    setTitle (name + " fader");
    setWantsKeyboardFocus (true);
    // The knob is redrawn when the pointer enters or leaves it.
    setRepaintsOnMouseActivity (true);
}

Fader::Fader (Strip& strip, bool isMaster, const juce::String& name)
    : Fader (gainOf (strip), isMaster, name)
{
}

float Fader::dbToPosition (float db)
{
    if (db >= faderScale[0].db)
        return 1.0f;
    for (size_t i = 1; i < faderScale.size(); ++i)
    {
        const auto& lo = faderScale[i];
        const auto& hi = faderScale[i - 1];
        if (db >= lo.db)
            return lo.position + (db - lo.db) / (hi.db - lo.db) * (hi.position - lo.position);
    }
    return 0.0f;
}

// The inverse of dbToPosition over the same rows. For p = 0.5625 the first row with position at or
// below p is -10 dB, giving -10 + 0.0625/0.125 × 5 = -7.5 dB. A p below 0 passes no row and
// returns -90.
float Fader::positionToDb (double p)
{
    if (p >= 1.0)
        return faderScale[0].db;
    for (size_t i = 1; i < faderScale.size(); ++i)
    {
        const auto& lo = faderScale[i];
        const auto& hi = faderScale[i - 1];
        if (static_cast<double> (lo.position) <= p)
            return static_cast<float> (lo.db + (p - lo.position) / (hi.position - lo.position) * (hi.db - lo.db));
    }
    return -90.0f;
}

// Converts dB to the linear gain stored through Gain. NaN, anything below -90 dB, and values below
// -89.5 dB all give 0, which is off. Levels above +10 dB are capped at +10. For example, -6 dB
// gives 10^-0.3 ≈ 0.501.
void Fader::setDb (float db)
{
    float linear = 0.0f;
    if (! std::isnan (db) && db >= -90.0f)
    {
        const auto capped = juce::jmin (db, 10.0f);
        if (capped > -89.5f)
            linear = std::pow (10.0f, capped / 20.0f);
    }
    // The gain is stored before onChange runs, so a listener calling currentDb sees the new level.
    gain.set (linear);
    repaint();
    if (onChange)
        onChange();
}

float Fader::currentDb() const
{
    const auto g = gain.get();
    // A gain of 0 or below reads as -90 dB, which levelText reports as "off". Tiny positive gains
    // are floored at -90 as well.
    return g > 0.0f ? juce::jmax (20.0f * std::log10 (g), -90.0f) : -90.0f;
}

juce::String Fader::levelText() const
{
    const auto db = currentDb();
    return db <= -90.0f ? juce::String ("off") : dbText (db);
}

void Fader::paint (juce::Graphics& g)
{
    const FaderGeometry f (getLocalBounds());
    // The label size follows the width, one seventh of it, kept between 9 and 11.
    const auto labelFont = look::font (juce::jlimit (9.0f, 11.0f, static_cast<float> (getWidth()) / 7.0f), true);
    g.setFont (labelFont);

    // Labels are drawn from the bottom up so that a crowded one gives way to the one below it.
    float lastLabelY = std::numeric_limits<float>::max();
    // Walking from "off" upward means lastLabelY always holds the label drawn just below. It
    // starts at the float maximum, so the bottom label is always drawn. A later label is skipped
    // if it sits less than 0.95 of the font height above that one, except 0 dB, which is always
    // drawn.
    for (auto row = faderScale.rbegin(); row != faderScale.rend(); ++row)
    {
        const auto y = f.yOf (row->position);
        const bool zero = row->db == 0.0f;
        const auto colour = zero ? look::amberLight : look::cream.withAlpha (0.62f);
        const auto thickness = zero ? 2.0f : 1.0f;
        g.setColour (colour);
        // Each tick is split around the slot, stopping 5 px either side of cx. The 0 dB tick is
        // longer on both sides and twice as thick.
        g.drawLine (zero ? f.m - 9.0f : f.m - 6.0f, y, f.cx - 5.0f, y, thickness);
        g.drawLine (f.cx + 5.0f, y, f.cx + f.kw / 2 + (zero ? 6.0f : 3.0f), y, thickness);
        if (zero || lastLabelY - y >= 0.95f * labelFont.getHeight())
        {
            // Each label sits in a 14 px high box centred on its tick and right-aligned 11 px left
            // of m.
            g.drawText (row->label, juce::Rectangle<float> (0.0f, y - 7.0f, f.m - 11.0f, 14.0f),
                        juce::Justification::centredRight, true);
            lastLabelY = y;
        }
    }

    g.setColour (look::cream.withAlpha (0.3f));
    for (const auto db : faderMinorMarks)
    {
        const auto y = f.yOf (dbToPosition (db));
        g.drawLine (f.m - 3.0f, y, f.cx - 5.0f, y, 1.0f);
    }

    // The slot is 6 px wide and reaches 5 px beyond both ends of the travel. A light line down its
    // right edge and a dark one down its left give it depth.
    g.setColour (juce::Colour (0xff030405));
    g.fillRoundedRectangle (f.cx - 3.0f, f.top - 5.0f, 6.0f, f.travel + 10.0f, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.drawLine (f.cx + 3.5f, f.top - 2.0f, f.cx + 3.5f, f.top + f.travel + 2.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawLine (f.cx - 3.5f, f.top - 2.0f, f.cx - 3.5f, f.top + f.travel + 2.0f, 1.0f);

    // yk is the knob's centre line. kt, 0.5 × kh above it, is the knob's top edge.
    const auto yk = f.yOf (dbToPosition (juce::jmin (currentDb(), 10.0f)));
    const auto kt = yk - f.kh / 2;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The shadow is the knob shape shifted 1 px right and 4 px down, drawn first so the knob
    // covers most of it.
    g.fillRoundedRectangle (f.kl + 1.0f, kt + 4.0f, f.kw, f.kh, 3.0f);

    // The master fader's knob uses a different base colour from the others. The gradient stops
    // make the knob shine at the edges and darken toward the middle.
    const auto base = juce::Colour (master ? 0xffc2262e : 0xff4b515c);
    juce::ColourGradient body (base.brighter (0.55f), 0.0f, kt, base.brighter (0.25f), 0.0f, kt + f.kh, false);
    body.addColour (0.16, base.brighter (0.05f));
    body.addColour (0.5, base.darker (0.42f));
    body.addColour (0.84, base.darker (0.05f));
    g.setGradientFill (body);
    g.fillRoundedRectangle (f.kl, kt, f.kw, f.kh, 3.0f);

    // Three grip ridges sit on each side of the centre line, spaced 0.115 × kh apart starting 1.5
    // px out. Each is a dark line with a faint light line under it, for a grooved look.
    for (int j = 1; j <= 3; ++j)
        for (const auto sign : { -1.0f, 1.0f })
        {
            const auto y = yk + sign * (static_cast<float> (j) * 0.115f * f.kh + 1.5f);
            g.setColour (juce::Colours::black.withAlpha (0.42f));
            g.drawLine (f.kl + 2.5f, y, f.kl + f.kw - 2.5f, y, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.drawLine (f.kl + 2.5f, y + 1.0f, f.kl + f.kw - 2.5f, y + 1.0f, 1.0f);
        }
    // A bright 2 px index line marks the knob's exact level on the scale.
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRect (f.kl + 1.0f, yk - 1.0f, f.kw - 2.0f, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawRoundedRectangle (insetHalf ({ f.kl, kt, f.kw, f.kh }), 3.0f, 1.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (look::amber.withAlpha (0.55f));
        g.drawRoundedRectangle (f.kl - 1.0f, kt - 1.0f, f.kw + 2.0f, f.kh + 2.0f, 4.0f, 1.0f);
    }
}

void Fader::mouseDown (const juce::MouseEvent&)
{
    // Drags are measured from the knob's position at press time, so clicking anywhere on the fader
    // does not make the knob jump.
    dragStart = dbToPosition (juce::jmin (currentDb(), 10.0f));
}

void Fader::mouseDrag (const juce::MouseEvent& e)
{
    // Computes the same travel as FaderGeometry, since h - kh/2 - 4 - (kh/2 + 3) = h - kh - 7. It
    // is floored at 20 px so a very short fader does not turn tiny moves into large jumps.
    const auto kh = juce::jlimit (30.0f, 46.0f, 0.17f * static_cast<float> (getHeight()));
    const auto travel = juce::jmax (static_cast<double> (getHeight()) - kh - 7.0, 20.0);
    const auto fine = e.mods.isShiftDown() ? 0.25 : 1.0;
    const auto dy = static_cast<double> (e.getDistanceFromDragStartY());
    // Dragging upward gives a negative dy, which raises the position. Shift slows the drag to a
    // quarter. With a travel of 159 px, a 40 px upward drag adds 40/159 ≈ 0.25 of the range.
    const auto p = juce::jlimit (0.0, 1.0, dragStart - dy * fine / travel);
    auto db = positionToDb (p);
    // Above -60 dB the level snaps to 0.1 dB steps. Below -60 dB it stays continuous, so the
    // lowest stretch of travel does not move in coarse jumps.
    if (db > -60.0f)
        db = std::round (db * 10.0f) / 10.0f;
    setDb (db);
}

void Fader::mouseUp (const juce::MouseEvent&)
{
    repaint();
}

void Fader::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double-click returns the fader to 0 dB, which is unity gain.
    setDb (0.0f);
}

void Fader::step (int n)
{
    if (n == 0)
        return;
    const auto now = currentDb();
    const auto stepDb = now < -59.0f ? 5.0f : 0.5f;
    setDb (std::round ((now + static_cast<float> (n) * stepDb) / 0.5f) * 0.5f);
}

void Fader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Wheel deltas are scaled by 4.3, and the fractional parts carry over in remainder so slow
    // scrolls still step. With 0.1 per event, the third event brings remainder to 1.29, which
    // gives one step and leaves 0.29. A reversed wheel has its sign flipped first.
    remainder += 4.3f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY);
    const auto n = static_cast<int> (remainder); // truncated towards zero
    remainder -= static_cast<float> (n);
    step (n);
}

bool Fader::keyPressed (const juce::KeyPress& key)
{
    // Arrows move one wheel step; Page Up and Down ten, as a hand on the wheel would.
    const auto code = key.getKeyCode();
    // Home returns to 0 dB. Any other key returns false, so the key goes on to the parent
    // components.
    if (code == juce::KeyPress::upKey)
        step (1);
    else if (code == juce::KeyPress::downKey)
        step (-1);
    else if (code == juce::KeyPress::pageUpKey)
        step (10);
    else if (code == juce::KeyPress::pageDownKey)
        step (-10);
    else if (code == juce::KeyPress::homeKey)
        setDb (0.0f);
    else
        return false;
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> Fader::createAccessibilityHandler()
{
    // A reader hears the level as "off" or as text such as "-6 dB".
    return spokenHandler (*this, juce::AccessibilityRole::slider, [this] { return levelText(); });
}

//==============================================================================
LedMeter::Source LedMeter::sourceOf (Strip& strip)
{
    // All four lambdas capture the strip by reference, so the strip must outlive the meter.
    return { [&strip] { return strip.takePeakHoldLeft(); }, [&strip] { return strip.takePeakHoldRight(); },
             [&strip] { return strip.clipLatched(); }, [&strip] { strip.clearClipLatch(); } };
}

LedMeter::LedMeter (Source s, bool isOutput, const juce::String& name, Clock c)
    : source (std::move (s))
    , output (isOutput)
    , clock (std::move (c))
{
    setTitle (name + " meter");
    // The meter polls its source at 30 Hz. Repainting is decided per tick in timerCallback.
    startTimerHz (30);
}

LedMeter::LedMeter (Strip& strip, bool isOutput, const juce::String& name)
    : LedMeter (sourceOf (strip), isOutput, name)
{
}

LedMeter::~LedMeter()
{
    // Stopping the timer first ensures no callback runs during destruction.
    stopTimer();
}

bool LedMeter::update()
{
    const auto now = clock();
    bool changed = false;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        auto& col = columns[c];
        const Column before = col;
        const auto peak = c == 0 ? source.takePeakLeft() : source.takePeakRight();
        // The shown level jumps straight up to any new peak and otherwise falls by a factor of
        // 0.912 per tick, about 0.8 dB, or roughly 24 dB a second at 30 Hz. Below 0.00001, which
        // is -100 dB, it snaps to 0, so a silent meter stops changing.
        col.level = juce::jmax (peak, col.level * 0.912f);
        if (col.level < 0.00001f)
            col.level = 0.0f;
        // A peak at or above the current hold restarts it. After 1.5 s with no such peak, the hold
        // shrinks by a factor of 0.84 per tick, about 1.5 dB, and becomes 0 once below 0.0001. The
        // unsigned subtraction stays correct when the counter wraps.
        if (peak >= col.hold && peak > 0.0f)
        {
            col.hold = peak;
            col.holdTime = now;
        }
        else if (col.hold > 0.0f && now - col.holdTime > 1500u)
        {
            col.hold = col.hold < 0.0001f ? 0.0f : col.hold * 0.84f;
        }
        changed = changed || col.level != before.level || col.hold != before.hold;
    }

    // A source with no clipLatched function never latches.
    const auto latched = source.clipLatched && source.clipLatched();
    changed = changed || latched != clip;
    clip = latched;

    // Only output meters with a reductionSource show limiting, held in dB as the spoken text
    // reports it. The held value falls by a factor of 0.86 per tick unless the source reports
    // more, and drops to 0 below 0.05.
    if (output && reductionSource)
    {
        auto next = juce::jmax (reduction * 0.86f, reductionSource());
        if (next < 0.05f)
            next = 0.0f;
        changed = changed || next != reduction;
        reduction = next;
    }
    return changed;
}

void LedMeter::timerCallback()
{
    // Repainting only what the eye can see change keeps a steady tone from redrawing the
    // meter 30 times a second.
    if (update() && needsRepaint())
        repaint();
}

namespace
{
float segmentThreshold (int k, int n)
{
    // Segments are spread evenly from -54 dB at k = 0 to 0 dB at k = n - 1. With n = 10 they fall
    // at -54, -48 and so on up to 0. n must be at least 2, and segmentCount always gives at least
    // 10.
    return static_cast<float> (k) * 54.0f / static_cast<float> (n - 1) - 54.0f;
}

float meterDb (float v)
{
    // Silence and very quiet levels are floored at -100 dB, which lies below every segment
    // threshold.
    return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
}

/** The highest segment whose threshold the level reaches, -1 for none. */
int topSegment (float linear, int n)
{
    // Thresholds rise with k, so the last segment reached is the highest one. A level below -54 dB
    // reaches none and gives -1.
    const auto db = meterDb (linear);
    int top = -1;
    for (int k = 0; k < n; ++k)
        if (db >= segmentThreshold (k, n))
            top = k;
    return top;
}
} // namespace

int LedMeter::segmentsForHeight() const
{
    const auto h = static_cast<float> (getHeight());
    const auto bh = juce::jmin (h, 15.0f);
    // Repeats paint's layout arithmetic: a badge of up to 15 px, a gap of up to 4 px, a well 1 px
    // shorter than the space below, and a 2.5 px inset top and bottom. This way shownNow counts
    // the same segments that paint draws.
    const auto mh = h - bh - juce::jmin (h - bh, 4.0f);
    return segmentCount (juce::jmax (mh - 1.0f - 5.0f, 0.0f), output);
}

bool LedMeter::badgeLit() const
{
    // An output meter lights its badge at more than 0.1 dB of reduction. An input meter lights it
    // while clip is latched.
    return output ? reduction > 0.1f : clip;
}

juce::Colour LedMeter::badgeColour() const
{
    // The colour moves from orange at 0 dB of reduction to full red at 6 dB. At 3 dB it is
    // halfway.
    return output ? look::orange.interpolatedWith (look::ledRed, juce::jlimit (0.0f, 1.0f, reduction / 6.0f))
                  : look::ledRed;
}

LedMeter::Shown LedMeter::shownNow() const
{
    // Collects what the eye can tell apart: the top lit segment and the hold segment for each
    // column, whether the badge is lit, and its colour, which is 0 when unlit.
    Shown shown;
    const auto n = segmentsForHeight();
    for (size_t c = 0; c < 2; ++c)
    {
        shown.segments[c * 2] = topSegment (columns[c].level, n);
        shown.segments[c * 2 + 1] = topSegment (columns[c].hold, n);
    }
    shown.badgeLit = badgeLit();
    shown.badgeArgb = shown.badgeLit ? badgeColour().getARGB() : 0;
    return shown;
}

void LedMeter::mouseDown (const juce::MouseEvent&)
{
    // A click clears the latch at the source when the source offers a way to, and always clears
    // the local flag so the badge goes dark at once.
    if (source.clearClip)
        source.clearClip();
    clip = false;
    repaint();
}

juce::Colour LedMeter::segmentColour (float thresholdDb)
{
    // Segments at -3 dB and up are red, down to -12 dB amber, and green below. With 10 segments,
    // that makes the top one red, the next two amber and the rest green.
    if (thresholdDb >= -3.0f)
        return look::ledRed;
    if (thresholdDb >= -12.0f)
        return look::ledAmber;
    return look::ledGreen;
}

int LedMeter::segmentCount (float innerHeight, bool isOutput)
{
    // An output meter gets one segment per 6 px and an input meter one per 5.5 px, clamped to 10
    // to 60. An inner height of 200 px gives 33 segments for an output meter and 36 for an input
    // one.
    return juce::jlimit (10, 60, static_cast<int> (innerHeight / (isOutput ? 6.0f : 5.5f)));
}

juce::String LedMeter::levelText() const
{
    // Reports the louder of the two columns, or "silent" when both are at 0.
    const auto peak = juce::jmax (columns[0].level, columns[1].level);
    return peak > 0.0f ? dbText (juce::jmax (20.0f * std::log10 (peak), -100.0f)) : juce::String ("silent");
}

void LedMeter::paint (juce::Graphics& g)
{
    // Records what this paint shows as painted. The layout is badge on top, then the gap, then the
    // well. An output meter reserves 21 px on the right for its scale.
    painted = shownNow();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto bh = juce::jmin (h, 15.0f);
    const auto gap = juce::jmin (h - bh, 4.0f);
    const auto mt = bh + gap, mh = h - bh - gap;
    const auto sc = output ? 21.0f : 0.0f;

    const juce::Rectangle<float> wellArea (0.0f, mt, juce::jmax (w - sc, 0.0f), juce::jmax (mh - 1.0f, 0.0f));
    if (mh > 0.0f)
    {
        look::drawWell (g, wellArea, 2.5f, juce::Colour (0xff030405));
        const auto iw = juce::jmax (wellArea.getWidth() - 5.0f, 0.0f);
        // The inner width is split into two equal columns with a 2 px gap between them.
        const auto cw = (iw - 2.0f) / 2.0f;
        const auto it = mt + 2.5f;
        const auto ih = juce::jmax (wellArea.getHeight() - 5.0f, 0.0f);
        const auto n = segmentCount (ih, output);
        // d is the pitch between segments. Each segment is drawn 1.5 px shorter than d, leaving a
        // 0.75 px dark line above and below it.
        const auto d = ih / static_cast<float> (n);

        if (cw > 0.0f)
            for (size_t c = 0; c < 2; ++c)
            {
                const auto x = c == 0 ? 2.5f : 2.5f + cw + 2.0f;
                const auto top = topSegment (columns[c].level, n);
                const auto holdSegment = topSegment (columns[c].hold, n);
                for (int k = 0; k < n; ++k)
                {
                    const auto colour = segmentColour (segmentThreshold (k, n));
                    // Segments up to the level are lit, and the hold adds one lit segment above
                    // the bar.
                    const bool lit = k <= top || k == holdSegment;
                    g.setColour (lit ? colour
                                     : colour.withMultipliedSaturation (0.65f).withMultipliedBrightness (0.16f));
                    // Segment k = 0 sits at the bottom of the well, and each segment above it is
                    // one pitch higher.
                    g.fillRect (x, it + ih - static_cast<float> (k + 1) * d + 0.75f, cw, d - 1.5f);
                }
            }

        if (output)
        {
            g.setFont (look::font (9.5f, true));
            g.setColour (look::cream.withAlpha (0.6f));
            for (const auto db : { 0, -6, -12, -18, -24, -36, -48 })
            {
                // Inverts segmentThreshold to find which segment carries a scale mark, adds half a
                // segment to reach its centre, then moves up 6 px to centre the 12 px text box.
                // For n = 10 and -12 dB: 42/54 × 9 = 7, so the label is centred 7.5 segments above
                // the bottom.
                const auto y = it + ih -
                               ((static_cast<float> (db) + 54.0f) / 54.0f * static_cast<float> (n - 1) + 0.5f) * d -
                               6.0f;
                g.drawText (juce::String (db), juce::Rectangle<float> (2.5f + iw + 5.0f, y, sc - 3.0f, 12.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }

    const juce::Rectangle<float> badge (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (bh - 1.0f, 0.0f));
    g.setColour (juce::Colour (0xff040506));
    g.fillRoundedRectangle (badge, 3.0f);
    const bool lit = badgeLit();
    const auto colour = badgeColour();
    g.setColour (lit ? colour : colour.withMultipliedSaturation (0.7f).withMultipliedBrightness (0.2f));
    g.fillRoundedRectangle (badge.reduced (1.3f), 2.0f);
    g.setFont (kerned (look::font (juce::jmin (badge.getWidth() / 3.1f, 9.5f), true)));
    // An unlit badge has dim cream text. A lit LIMIT badge uses ink and a lit CLIP badge uses
    // white.
    g.setColour (! lit ? look::cream.withAlpha (0.5f) : output ? look::ink : juce::Colours::white);
    g.drawText (output ? "LIMIT" : "CLIP", badge, juce::Justification::centred, false);
}

std::unique_ptr<juce::AccessibilityHandler> LedMeter::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::progressBar,
                          [this]
                          {
                              // For example, "-4.2 dB, limiting 2.5 dB" on an output meter, or "-1
                              // dB, clipped" on an input meter.
                              auto text = levelText();
                              if (output && reduction > 0.1f)
                                  text << ", limiting " << juce::String (reduction, 1) << " dB";
                              else if (! output && clip)
                                  text << ", clipped";
                              return text;
                          });
}

//==============================================================================
OnAirSign::OnAirSign()
{
    setTitle ("On-air sign");
}

void OnAirSign::set (bool isLive, const juce::String& newTitle, const juce::String& newDetail)
{
    // An unchanged call returns early, avoiding a repaint.
    if (isLive == live && newTitle == title && newDetail == detail)
        return;
    live = isLive;
    title = newTitle;
    detail = newDetail;
    // The timer runs only while live, driving the pulse. It is not restarted if it is already
    // running, and it stops when the sign goes off air.
    if (live && ! isTimerRunning())
        startTimerHz (12);
    else if (! live)
        stopTimer();
    repaint();
}

void OnAirSign::timerCallback()
{
    // At 0.3 radians per tick and 12 ticks a second, one full pulse takes about 21 ticks, roughly
    // 1.75 s.
    phase += 0.3f;
    repaint();
}

void OnAirSign::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // The sign's face takes 46% of the width, up to 176 px. The text starts after a gap of up to
    // 10 px to its right.
    const auto sw = juce::jmin (0.46f * w, 176.0f, w);
    const juce::Rectangle<float> face (7.0f, 7.0f, juce::jmax (sw - 14.0f, 0.0f), juce::jmax (h - 14.0f, 0.0f));
    const auto gapX = juce::jmin (w - sw, 10.0f);
    const auto textX = sw + gapX, textW = w - sw - gapX;
    // The pulse swings between 0.56 and 1.0. It scales both the glow and the face's brightness.
    const auto pulse = 0.78f + 0.22f * std::sin (phase);

    if (live)
        look::drawGlow (g, face, look::red, 9.0f, 0.75f * pulse);

    g.setColour (juce::Colour (0xff040506));
    g.fillRoundedRectangle (face.expanded (2.0f), 7.0f);

    g.setGradientFill (live ? juce::ColourGradient::vertical (look::red.brighter (0.25f * pulse), face.getY(),
                                                              look::redDeep.brighter (0.1f), face.getBottom())
                            : juce::ColourGradient::vertical (juce::Colour (0xff262a31), face.getY(),
                                                              juce::Colour (0xff16181d), face.getBottom()));
    g.fillRoundedRectangle (face, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (live ? 0.3f : 0.07f));
    g.drawRoundedRectangle (face.reduced (0.5f), 5.0f, 1.0f);

    g.setFont (kerned (look::font (juce::jmin (0.52f * face.getHeight(), 21.0f), true)));
    g.setColour (live ? juce::Colours::white : look::creamDim.withAlpha (0.6f));
    g.drawText (live ? "LIVE NOW" : "NOT LIVE", face, juce::Justification::centred, false);

    // On air, the title fills the top 56% of the height and the detail sits below it. Off air, the
    // detail alone is fitted into up to two lines over the full height.
    if (live)
    {
        g.setColour (look::cream);
        g.setFont (look::font (juce::jmin (0.48f * h, 25.0f), true));
        g.drawText (title, juce::Rectangle<float> (textX, 3.0f, textW, juce::jmax (0.56f * h - 3.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
        g.setColour (look::creamDim);
        g.setFont (look::font (13.5f));
        g.drawText (detail, juce::Rectangle<float> (textX, 0.56f * h, textW, juce::jmax (0.44f * h - 4.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (look::creamDim);
        g.setFont (look::font (15.0f));
        g.drawFittedText (detail, juce::Rectangle<float> (textX, 0.0f, textW, h).toNearestInt(),
                          juce::Justification::centredLeft, 2);
    }
}

std::unique_ptr<juce::AccessibilityHandler> OnAirSign::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::staticText,
                          [this]
                          {
                              // Gives, for example, "Live now: Title. Detail". The title is spoken
                              // only while live, and the detail whenever it is not empty.
                              return (live ? juce::String ("Live now") : juce::String ("Not live")) +
                                     (title.isNotEmpty() && live ? ": " + title : juce::String()) +
                                     (detail.isNotEmpty() ? ". " + detail : juce::String());
                          });
}

//==============================================================================
LcdStrip::LcdStrip()
{
    setTitle ("Status");
}

void LcdStrip::set (const juce::String& text, LcdTone tone)
{
    // An unchanged call returns early, avoiding a repaint.
    if (text == shown && tone == currentTone)
        return;
    shown = text;
    currentTone = tone;
    repaint();
}

void LcdStrip::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (juce::Colour (0xff030405));
    g.fillRoundedRectangle (0.0f, 0.0f, w, juce::jmax (h - 1.0f, 0.0f), 6.0f);

    const auto wi = juce::jmax (w - 6.0f, 0.0f), hi = juce::jmax (h - 7.0f, 0.0f);
    const juce::Rectangle<float> inner (3.0f, 3.0f, wi, hi);
    static const juce::Colour bases[] = { juce::Colour (0xff0d1d36), juce::Colour (0xff33260a),
                                          juce::Colour (0xff3a0d10) };
    static const juce::Colour lamps[] = { look::sky, look::orange, look::ledRed };
    static const juce::Colour texts[] = { juce::Colour (0xffd3e6ff), juce::Colour (0xffffcf70),
                                          juce::Colour (0xffffb1b1) };
    // The tone indexes three parallel tables of base, lamp and text colours, so its value must be
    // 0, 1 or 2.
    const auto tone = static_cast<size_t> (currentTone);
    const auto base = bases[tone];
    g.setGradientFill (
        juce::ColourGradient::vertical (base.brighter (0.08f), inner.getY(), base.darker (0.25f), inner.getBottom()));
    g.fillRoundedRectangle (inner, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (inner.reduced (0.5f), 4.0f, 1.0f);

    const auto lamp = lamps[tone];
    // The 9 px lamp is centred in a slot of up to 12 px that starts 13 px from the left, and is
    // centred vertically in the text height.
    const auto usable = juce::jmax (wi - 20.0f, 0.0f);
    const auto lw = juce::jmin (usable, 12.0f);
    const auto th = juce::jmax (hi - 4.0f, 0.0f);
    const auto lx = 13.0f + (lw - 9.0f) / 2.0f, ly = 5.0f + (th - 9.0f) / 2.0f;
    const juce::Point<float> centre (lx + 4.5f, ly + 4.5f);
    // A radial gradient with a 10 px radius fades the lamp colour out around the dot as a glow.
    g.setGradientFill (juce::ColourGradient (lamp.withAlpha (0.5f), centre, lamp.withAlpha (0.0f),
                                             centre.translated (10.0f, 0.0f), true));
    g.fillEllipse (lx - 5.0f, ly - 5.0f, 19.0f, 19.0f);
    g.setColour (lamp);
    g.fillEllipse (lx, ly, 9.0f, 9.0f);

    // The text starts after the lamp slot plus a gap of up to 8 px. It is fitted into at most two
    // lines and may be squeezed to 85% of its normal width.
    const auto gap = juce::jmin (usable - lw, 8.0f);
    g.setColour (texts[tone]);
    g.setFont (look::font (juce::jmin (0.42f * th, 16.5f), true));
    g.drawFittedText (shown, juce::Rectangle<float> (13.0f + lw + gap, 5.0f, usable - lw - gap, th).toNearestInt(),
                      juce::Justification::centredLeft, 2, 0.85f);
}

std::unique_ptr<juce::AccessibilityHandler> LcdStrip::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::staticText, [this] { return shown; });
}

//==============================================================================
LitButton::LitButton (const juce::String& text, juce::Colour lit, juce::Colour litText)
    : juce::Button (text)
    , litColour (lit)
    , litTextColour (litText)
{
    // The title is what screen readers announce for the button.
    setTitle (text);
}

void LitButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    g.setColour (juce::Colour (0xff040506));
    g.fillRoundedRectangle (insetHalf (b), 4.5f);

    // The face is inset 2 px inside the dark frame.
    const auto fw = juce::jmax (w - 4.0f, 0.0f), fh = juce::jmax (h - 4.0f, 0.0f);
    const juce::Rectangle<float> face (x + 2.0f, y + 2.0f, fw, fh);
    const bool lit = isLit();
    float highlightAlpha;
    // A lit face is a gradient of the lit colour with a white radial sheen from its centre.
    // Pressing darkens it a little.
    if (lit)
    {
        const auto base = down ? litColour.darker (0.15f) : litColour;
        g.setGradientFill (
            juce::ColourGradient::vertical (base.brighter (0.45f), face.getY(), base.darker (0.12f), face.getBottom()));
        g.fillRoundedRectangle (face, 3.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.38f), face.getCentre(),
                                                 juce::Colours::white.withAlpha (0.0f),
                                                 face.getCentre().translated (0.0f, 1.4f * fh), true));
        g.fillRoundedRectangle (face, 3.5f);
        highlightAlpha = 0.4f;
    }
    else
    {
        // An unlit face is grey, brighter on hover and darker when pressed. A thin strip of the
        // lit colour near its bottom hints at the lit state, and is fainter when the button is
        // disabled.
        auto base = juce::Colour (0xff373c46);
        base = down ? base.darker (0.25f) : highlighted ? base.brighter (0.12f) : base;
        g.setGradientFill (
            juce::ColourGradient::vertical (base.brighter (0.14f), face.getY(), base.darker (0.28f), face.getBottom()));
        g.fillRoundedRectangle (face, 3.5f);
        g.setColour (litColour.withAlpha (isEnabled() ? 0.55f : 0.2f));
        g.fillRoundedRectangle (x + 7.0f, y + 2.0f + fh - 3.5f, fw - 10.0f, 1.8f, 0.9f);
        highlightAlpha = 0.13f;
    }
    // A top-edge highlight, stronger when lit.
    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.drawLine (x + 5.0f, y + 2.5f, x + fw - 1.0f, y + 2.5f, 1.0f);

    g.setColour (lit ? litTextColour : look::cream.withAlpha (isEnabled() ? 0.86f : 0.35f));
    g.setFont (kerned (look::font (juce::jlimit (9.5f, 13.0f, 0.47f * fh), true)));
    // Unlit text sits 1 px higher. The label is kept to one line and may be squeezed to 75% of its
    // normal width.
    g.drawFittedText (
        getButtonText(),
        juce::Rectangle<float> (x + 4.0f, y + 2.0f - (lit ? 0.0f : 1.0f), juce::jmax (fw - 4.0f, 0.0f), fh)
            .toNearestInt(),
        juce::Justification::centred, 1, 0.75f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (look::amber);
        g.drawRoundedRectangle (insetHalf (b), 4.5f, 1.0f);
    }
}

//==============================================================================
IconButton::IconButton (const juce::String& text, IconKind k)
    : juce::TextButton (text)
    , kind (k)
{
    setTitle (text);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    // The background comes from the look-and-feel's button colours, using the "on" colour when
    // toggled.
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto font = lf.getTextButtonFont (*this, getHeight());
    const auto s = 0.34f * h;
    const auto tw = font.getStringWidthFloat (getButtonText());
    // The icon, an 8 px gap and the label are centred together as one block. With h = 30 the icon
    // is s = 10.2 px.
    const auto x0 = (w - (s + 8.0f + tw)) / 2.0f, cy = h / 2.0f;
    const auto colour = findColour (textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f);
    g.setColour (colour);

    juce::Path icon;
    // Play draws a triangle and stop a rounded square. Any other kind draws a shorter triangle
    // followed by a bar.
    if (kind == IconKind::play)
        icon.addTriangle (x0, cy - s / 2, x0, cy + s / 2, x0 + 0.9f * s, cy);
    else if (kind == IconKind::stop)
        icon.addRoundedRectangle (x0, cy - 0.45f * s, 0.9f * s, 0.9f * s, 1.5f);
    else
    {
        icon.addTriangle (x0, cy - 0.45f * s, x0, cy + 0.45f * s, x0 + 0.6f * s, cy);
        icon.addRectangle (x0 + 0.68f * s, cy - 0.45f * s, 0.2f * s, 0.9f * s);
    }
    g.fillPath (icon);

    g.setFont (font);
    // The label box starts 8 px after the icon and is 4 px wider than the measured text.
    g.drawText (getButtonText(), juce::Rectangle<float> (x0 + s + 8.0f, 0.0f, tw + 4.0f, h),
                juce::Justification::centredLeft, true);

    if (hasKeyboardFocus (false))
    {
        g.setColour (look::amber);
        g.drawRoundedRectangle (insetHalf (getLocalBounds().toFloat()), 4.0f, 1.0f);
    }
}
} // namespace ui

//==============================================================================
HoldButton::HoldButton (ui::Clock c)
    : clock (std::move (c))
{
    // Keyboard focus lets the space bar and Return act as a press.
    setTitle (text);
    setWantsKeyboardFocus (true);
}

void HoldButton::press()
{
    // Each press restarts the hold from zero at the current clock time.
    pressedAt = clock();
    fill = 0.0f;
    startTimerHz (30);
}

void HoldButton::release()
{
    // Letting go early cancels the hold: the timer stops and the fill is cleared before onHeld can
    // run.
    stopTimer();
    fill = 0.0f;
    repaint();
}

void HoldButton::mouseDown (const juce::MouseEvent&)
{
    press();
}

void HoldButton::mouseUp (const juce::MouseEvent&)
{
    release();
}

bool HoldButton::keyStateChanged (bool)
{
    // The space bar or Return held down counts as a press, for operators without a mouse.
    const bool down = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey) ||
                      juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey);
    // Key events repeat while a key is held. Tracking keyHeld means only a real change in the
    // combined space and Return state presses or releases, so a held key is not restarted. It also
    // returns true only when something changed.
    if (down == keyHeld)
        return false;
    keyHeld = down;
    if (down)
        press();
    else
        release();
    return true;
}

void HoldButton::timerCallback()
{
    // Fill is the share of holdMs elapsed, using an unsigned difference so a wrapped counter still
    // counts right. If holdMs were 2000, 500 ms held would give 0.25.
    fill = juce::jmin (static_cast<float> (clock() - pressedAt) / static_cast<float> (holdMs), 1.0f);
    repaint();
    // When full, the timer stops and the fill resets before onHeld runs, so onHeld fires once per
    // complete hold.
    if (fill >= 1.0f)
    {
        stopTimer();
        fill = 0.0f;
        if (onHeld)
            onHeld();
    }
}

void HoldButton::showProgressForPicture (float p)
{
    // Sets the fill directly, clamped to 0 to 1, without starting the timer or firing onHeld.
    fill = juce::jlimit (0.0f, 1.0f, p);
    repaint();
}

void HoldButton::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (juce::Colour (0xff050608));
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f);

    const auto fw = juce::jmax (w - 4.0f, 0.0f), fh = juce::jmax (h - 4.0f, 0.0f);
    const juce::Rectangle<float> face (2.0f, 2.0f, fw, fh);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff4a1a1e), face.getY(),
                                                       juce::Colour (0xff2f1013), face.getBottom()));
    g.fillRoundedRectangle (face, 7.0f);

    // The fill grows left to right as a bar clipped to the rounded face. The saved state restores
    // the clip afterwards.
    if (fill > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (face, 7.0f);
        g.reduceClipRegion (shape);
        g.setGradientFill (juce::ColourGradient::vertical (look::red.brighter (0.2f), face.getY(),
                                                           look::red.darker (0.15f), face.getBottom()));
        g.fillRect (2.0f, 2.0f, fw * fill, fh);
    }

    // The outline turns amber while the button has keyboard focus.
    g.setColour ((hasKeyboardFocus (false) ? look::amber : look::red).withAlpha (0.9f));
    g.drawRoundedRectangle (2.5f, 2.5f, fw - 1.0f, fh - 1.0f, 7.0f, 1.5f);

    g.setColour (juce::Colours::white);
    g.setFont (look::font (juce::jmin (0.36f * h, 22.0f), true));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

std::unique_ptr<juce::AccessibilityHandler> HoldButton::createAccessibilityHandler()
{
    return ui::spokenHandler (*this, juce::AccessibilityRole::button,
                              [this] {
                                  // A reader hears, for example, "40 % held" during a press, and
                                  // "Not pressed" otherwise.
                                  return fill > 0.0f ? juce::String (juce::roundToInt (fill * 100.0f)) + " % held"
                                                     : juce::String ("Not pressed");
                              });
}
