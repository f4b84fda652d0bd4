/*
 * Draws a toggle-style button in layers: a bezel, a face inset 2 px, a gloss or highlight line,
 * the label and, when focused, a focus ring. The lit face uses the button's own colour and the
 * unlit face a shared grey. isLit() picks between the two, so forceLit makes the button look on
 * without changing its toggle state.
 */
#include "ui/LitButton.h"

#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

namespace ui
{
LitButton::LitButton (const juce::String& text, juce::Colour lit, juce::Colour litText)
    : juce::Button (text)
    , litColour (lit)
    , litTextColour (litText)
{
    setTitle (text);
}

void LitButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // The bezel fills the whole bounds and sits behind the face, showing as a 2 px rim around it.
    g.setColour (look::colour (look::bezelFill));
    g.fillRoundedRectangle (insetHalf (b), 4.5f);

    // The face is inset 2 px on each side, and jmax stops a small button from getting a negative
    // size: a 3 px wide button gets a face width of 0.
    const auto fw = juce::jmax (w - 4.0f, 0.0f), fh = juce::jmax (h - 4.0f, 0.0f);
    const juce::Rectangle<float> face (x + 2.0f, y + 2.0f, fw, fh);
    const bool lit = isLit();
    float highlightAlpha;
    if (lit)
    {
        // Pressing a lit button darkens its colour by 15 % before the gradient runs from brighter
        // at the top to darker at the foot.
        const auto base = down ? litColour.darker (0.15f) : litColour;
        g.setGradientFill (
            juce::ColourGradient::vertical (base.brighter (0.45f), face.getY(), base.darker (0.12f), face.getBottom()));
        g.fillRoundedRectangle (face, 3.5f);
        // A radial white glow starts at 38 % at the face's centre and fades to nothing 1.4 face
        // heights away, over the vertical fill.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.38f), face.getCentre(),
                                                 juce::Colours::white.withAlpha (0.0f),
                                                 face.getCentre().translated (0.0f, 1.4f * fh), true));
        g.fillRoundedRectangle (face, 3.5f);
        highlightAlpha = 0.4f;
    }
    else
    {
        auto base = look::colour (look::unlitFill);
        // Unlit, pressing darkens the grey and hovering brightens it. Hover changes only the unlit
        // face.
        base = down ? base.darker (0.25f) : highlighted ? base.brighter (0.12f) : base;
        g.setGradientFill (
            juce::ColourGradient::vertical (base.brighter (0.14f), face.getY(), base.darker (0.28f), face.getBottom()));
        g.fillRoundedRectangle (face, 3.5f);
        // An unlit button shows a thin strip in its lit colour 3.5 px above the face's foot,
        // dimmer when disabled.
        g.setColour (litColour.withAlpha (isEnabled() ? 0.55f : 0.2f));
        g.fillRoundedRectangle (x + 7.0f, y + 2.0f + fh - 3.5f, fw - 10.0f, 1.8f, 0.9f);
        highlightAlpha = 0.13f;
    }
    // A one-pixel line near the top edge catches the light, stronger on a lit face (0.4) than an
    // unlit one (0.13).
    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.drawLine (x + 5.0f, y + 2.5f, x + fw - 1.0f, y + 2.5f, 1.0f);

    g.setColour (lit ? litTextColour : look::colour (look::text).withAlpha (isEnabled() ? 0.86f : 0.35f));
    // The label size follows the face height within 9.5 to 13: a 24 px face gives 0.47 × 24 ≈
    // 11.3.
    g.setFont (kerned (look::font (juce::jlimit (9.5f, 13.0f, 0.47f * fh), true)));
    // The unlit label is raised 1 px. drawFittedText may squeeze it to 75 % width on a single
    // line.
    g.drawFittedText (
        getButtonText(),
        juce::Rectangle<float> (x + 4.0f, y + 2.0f - (lit ? 0.0f : 1.0f), juce::jmax (fw - 4.0f, 0.0f), fh)
            .toNearestInt(),
        juce::Justification::centred, 1, 0.75f);

    // The focus ring is drawn last, over the bezel's outline.
    if (hasKeyboardFocus (false))
    {
        g.setColour (look::colour (look::accent));
        g.drawRoundedRectangle (insetHalf (b), 4.5f, 1.0f);
    }
}
} // namespace ui
