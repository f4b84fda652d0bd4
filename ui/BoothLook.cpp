#include "ui/BoothLook.h"

#include "base/BoothLog.h"

namespace look
{
juce::String typefaceName()
{
    // Looked up once: the list of installed typefaces does not change while the program runs.
    static const juce::String name = []
    {
        installFallbackTypeface();
        return juce::Font::findAllTypefaceNames().contains (preferredTypeface) ? juce::String (preferredTypeface)
                                                                               : juce::String (fallbackTypeface);
    }();
    return name;
}

juce::Font font (float height, bool bold)
{
    return juce::Font (typefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Colour stripAccent (int index)
{
    static const juce::Colour accents[] = { juce::Colour (0xff1d4379), juce::Colour (0xff54408a),
                                            juce::Colour (0xff86511f), juce::Colour (0xff9c1f27) };
    return accents[juce::jlimit (0, 3, index)];
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, radius);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), radius, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawLine (r.getX() + radius, r.getBottom() + 0.5f, r.getRight() - radius, r.getBottom() + 0.5f, 1.0f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    g.fillRoundedRectangle (r, radius);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawLine (r.getX() + radius, r.getY() + 0.5f, r.getRight() - radius, r.getY() + 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), radius, 1.0f);
}

void drawGroove (juce::Graphics& g, float x1, float x2, float y)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawLine (x1, y, x2, y, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawLine (x1, y + 1.0f, x2, y + 1.0f, 1.0f);
}

void drawGlow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float radius, float alpha)
{
    const juce::DropShadow shadow (colour.withAlpha (alpha), juce::roundToInt (radius), {});
    shadow.drawForRectangle (g, r.toNearestInt());
}

juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, font (15.0f), colour);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 360.0f);
    return layout;
}

void styleButton (juce::TextButton& b, const juce::String& text, juce::Colour fill, float fontSize)
{
    b.setButtonText (text);
    b.setColour (juce::TextButton::buttonColourId, fill);
    b.setColour (juce::TextButton::textColourOffId, cream);
    b.setColour (juce::TextButton::textColourOnId, cream);
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    b.getProperties().set ("font", fontSize);
}

void stylePrimary (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, amber);
    b.setColour (juce::TextButton::textColourOffId, ink);
    b.setColour (juce::TextButton::textColourOnId, ink);
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}

BoothLook::BoothLook()
{
    setDefaultSansSerifTypefaceName (typefaceName());

    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, background },
        { juce::TextButton::buttonColourId, button },
        { juce::TextButton::buttonOnColourId, blue },
        { juce::TextButton::textColourOffId, cream },
        { juce::TextButton::textColourOnId, juce::Colours::white },
        { juce::ComboBox::backgroundColourId, well },
        { juce::ComboBox::textColourId, cream },
        { juce::ComboBox::outlineColourId, outline },
        { juce::ComboBox::arrowColourId, amber },
        { juce::ComboBox::focusedOutlineColourId, amber },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1e25) },
        { juce::PopupMenu::textColourId, cream },
        { juce::PopupMenu::headerTextColourId, amber },
        { juce::PopupMenu::highlightedBackgroundColourId, blue },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::Label::textColourId, cream },
        { juce::ListBox::backgroundColourId, well },
        { juce::ListBox::outlineColourId, outline },
        { juce::TextEditor::backgroundColourId, well },
        { juce::TextEditor::textColourId, cream },
        { juce::TextEditor::outlineColourId, outline },
        { juce::TextEditor::focusedOutlineColourId, amber },
        { juce::TextEditor::highlightColourId, blue },
        { juce::TextEditor::highlightedTextColourId, juce::Colours::white },
        { juce::CaretComponent::caretColourId, cream },
        { juce::ScrollBar::thumbColourId, juce::Colour (0xff5c6577) },
        { juce::TooltipWindow::backgroundColourId, ink },
        { juce::TooltipWindow::textColourId, cream },
        { juce::TooltipWindow::outlineColourId, amber.withAlpha (0.7f) },
        { juce::ToggleButton::textColourId, cream },
        { juce::ToggleButton::tickColourId, amber },
        { juce::ToggleButton::tickDisabledColourId, creamDim },
        { juce::AlertWindow::backgroundColourId, juce::Colour (0xff1d2128) },
        { juce::AlertWindow::textColourId, cream },
        { juce::AlertWindow::outlineColourId, outline },
        { juce::Slider::thumbColourId, amber },
        { juce::Slider::trackColourId, amber.withAlpha (0.5f) },
        { juce::Slider::backgroundColourId, well },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

namespace
{
BoothLook* theLook = nullptr; // message thread only
} // namespace

