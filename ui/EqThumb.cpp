/*
 * Draws a strip's EQ response as a small graph and reports clicks. It keeps no settings of its own
 * and asks the engine for them on every paint. signatureOf gives the strip's poll a cheap number
 * to compare between polls, so the thumbnail is repainted only when that number moves.
 */
#include "ui/EqThumb.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace ui
{
EqThumb::EqThumb (Engine& e, int stripIndex)
    : engine (e)
    , strip (stripIndex)
{
    setTitle ("EQ picture");
    setTooltip ("A picture of what the EQ is doing to this channel. Click it to fine tune.");
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

double EqThumb::signatureOf (const StripEqSettings& eq)
{
    // Each dot's terms are added after the running total is multiplied by 1.37, so a change weighs
    // differently on each dot: 1 dB more on the last dot moves the result by 1, on the first by
    // 1.37³ ≈ 2.57.
    double s = (eq.eqIn ? 1.0 : 0.0) + (eq.lowCut ? 2.0 : 0.0) + 0.001 * eq.lowCutHz;
    for (size_t i = 0; i < StripEqSettings::numDots; ++i)
        s = 1.37 * s + eq.gainDb[i] + 0.001 * eq.freqHz[i] + 10.0 * eq.width[i];
    return s;
}

void EqThumb::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().withTrimmedBottom (1.0f);
    g.setColour (look::colour (look::readoutFill));
    g.fillRoundedRectangle (bounds, 3.0f);
    const auto inner = bounds.reduced (3.0f);
    const float centre = inner.getCentreY();

    g.setColour (look::colour (look::text).withAlpha (0.16f));
    g.drawHorizontalLine (juce::roundToInt (centre), inner.getX(), inner.getRight());

    const auto eq = engine.eqSettings (strip);
    // At least 24 points, otherwise one every 2 pixels.
    const int n = juce::jmax (24, static_cast<int> (inner.getWidth() / 2.0f));
    const float half = juce::jmax (0.0f, inner.getHeight() / 2.0f - 1.0f);
    juce::Path curve;
    for (int i = 0; i <= n; ++i)
    {
        const float x = inner.getX() + static_cast<float> (i) * inner.getWidth() / static_cast<float> (n);
        // Points are spread logarithmically from 20 Hz at i = 0 to 20 kHz at i = n; halfway along
        // is 20 × √1000 ≈ 632 Hz.
        const double f = 20.0 * std::pow (1000.0, static_cast<double> (i) / n);
        // The response is clamped to ±18 dB, and 18 dB reaches 1 px inside the inner edge.
        const float db = static_cast<float> (juce::jlimit (-18.0, 18.0, eq.responseDb (f)));
        const float y = centre - db / 18.0f * half;
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    // A flat EQ draws only a dim line; otherwise the area between the curve and the 0 dB line is
    // filled as well.
    if (eq.isFlat())
        g.setColour (look::colour (look::textDim).withAlpha (0.75f));
    else
    {
        juce::Path area (curve);
        area.lineTo (inner.getRight(), centre);
        area.lineTo (inner.getX(), centre);
        area.closeSubPath();
        g.setColour (look::colour (look::accent).withAlpha (0.2f));
        g.fillPath (area);
        g.setColour (look::colour (look::accentLight));
    }
    g.strokePath (curve, juce::PathStrokeType (1.6f));

    const bool over = isMouseOver();
    if (over)
    {
        g.setColour (look::colour (look::accent).withAlpha (0.85f));
        g.drawRoundedRectangle (insetHalf (bounds), 3.0f, 1.0f);
    }
    g.setColour (look::colour (look::text).withAlpha (over ? 0.95f : 0.42f));
    g.setFont (kerned (look::font (8.0f, true)));
    g.drawText ("FINE TUNE", inner.withTrimmedRight (1.0f), juce::Justification::topRight, false);
}

void EqThumb::mouseUp (const juce::MouseEvent& e)
{
    // mouseWasClicked is false after a drag, so only a release that counts as a click calls
    // onClick.
    if (e.mouseWasClicked() && onClick)
        onClick();
}
} // namespace ui
