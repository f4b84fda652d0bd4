/*
 * Draws a channel or master fader on a nonlinear dB scale and turns mouse, wheel and key input
 * into gain writes. The fader reaches its gain only through a get/set pair, which the
 * engine-backed constructor builds for a strip. Each drag, wheel, key or double-click change ends
 * in setDb, which converts decibels to linear gain, writes it, moves the drawn knob and calls
 * onChange. The knob is drawn from shown, which showGain updates while repainting only the old and
 * new knob areas. faderScale maps between decibels and knob position in both directions.
 */
#include "ui/Fader.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"

#include <cmath>

namespace ui
{
// Rows of level and knob position (0 bottom, 1 top), both falling; between rows position is linear
// in dB, so the 10 dB above 0 takes a quarter of the travel and the 30 dB from -60 to off the
// bottom 6.5%.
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

const std::array<float, 8> faderMinorMarks{ 7.5f, 2.5f, -2.5f, -7.5f, -15.0f, -25.0f, -35.0f, -50.0f };

namespace
{
struct FaderGeometry
{
    // In local pixels: knob height, the knob centre's highest and lowest y, the travel between
    // them, the width kept for labels, the slot's x, knob width, knob left edge, and a point 3 px
    // left of the knob from which ticks and label edges are measured.
    float kh, top, bottom, travel, sw, cx, kw, kl, m;

