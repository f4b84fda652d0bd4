/*
 * Shows two right-aligned lines of loudness while live: the booth's integrated loudness so far and
 * the listening service's finding. Both texts are built with LoudnessReadout's text and verdict
 * rules. set works out both lines and their colours, and repaints only when one of the four
 * changed.
 */
#include "ui/OnAirLoudness.h"

#include "ui/BoothLook.h"

namespace ui
{
OnAirLoudness::OnAirLoudness()
{
    // Ignores mouse clicks, so clicks go through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

juce::String OnAirLoudness::soFarText (float integratedLufs)
{
    return LoudnessReadout::textFor (integratedLufs) + " so far";
}

juce::String OnAirLoudness::listenersHearText (const Heard& heard)
{
    // Until the service reports, the second line is empty.
    if (! heard.known)
        return {};
    if (heard.silent)
        return "Listeners hear: silence";
    const auto level = LoudnessReadout::textFor (static_cast<float> (heard.lufs));
    return (heard.clipped ? "Listeners hear: distorted sound, " : "Listeners hear: sound, ") + level;
}

juce::Colour OnAirLoudness::listenersHearColour (const Heard& heard)
{
    // Silence or clipping heard by listeners shows red whatever the loudness.
    if (heard.silent || heard.clipped)
        return look::colour (look::meterHigh);
    // The peak passed in is the ceiling itself, which is not above it, so this line is judged on
    // loudness alone and never shows peaksHigh.
    return LoudnessReadout::colourFor (
        LoudnessReadout::verdictFor (static_cast<float> (heard.lufs), LoudnessReadout::truePeakCeilingDbtp));
}

void OnAirLoudness::set (float integratedLufs, float truePeakDbtp, const Heard& heard)
{
    auto newSoFar = soFarText (integratedLufs);
    const auto newSoFarColour = LoudnessReadout::colourFor (LoudnessReadout::verdictFor (integratedLufs, truePeakDbtp));
    auto newHeard = listenersHearText (heard);
    const auto newHeardColour = listenersHearColour (heard);
    if (newSoFar == soFar && newHeard == heardLine && newSoFarColour == soFarColour && newHeardColour == heardColour)
        return;
    soFar = std::move (newSoFar);
    heardLine = std::move (newHeard);
    soFarColour = newSoFarColour;
    heardColour = newHeardColour;
    repaint();
}

void OnAirLoudness::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    // Splits the height into two equal lines, with the font at 90 % of a line, clamped to 9.5 to
    // 13.
    const auto lineHeight = area.getHeight() / 2.0f;
    g.setFont (look::font (juce::jlimit (9.5f, 13.0f, 0.9f * lineHeight), true));
    g.setColour (soFarColour);
    g.drawText (soFar, area.removeFromTop (lineHeight), juce::Justification::centredRight, true);
    g.setColour (heardColour);
    g.drawText (heardLine, area, juce::Justification::centredRight, true);
}
} // namespace ui