BoothLook& BoothLook::installed()
{
    if (theLook == nullptr)
    {
        theLook = new BoothLook();
        juce::LookAndFeel::setDefaultLookAndFeel (theLook);
        // Which face the screen is drawn in differs between computers; a report's log tells.
        logLine ("Screen typeface: " + typefaceName() + ".");
    }
    return *theLook;
}

BoothLook::~BoothLook()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (theLook == this)
        theLook = nullptr;
}

void BoothLook::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour, bool highlighted,
                                      bool down)
{
    const auto bounds = b.getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float r = juce::jmin (juce::jmax (h - 1.0f, 0.0f) * 0.2f, 8.0f);

    auto base = colour;
    if (! b.isEnabled())
        base = colour.withMultipliedSaturation (0.35f).interpolatedWith (slate, 0.68f);
    else if (down)
        base = colour.darker (0.22f);
    else if (highlighted)
        base = colour.brighter (0.1f);

    g.setColour (juce::Colour (0xff050608));
    g.fillRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), r);

    const juce::Rectangle<float> face (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
    g.setGradientFill (
        juce::ColourGradient::vertical (base.brighter (0.16f), face.getY(), base.darker (0.2f), face.getBottom()));
    g.fillRoundedRectangle (face, juce::jmax (r - 1.0f, 0.0f));

    g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.18f));
    g.drawLine (x + 1.5f + r, y + 2.0f, x + 1.5f + face.getWidth() - r, y + 2.0f, 1.0f);
}

juce::Font BoothLook::getTextButtonFont (juce::TextButton& b, int buttonHeight)
{
    if (const auto* size = b.getProperties().getVarPointer ("font"))
        return font (static_cast<float> (*size), true);
    const auto h = static_cast<float> (buttonHeight);
    if (h < 54.0f)
        return font (juce::jlimit (12.5f, 16.0f, 0.5f * h), h > 37.0f);
    return font (juce::jmin (0.46f * h, 34.0f), true);
}

void BoothLook::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                             bool isEnabled, bool, bool)
{
    g.setColour (well);
    g.fillRoundedRectangle (x, y, w, h, 3.5f);
    g.setColour (ticked ? amber : outline.brighter (0.2f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.5f, 1.2f);
    if (ticked)
    {
        auto tick = getTickShape (0.75f);
        const juce::Rectangle<float> area (x + 3.5f, y + 4.5f, juce::jmax (w - 7.0f, 0.0f),
                                           juce::jmax (h - 9.0f, 0.0f));
        if (! area.isEmpty())
        {
            g.setColour (amber.withAlpha (isEnabled ? 1.0f : 0.5f));
            g.fillPath (tick, tick.getTransformToScaleToFit (area, false));
        }
    }
}

juce::Font BoothLook::getPopupMenuFont()
{
    return font (15.0f);
}

void BoothLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    drawWell (g, r, 4.0f, box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (box.hasKeyboardFocus (true) ? juce::ComboBox::focusedOutlineColourId
                                                             : juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (w - 16.5f, h / 2 - 3.0f, w - 7.5f, h / 2 - 3.0f, w - 12.0f, h / 2 + 3.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.95f : 0.3f));
    g.fillPath (arrow);
}

juce::Font BoothLook::getComboBoxFont (juce::ComboBox& box)
{
    return font (juce::jlimit (12.0f, 15.0f, 0.56f * static_cast<float> (box.getHeight())));
}

void BoothLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (5, 0, box.getWidth() - 25, box.getHeight() - 1);
    label.setFont (getComboBoxFont (box));
}

juce::Rectangle<int> BoothLook::getTooltipBounds (const juce::String& text, juce::Point<int> p,
                                                  juce::Rectangle<int> area)
{
    const auto layout = layoutTooltip (text, juce::Colours::black);
    const auto w = static_cast<int> (layout.getWidth() + 24.0f);
    const auto h = static_cast<int> (layout.getHeight() + 16.0f);
    const auto x = p.x > area.getCentreX() ? p.x - w - 12 : p.x + 24;
    const auto y = p.y > area.getCentreY() ? p.y - h - 6 : p.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (area);
}

void BoothLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)), 1.0f);
    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, { 12.0f, 8.0f, static_cast<float> (juce::jmax (width - 24, 0)),
                    static_cast<float> (juce::jmax (height - 16, 0)) });
}

void BoothLook::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                          juce::Image& cachedShadow)
{
    if (cachedShadow.isNull())
    {
        cachedShadow = { juce::Image::ARGB, box.getWidth(), box.getHeight(), true };
        juce::Graphics shadow (cachedShadow);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 10, { 0, 3 }).drawForPath (shadow, path);
    }
    g.drawImageAt (cachedShadow, 0, 0);

    // Opaque: the plugin panel's texts would be hard to read over the console's knobs and names.
    g.setColour (findColour (juce::AlertWindow::backgroundColourId).withAlpha (1.0f));
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
} // namespace look
