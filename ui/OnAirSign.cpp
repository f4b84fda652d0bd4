/*
 * Draws an on-air sign: a rounded face reading LIVE NOW or NOT LIVE, and beside it the title and
 * detail text. set and setAlarm store the state and repaint only when something changed. The owner
 * calls pulse on its tick, and each call advances phase while live. paint reads phase to set the
 * strength of the red glow, or to pick the lit or dark half of the alarm flash. titleArea gives
 * the same rectangle that paint uses for the title.
 */
#include "ui/OnAirSign.h"

#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace ui
{
namespace
{
// Width of the sign's face column, capped at 176 px and never wider than the component. For
// example, w = 300 gives 138, and w = 500 gives 176.
float signWidth (float w)
{
    return juce::jmin (0.46f * w, 176.0f, w);
}
} // namespace

OnAirSign::OnAirSign()
{
    setTitle ("On-air sign");
}

void OnAirSign::set (bool isLive, const juce::String& newTitle, const juce::String& newDetail)
{
    // Calls that change nothing return early, so repeated updates from the owner cause no redraw.
    if (isLive == live && newTitle == title && newDetail == detail)
        return;
    live = isLive;
    title = newTitle;
    detail = newDetail;
    repaint();
}

void OnAirSign::setAlarm (bool on)
{
    // Setting the same alarm state again does nothing.
    if (on == alarm)
        return;
    alarm = on;
    repaint();
}

bool OnAirSign::isFlashLit() const
{
    // About one flash a second on the 12 Hz pulse.
    return std::sin (1.6f * phase) >= 0.0f;
}

juce::Rectangle<int> OnAirSign::titleArea() const
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto sw = signWidth (w);
    const auto gapX = juce::jmin (w - sw, 10.0f);
    // This is the same rectangle paint gives the title. For w = 300 and h = 60 it is x 148, y 3,
    // width 152 and height about 31.
    return juce::Rectangle<float> (sw + gapX, 3.0f, w - sw - gapX, juce::jmax (0.56f * h - 3.0f, 0.0f)).toNearestInt();
}

void OnAirSign::pulse()
{
    // phase only advances while live, so a sign that is not live never repaints here.
    if (! live)
        return;
    phase += 0.3f;
    // The face and its glow, which reaches 2 pixels past the sign's width; not the texts.
    repaint (0, 0,
             juce::jmin (getWidth(), static_cast<int> (std::ceil (signWidth (static_cast<float> (getWidth())))) + 2),
             getHeight());
}

void OnAirSign::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto sw = signWidth (w);
    // The face is inset 7 px on each side. Its width and height are clamped at 0 for very small
    // components.
    const juce::Rectangle<float> face (7.0f, 7.0f, juce::jmax (sw - 14.0f, 0.0f), juce::jmax (h - 14.0f, 0.0f));
    const auto gapX = juce::jmin (w - sw, 10.0f);
    const auto textX = sw + gapX, textW = w - sw - gapX;
    // Glow strength swings between 0.56 and 1.0, one cycle every 2π/3.6 ≈ 1.75 s at 12 pulses a
    // second.
    const auto pulse = 0.78f + 0.22f * std::sin (phase);

    // The alarm only matters while live. A sign that is not live ignores it.
    const bool flashing = live && alarm;
    const bool flashLit = flashing && isFlashLit();

    // There are four looks. The lit flash has an accent glow. The dark flash has no glow. Live
    // without alarm has a pulsing alert glow. Not live has none.
    if (flashLit)
        look::drawGlow (g, face, look::colour (look::accent), 11.0f, 0.9f);
    else if (live && ! flashing)
        look::drawGlow (g, face, look::colour (look::alert), 9.0f, 0.75f * pulse);

    g.setColour (look::colour (look::bezelFill));
    g.fillRoundedRectangle (face.expanded (2.0f), 7.0f);

    const auto accent = look::colour (look::accent);
    if (flashing)
        g.setGradientFill (
            juce::ColourGradient::vertical (flashLit ? look::colour (look::accentLight) : accent.darker (0.9f),
                                            face.getY(), flashLit ? accent : accent.darker (1.4f), face.getBottom()));
    else
        g.setGradientFill (
            live ? juce::ColourGradient::vertical (look::colour (look::alert).brighter (0.25f * pulse), face.getY(),
                                                   look::colour (look::alertDeep).brighter (0.1f), face.getBottom())
                 : juce::ColourGradient::vertical (look::colour (look::signOffTop), face.getY(),
                                                   look::colour (look::signOffBottom), face.getBottom()));
    g.fillRoundedRectangle (face, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (live ? 0.3f : 0.07f));
    g.drawRoundedRectangle (face.reduced (0.5f), 5.0f, 1.0f);

    g.setFont (kerned (look::font (juce::jmin (0.52f * face.getHeight(), 21.0f), true)));
    g.setColour (flashLit ? look::colour (look::textOnAccent)
                 : live   ? juce::Colours::white
                          : look::colour (look::textDim).withAlpha (0.6f));
    g.drawText (live ? "LIVE NOW" : "NOT LIVE", face, juce::Justification::centred, false);

    // Live shows the title in the top 56% and the detail in the rest. Not live shows only the
    // detail, fitted to at most two lines over the full height.
    if (live)
    {
        g.setColour (look::colour (look::text));
        g.setFont (look::font (juce::jmin (0.48f * h, 25.0f), true));
        g.drawText (title, juce::Rectangle<float> (textX, 3.0f, textW, juce::jmax (0.56f * h - 3.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
        g.setColour (look::colour (look::textDim));
        g.setFont (look::font (13.5f));
        g.drawText (detail, juce::Rectangle<float> (textX, 0.56f * h, textW, juce::jmax (0.44f * h - 4.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (look::colour (look::textDim));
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
                              // Builds the spoken text, for example "Live now: Morning show.
                              // Studio 2". The title is left out when not live, and the detail is
                              // added whenever it is not empty.
                              return (live ? juce::String ("Live now") : juce::String ("Not live")) +
                                     (title.isNotEmpty() && live ? ": " + title : juce::String()) +
                                     (detail.isNotEmpty() ? ". " + detail : juce::String());
                          });
}
} // namespace ui
