/*
 * Paints a text button whose label follows a drawn play, stop or next icon. The icon and the text
 * are centred together as one group, and the icon dims with the text when the button is disabled.
 * An accent outline shows keyboard focus.
 */
#include "ui/IconButton.h"

#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

namespace ui
{
IconButton::IconButton (const juce::String& text, IconKind k)
    : juce::TextButton (text)
    , kind (k)
{
    setTitle (text);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto font = lf.getTextButtonFont (*this, getHeight());
    const auto s = 0.34f * h;
    const auto tw = font.getStringWidthFloat (getButtonText());
    // The icon is s = 0.34 h wide, followed by an 8-pixel gap and then the text; x0 centres that
    // whole group. For h = 30, s is 10.2. With text 60 wide the group is 78.2, so on a 100-wide
    // button x0 is 10.9.
    const auto x0 = (w - (s + 8.0f + tw)) / 2.0f, cy = h / 2.0f;
    const auto colour = findColour (textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f);
    g.setColour (colour);

    juce::Path icon;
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
    g.drawText (getButtonText(), juce::Rectangle<float> (x0 + s + 8.0f, 0.0f, tw + 4.0f, h),
                juce::Justification::centredLeft, true);

    if (hasKeyboardFocus (false))
    {
        g.setColour (look::colour (look::accent));
        g.drawRoundedRectangle (insetHalf (getLocalBounds().toFloat()), 4.0f, 1.0f);
    }
}
} // namespace ui
