/*
 * Draws and drives one strip's rotary EQ gain knob, and provides two helpers the other EQ views
 * share: the dot colour and the short frequency label. The knob takes its starting value without
 * notification, so building it writes nothing to the engine. Only a change made through the slider
 * reaches valueChanged, which writes the gain and switches the EQ in. Each paint reads the strip's
 * settings from the engine for the frequency and the in/out dimming, while the pointer follows the
 * slider's own value.
 */
#include "ui/EqKnob.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace ui
{
namespace
{
// One tooltip per dot, indexed by the clamped dot number.
const char* const knobTips[StripEqSettings::numDots] = {
    "LOW: more bass and warmth (up), or less boom (down). Double-click to put it back to 0.",
    "LO MID: more body (up), or clears a muddy, boxy sound (down). Double-click to put it back to 0.",
    "HI MID: makes voices clearer (up) or softer (down). Double-click to put it back to 0.",
    "HIGH: more sparkle and crispness (up), or less hiss and sharp S sounds (down). Double-click to put it back to 0."
};

// The angle is in radians, clockwise from twelve o'clock; screen y grows downwards, hence the
// minus on the cosine, so angle 0 lies straight above the centre.
juce::Point<float> along (juce::Point<float> centre, float angle, float radius)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

// Out-of-range indices are clamped to the first or last dot, and the dots' colours are taken as
// consecutive entries from eqDotLow.
juce::Colour eqDotColour (int dotIndex)
{
    return look::colour (look::eqDotLow + juce::jlimit (0, StripEqSettings::numDots - 1, dotIndex));
}

juce::String shortFrequencyText (float hz)
{
    // From 1 kHz up the label is in kilohertz: within 0.05 of a whole number it drops the decimal
    // (6980 Hz gives "7k"), otherwise it keeps one (2500 Hz gives "2.5k"); below that it is whole
    // hertz, so 159.6 gives "160".
    if (hz >= 1000.0f)
    {
        const auto k = hz / 1000.0f;
        if (std::abs (k - std::round (k)) < 0.05f)
            return juce::String (juce::roundToInt (k)) + "k";
        return juce::String (k, 1) + "k";
    }
    return juce::String (juce::roundToInt (hz));
}

EqKnob::EqKnob (Engine& e, int stripIndex, int dotIndex)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    , engine (e)
    , strip (stripIndex)
    , dot (juce::jlimit (0, StripEqSettings::numDots - 1, dotIndex))
{
    setRange (StripEqSettings::minGainDb, StripEqSettings::maxGainDb, 0.5);
    // The dial sweeps 1.5π clockwise from 1.25π (lower left) to 2.75π (lower right), the same
    // sweep angleOf uses; true stops a circular drag at the ends instead of wrapping round.
    setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    setDoubleClickReturnValue (true, 0.0); // a click with Alt does the same
    setMouseDragSensitivity (190);
    // dontSendNotification keeps valueChanged from running here, so building a knob neither
    // rewrites the gain nor switches the EQ in.
    setValue (engine.eqSettings (strip).gainDb[static_cast<size_t> (dot)], juce::dontSendNotification);
    setTooltip (knobTips[dot]);
    setTitle (juce::String (StripEqSettings::dot (dot).displayName) + " knob");
    setRepaintsOnMouseActivity (true);
}

void EqKnob::valueChanged()
{
    // Each change made through the slider, a double-click back to 0 included, both stores the gain
    // and switches the EQ in.
    engine.setEqGain (strip, dot, static_cast<float> (getValue()));
    engine.setEqIn (strip, true);
}

float EqKnob::angleOf (double value)
{
    const auto pi = juce::MathConstants<float>::pi;
    // Treats -15..+15 dB as the full sweep: -15 gives 1.25π, 0 gives 1.25π + 0.5 × 1.5π = 2π
    // (twelve o'clock), +15 gives 2.75π; values outside are not clamped.
    return 1.25f * pi + static_cast<float> ((value + 15.0) / 30.0) * 1.5f * pi;
}

void EqKnob::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    // The radius is half the smallest of the height less 9 px for the ticks, 34% of the width and
    // 50 px; a knob squeezed to 1 px or less draws nothing.
    const float r = juce::jmin (h - 9.0f, 0.34f * w, 50.0f) / 2.0f;
    if (r <= 1.0f)
        return;
    const juce::Point<float> centre (b.getX() + 0.54f * w, b.getY() + h / 2.0f);
    const auto settings = engine.eqSettings (strip);
    const bool in = settings.eqIn;
    const auto value = getValue();
    auto colour = eqDotColour (dot);
    if (! in)
        colour = colour.withMultipliedSaturation (0.25f).darker (0.5f);

    // Ticks at every tenth of the range; 0 dB longest and brightest.
    for (int t = 0; t <= 10; ++t)
    {
        // Eleven ticks, 3 dB apart from -15 to +15; t = 5 is 0 dB.
        const auto a = angleOf (-15.0 + 3.0 * t);
        const bool middle = t == 5, end = t == 0 || t == 10;
        const float outer = r + (middle ? 7.0f : end ? 5.5f : 4.5f);
        g.setColour (look::colour (look::text).withAlpha (middle ? 0.95f : end ? 0.6f : 0.38f));
        g.drawLine (juce::Line<float> (along (centre, a, r + 2.5f), along (centre, a, outer)), middle ? 1.8f : 1.1f);
    }

    // The coloured arc from 0 dB to the value is drawn only while the EQ is in and the gain is not
    // zero.
    if (in && std::abs (value) > 0.01)
    {
        juce::Path arc;
        const auto zero = angleOf (0.0), at = angleOf (value);
        arc.addCentredArc (centre.x, centre.y, r + 3.6f, r + 3.6f, 0.0f, juce::jmin (zero, at), juce::jmax (zero, at),
                           true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (2.4f));
    }

    // Body: shadow, dark disc, a faint ring and the coloured cap.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (centre.x - r + 1.0f, centre.y - r + 3.0f, 2.0f * r, 2.0f * r);
    g.setGradientFill (juce::ColourGradient::vertical (look::colour (look::knobTop), centre.y - r,
                                                       look::colour (look::knobBottom), centre.y + r));
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawEllipse (centre.x - r + 0.5f, centre.y - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);
    const float cap = 0.68f * r;
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.4f), centre.x - 0.5f * cap, centre.y - 0.5f * cap,
                                             colour.darker (0.4f), centre.x + cap, centre.y + cap, true));
    g.fillEllipse (centre.x - cap, centre.y - cap, 2.0f * cap, 2.0f * cap);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawEllipse (centre.x - cap, centre.y - cap, 2.0f * cap, 2.0f * cap, 1.0f);

    const auto a = angleOf (value);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // A wider dark line under the white pointer keeps it visible over any cap colour.
    g.drawLine (juce::Line<float> (along (centre, a, 0.16f * r), along (centre, a, 0.97f * r)), 4.2f);
    g.setColour (juce::Colours::white);
    g.drawLine (juce::Line<float> (along (centre, a, 0.2f * r), along (centre, a, 0.95f * r)), 2.2f);

    // The dot's name to the left of the knob.
    const float nameRight = centre.x - r - 10.0f;
    g.setColour (look::colour (look::text).withAlpha (in ? 0.92f : 0.5f));
    g.setFont (kerned (look::font (juce::jlimit (9.5f, 11.5f, w / 13.0f), true)));
    g.drawText (StripEqSettings::dot (dot).displayName,
                juce::Rectangle<float> (b.getX(), centre.y - 8.0f, juce::jmax (0.0f, nameRight - b.getX()), 16.0f),
                juce::Justification::centredRight, true);

    // Value and frequency to the right of it.
    const float textLeft = centre.x + r + 10.0f;
    const float textWidth = juce::jmax (0.0f, b.getRight() - textLeft);
    // The number appears while the mouse is over or dragging, or whenever the gain is not zero; at
    // rest on 0 dB only the frequency shows.
    const bool showValue = isMouseOverOrDragging() || std::abs (value) > 0.01;
    float freqTop = centre.y - 7.0f;
    if (showValue)
    {
        const auto text =
            std::abs (value) < 0.05 ? juce::String ("0.0") : (value > 0.0 ? "+" : "") + juce::String (value, 1);
        juce::Colour c =
            std::abs (value) > 0.01 ? look::colour (look::accentLight) : look::colour (look::text).withAlpha (0.75f);
        if (! in)
            c = look::colour (look::textDim).withAlpha (0.6f);
        g.setColour (c);
        g.setFont (look::font (juce::jlimit (11.0f, 13.0f, w / 11.5f), true));
        g.drawText (text, juce::Rectangle<float> (textLeft, centre.y - 15.0f, textWidth, 15.0f),
                    juce::Justification::centredLeft, true);
        // With the value above the centre line, the frequency moves down below it; otherwise its
        // 14 px box stays centred on the knob.
        freqTop = centre.y;
    }
    g.setColour (look::colour (look::textDim).withAlpha (in ? 0.95f : 0.55f));
    g.setFont (look::font (juce::jlimit (9.5f, 11.0f, w / 13.5f)));
    g.drawText (shortFrequencyText (settings.freqHz[static_cast<size_t> (dot)]),
                juce::Rectangle<float> (textLeft, freqTop, textWidth, 14.0f), juce::Justification::centredLeft, true);
}
} // namespace ui
