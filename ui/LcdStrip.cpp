/*
 * Draws the status strip: a rounded slot, an inner panel tinted by the tone, a glowing lamp at the
 * left and up to two lines of text beside the lamp. set repaints only when the text or the tone
 * differs. The accessibility handler speaks whatever text is currently shown.
 */
#include "ui/LcdStrip.h"

#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

namespace ui
{
LcdStrip::LcdStrip()
{
    setTitle ("Status");
}

void LcdStrip::set (const juce::String& text, LcdTone tone)
{
    // Equal text and tone skip the repaint, so a caller may set the status on every tick at no
    // cost.
    if (text == shown && tone == currentTone)
        return;
    shown = text;
    currentTone = tone;
    repaint();
}

void LcdStrip::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (look::colour (look::slotFill));
    g.fillRoundedRectangle (0.0f, 0.0f, w, juce::jmax (h - 1.0f, 0.0f), 6.0f);

    const auto wi = juce::jmax (w - 6.0f, 0.0f), hi = juce::jmax (h - 7.0f, 0.0f);
    const juce::Rectangle<float> inner (3.0f, 3.0f, wi, hi);
    // The three tables are indexed by the tone's value (info 0, warning 1, error 2), so their
    // order must follow LcdTone. Being static, they read the look's colours once, at the first
    // paint.
    static const juce::Colour bases[] = { look::colour (look::lcdInfoFill), look::colour (look::lcdWarningFill),
                                          look::colour (look::lcdErrorFill) };
    static const juce::Colour lamps[] = { look::colour (look::information), look::colour (look::warning),
                                          look::colour (look::meterHigh) };
    static const juce::Colour texts[] = { look::colour (look::lcdInfoText), look::colour (look::lcdWarningText),
                                          look::colour (look::lcdErrorText) };
    const auto tone = static_cast<size_t> (currentTone);
    const auto base = bases[tone];
    g.setGradientFill (
        juce::ColourGradient::vertical (base.brighter (0.08f), inner.getY(), base.darker (0.25f), inner.getBottom()));
    g.fillRoundedRectangle (inner, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (inner.reduced (0.5f), 4.0f, 1.0f);

    const auto lamp = lamps[tone];
    // Twenty pixels of the inner width are held back for margins. The lamp column is at most 12
    // wide, and the 9-pixel lamp is centred in it 13 pixels from the left. On a 200-wide strip,
    // usable is 174, lw is 12 and lx is 14.5.
    const auto usable = juce::jmax (wi - 20.0f, 0.0f);
    const auto lw = juce::jmin (usable, 12.0f);
    const auto th = juce::jmax (hi - 4.0f, 0.0f);
    const auto lx = 13.0f + (lw - 9.0f) / 2.0f, ly = 5.0f + (th - 9.0f) / 2.0f;
    const juce::Point<float> centre (lx + 4.5f, ly + 4.5f);
    // The halo is a radial gradient that fades to transparent 10 pixels from the lamp's centre,
    // filled in a 19-pixel circle behind the lamp.
    g.setGradientFill (juce::ColourGradient (lamp.withAlpha (0.5f), centre, lamp.withAlpha (0.0f),
                                             centre.translated (10.0f, 0.0f), true));
    g.fillEllipse (lx - 5.0f, ly - 5.0f, 19.0f, 19.0f);
    g.setColour (lamp);
    g.fillEllipse (lx, ly, 9.0f, 9.0f);

    const auto gap = juce::jmin (usable - lw, 8.0f);
    g.setColour (texts[tone]);
    g.setFont (look::font (juce::jmin (0.42f * th, 16.5f), true));
    // The text may wrap to two lines and may squeeze horizontally to 85 % before it is cut off. It
    // starts after the lamp column and a gap of at most 8 pixels.
    g.drawFittedText (shown, juce::Rectangle<float> (13.0f + lw + gap, 5.0f, usable - lw - gap, th).toNearestInt(),
                      juce::Justification::centredLeft, 2, 0.85f);
}

std::unique_ptr<juce::AccessibilityHandler> LcdStrip::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::staticText, [this] { return shown; });
}
} // namespace ui