    explicit FaderGeometry (juce::Rectangle<int> bounds)
    {
        const auto w = static_cast<float> (bounds.getWidth()), h = static_cast<float> (bounds.getHeight());
        // For a 300 px fader, 0.17 × 300 = 51 is capped to 46, so the knob centre runs from 26 to
        // 273, a travel of 247 px.
        kh = juce::jlimit (30.0f, 46.0f, 0.17f * h);
        top = kh / 2 + 3.0f;
        bottom = h - kh / 2 - 4.0f;
        travel = bottom - top;
        sw = juce::jmin (0.44f * w, 34.0f);
        cx = sw + (w - sw) / 2;
        kw = juce::jlimit (22.0f, 34.0f, 0.62f * (w - sw));
        kl = cx - kw / 2;
        m = kl - 3.0f;
    }
    float yOf (float position) const { return bottom - position * travel; }
};
} // namespace

Fader::Gain Fader::gainOf (Engine& engine, int stripIndex)
{
    // The lambdas hold the engine by reference, so it must outlive the fader.
    return { [&engine, stripIndex] { return engine.stripGain (stripIndex); },
             [&engine, stripIndex] (float g) { engine.setStripGain (stripIndex, g); } };
}

Fader::Fader (Gain g, bool isMaster, const juce::String& name)
    : gain (std::move (g))
    , master (isMaster)
{
    setTitle (name + " fader");
    shown = gain.get ? gain.get() : 0.0f;
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
}

Fader::Fader (Engine& engine, int stripIndex, bool isMaster, const juce::String& name)
    : Fader (gainOf (engine, stripIndex), isMaster, name)
{
}

float Fader::dbToPosition (float db)
{
    // Interpolates in the first row pair whose lower level is at or below db: -15 dB falls between
    // -20 (0.35) and -10 (0.5) and gives 0.425. Levels at or below -90, and NaN, give 0.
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

float Fader::positionToDb (double p)
{
    // The inverse of dbToPosition: 0.425 lies between positions 0.35 and 0.5 and gives -15 dB; 0
    // and below give -90.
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

void Fader::setDb (float db)
{
    float linear = 0.0f;
    // NaN and anything below -90 mean a gain of exactly 0, as does anything at or below -89.5;
    // levels are capped at +10 dB. For -6 dB the gain is 10^(-0.3) ≈ 0.501.
    if (! std::isnan (db) && db >= -90.0f)
    {
        const auto capped = juce::jmin (db, 10.0f);
        if (capped > -89.5f)
            linear = std::pow (10.0f, capped / 20.0f);
    }
    // The gain is written before onChange runs, so the owner sees the new value.
    gain.set (linear);
    showGain (linear);
    if (onChange)
        onChange();
}

namespace
{
float levelOf (float linear)
{
    // Zero or negative gain reads as -90, the scale's "off", and tiny gains are floored there too.
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), -90.0f) : -90.0f;
}
} // namespace

float Fader::currentDb() const
{
    return levelOf (gain.get());
}

juce::Rectangle<int> Fader::knobArea (float linear) const
{
    const FaderGeometry f (getLocalBounds());
    // Covers the knob drawn for a gain with its shadow and focus ring: 2 px wider on each side and
    // 7 px taller.
    const auto kt = f.yOf (dbToPosition (juce::jmin (levelOf (linear), 10.0f))) - f.kh / 2;
    // The focus ring reaches 1.5 beyond the knob, the shadow 4 below it.
    return juce::Rectangle<float> (f.kl - 2.0f, kt - 2.0f, f.kw + 4.0f, f.kh + 7.0f).getSmallestIntegerContainer();
}

void Fader::showGain (float linear)
{
    // An unchanged gain repaints nothing; the old area is taken before shown changes, so both old
    // and new knob are redrawn.
    if (linear == shown)
        return;
    const auto before = knobArea (shown);
    shown = linear;
    repaint (before.getUnion (knobArea (shown)));
}

juce::String Fader::levelText() const
{
    const auto db = currentDb();
    return db <= -90.0f ? juce::String ("off") : dbText (db);
}

void Fader::paint (juce::Graphics& g)
{
    const FaderGeometry f (getLocalBounds());
    const auto labelFont = look::font (juce::jlimit (9.0f, 11.0f, static_cast<float> (getWidth()) / 7.0f), true);
    g.setFont (labelFont);

    // Labels are drawn from the bottom up so that a crowded one gives way to the one below it.
    float lastLabelY = std::numeric_limits<float>::max();
    for (auto row = faderScale.rbegin(); row != faderScale.rend(); ++row)
    {
        const auto y = f.yOf (row->position);
        const bool zero = row->db == 0.0f;
        const auto colour = zero ? look::colour (look::accentLight) : look::colour (look::text).withAlpha (0.62f);
        const auto thickness = zero ? 2.0f : 1.0f;
        g.setColour (colour);
        g.drawLine (zero ? f.m - 9.0f : f.m - 6.0f, y, f.cx - 5.0f, y, thickness);
        g.drawLine (f.cx + 5.0f, y, f.cx + f.kw / 2 + (zero ? 6.0f : 3.0f), y, thickness);
        // A label is drawn only when it lies at least 0.95 of the font height above the last one
        // drawn; the 0 label is always drawn.
        if (zero || lastLabelY - y >= 0.95f * labelFont.getHeight())
        {
            g.drawText (row->label, juce::Rectangle<float> (0.0f, y - 7.0f, f.m - 11.0f, 14.0f),
                        juce::Justification::centredRight, true);
            lastLabelY = y;
        }
    }

    g.setColour (look::colour (look::text).withAlpha (0.3f));
    for (const auto db : faderMinorMarks)
    {
        const auto y = f.yOf (dbToPosition (db));
        g.drawLine (f.m - 3.0f, y, f.cx - 5.0f, y, 1.0f);
    }

    g.setColour (look::colour (look::slotFill));
    g.fillRoundedRectangle (f.cx - 3.0f, f.top - 5.0f, 6.0f, f.travel + 10.0f, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.drawLine (f.cx + 3.5f, f.top - 2.0f, f.cx + 3.5f, f.top + f.travel + 2.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawLine (f.cx - 3.5f, f.top - 2.0f, f.cx - 3.5f, f.top + f.travel + 2.0f, 1.0f);

    // The knob follows shown, not a fresh read of the gain.
    const auto yk = f.yOf (dbToPosition (juce::jmin (levelOf (shown), 10.0f)));
    const auto kt = yk - f.kh / 2;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (f.kl + 1.0f, kt + 4.0f, f.kw, f.kh, 3.0f);

    const auto base = look::colour (master ? look::faderKnobMaster : look::faderKnob);
    juce::ColourGradient body (base.brighter (0.55f), 0.0f, kt, base.brighter (0.25f), 0.0f, kt + f.kh, false);
    body.addColour (0.16, base.brighter (0.05f));
    body.addColour (0.5, base.darker (0.42f));
    body.addColour (0.84, base.darker (0.05f));
    g.setGradientFill (body);
    g.fillRoundedRectangle (f.kl, kt, f.kw, f.kh, 3.0f);

    for (int j = 1; j <= 3; ++j)
        for (const auto sign : { -1.0f, 1.0f })
        {
            const auto y = yk + sign * (static_cast<float> (j) * 0.115f * f.kh + 1.5f);
            g.setColour (juce::Colours::black.withAlpha (0.42f));
            g.drawLine (f.kl + 2.5f, y, f.kl + f.kw - 2.5f, y, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.drawLine (f.kl + 2.5f, y + 1.0f, f.kl + f.kw - 2.5f, y + 1.0f, 1.0f);
        }
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRect (f.kl + 1.0f, yk - 1.0f, f.kw - 2.0f, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawRoundedRectangle (insetHalf ({ f.kl, kt, f.kw, f.kh }), 3.0f, 1.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (look::colour (look::accent).withAlpha (0.55f));
        g.drawRoundedRectangle (f.kl - 1.0f, kt - 1.0f, f.kw + 2.0f, f.kh + 2.0f, 4.0f, 1.0f);
    }
}

void Fader::mouseDown (const juce::MouseEvent&)
{
    // The drag starts from the gain now, not from the knob as drawn.
    dragStart = dbToPosition (juce::jmin (currentDb(), 10.0f));
}

void Fader::mouseDrag (const juce::MouseEvent& e)
{
    const auto kh = juce::jlimit (30.0f, 46.0f, 0.17f * static_cast<float> (getHeight()));
    // Height less knob height less 7 equals FaderGeometry's travel, kept to at least 20 px, so
    // without Shift the knob moves with the pointer; Shift moves it a quarter as far.
    const auto travel = juce::jmax (static_cast<double> (getHeight()) - kh - 7.0, 20.0);
    const auto fine = e.mods.isShiftDown() ? 0.25 : 1.0;
    const auto dy = static_cast<double> (e.getDistanceFromDragStartY());
    // Dragging up gives a negative dy and raises the position; with 247 px of travel a 24.7 px
    // drag up adds 0.1.
    const auto p = juce::jlimit (0.0, 1.0, dragStart - dy * fine / travel);
    auto db = positionToDb (p);
    // Above -60 dB the level is kept to tenths of a decibel; below, it is left unrounded.
    if (db > -60.0f)
        db = std::round (db * 10.0f) / 10.0f;
    setDb (db);
}

void Fader::mouseUp (const juce::MouseEvent&)
{
    // During a drag showGain repaints only knob areas; this redraws the whole fader once the
    // button is released.
    repaint();
}

void Fader::mouseDoubleClick (const juce::MouseEvent&)
{
    setDb (0.0f);
}

void Fader::step (int n)
{
    if (n == 0)
        return;
    const auto now = currentDb();
    // Steps are 0.5 dB, or 5 dB below -59, and the result lands on the 0.5 dB grid: one step up
    // from -3.2 gives -2.7, rounded to -2.5; from off (-90) it gives -85.
    const auto stepDb = now < -59.0f ? 5.0f : 0.5f;
    setDb (std::round ((now + static_cast<float> (n) * stepDb) / 0.5f) * 0.5f);
}

void Fader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The delta is sign-flipped for a reversed wheel and scaled by 4.3, and fractions carry
    // between events: three deltas of 0.1 give 0.43, 0.86, 1.29, stepping once on the third and
    // keeping 0.29.
    remainder += 4.3f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY);
    const auto n = static_cast<int> (remainder); // truncated towards zero
    remainder -= static_cast<float> (n);
    step (n);
}

bool Fader::keyPressed (const juce::KeyPress& key)
{
    // Arrows move one wheel step; Page Up and Down ten, as a hand on the wheel would.
    const auto code = key.getKeyCode();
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
    // Any other key returns false, so it passes on to the parent.
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> Fader::createAccessibilityHandler()
{
    // Screen readers get the level as levelText writes it, "off" at the bottom.
    return spokenHandler (*this, juce::AccessibilityRole::slider, [this] { return levelText(); });
}
} // namespace ui
