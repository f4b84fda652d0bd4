/*
 * Judges a loudness reading and its true peak against fixed limits, turning them into a verdict, a
 * colour and a text. setReading works out both from each reading and repaints only when one
 * changed. paint draws the stored text over a well, with a coloured bar at the foot, and
 * accessibility speaks the same text.
 */
#include "ui/LoudnessReadout.h"

#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace ui
{
LoudnessReadout::LoudnessReadout()
{
    setTitle ("Loudness");
    setTooltip ("How loud listeners hear it now. About -16 LUFS is right: green. Amber: too quiet or too "
                "loud. Red: the loudest moments are too high.");
}

LoudnessVerdict LoudnessReadout::verdictFor (float lufs, float truePeakDbtp)
{
    // Checks run in order: silence first (not finite, or below -60 LUFS), then peaks over -1 dBTP,
    // then the band of 4 LU around -16. So -21 LUFS with a -3 dBTP peak is quiet, while -21 LUFS
    // with a -0.5 dBTP peak is peaksHigh.
    if (! std::isfinite (lufs) || lufs < silentBelowLufs)
        return LoudnessVerdict::silent;
    if (truePeakDbtp > truePeakCeilingDbtp)
        return LoudnessVerdict::peaksHigh;
    if (lufs < targetLufs - allowedLu)
        return LoudnessVerdict::quiet;
    if (lufs > targetLufs + allowedLu)
        return LoudnessVerdict::loud;
    return LoudnessVerdict::right;
}

juce::Colour LoudnessReadout::colourFor (LoudnessVerdict v)
{
    switch (v)
    {
        case LoudnessVerdict::right:
            return look::colour (look::meterLow);
        case LoudnessVerdict::quiet:
        case LoudnessVerdict::loud:
            return look::colour (look::meterMid);
        case LoudnessVerdict::peaksHigh:
            return look::colour (look::meterHigh);
        case LoudnessVerdict::silent:
            break;
    }
    // A silent reading falls through to the dim text colour.
    return look::colour (look::textDim);
}

juce::String LoudnessReadout::textFor (float lufs)
{
    if (! std::isfinite (lufs) || lufs < silentBelowLufs)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 LUFS"));
    // Rounds to the nearest whole number: -16.6 becomes -17 and is written as a minus sign
    // followed by 17. -0.4 rounds to 0 and gets no sign.
    const auto whole = static_cast<int> (std::lround (lufs));
    if (whole < 0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (-whole) + " LUFS";
    return juce::String (whole) + " LUFS";
}

void LoudnessReadout::setReading (float lufs, float truePeakDbtp)
{
    auto newText = textFor (lufs);
    const auto newVerdict = verdictFor (lufs, truePeakDbtp);
    // A tick with an unchanged text and verdict costs no repaint.
    if (newText == text && newVerdict == verdict)
        return;
    text = std::move (newText);
    verdict = newVerdict;
    repaint();
}

void LoudnessReadout::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    look::drawWell (g, area, 3.0f, look::colour (look::readoutFill));
    const auto colour = colourFor (verdict);
    // Silence gets no foot bar, only dim text.
    if (verdict != LoudnessVerdict::silent)
    {
        // A lit bar along the foot tells the verdict at a glance, even from across the booth.
        g.setColour (colour);
        g.fillRoundedRectangle (area.reduced (4.0f, 0.0f).removeFromBottom (3.0f).translated (0.0f, -2.0f), 1.0f);
    }
    g.setColour (colour);
    g.setFont (look::font (juce::jlimit (9.0f, 13.0f, 0.62f * area.getHeight()), true));
    // The text area drops the bottom 3 px, keeping the label clear of the foot bar.
    g.drawFittedText (text, getLocalBounds().reduced (2, 0).withTrimmedBottom (3), juce::Justification::centred, 1,
                      0.7f);
}

std::unique_ptr<juce::AccessibilityHandler> LoudnessReadout::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::staticText, [this] { return "Loudness " + text; });
}
} // namespace ui
