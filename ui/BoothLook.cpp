/*
 * Keeps the console's colours in one table and restyles JUCE's stock controls through a single
 * BoothLook. colour() answers from the installed look once installed() has made one, and from the
 * table before that. The constructor copies every table entry onto the look, then maps stock
 * control ids onto the same roles. The typeface is chosen once and reused by every font() call,
 * including the button, combo and tooltip fonts. The tooltip's size and its drawing share one text
 * layout.
 */
#include "ui/BoothLook.h"

#include "base/BoothLog.h"

namespace look
{
namespace
{
/** The palette: every colour of the console, once. */
struct PaletteEntry
{
    ColourIds id;
    juce::uint32 argb;
};
// Each id is looked up here by colour() before a look exists and copied onto the look by its
// constructor. An id left out of the table trips the assertion in colour() and is never set on the
// look.
const PaletteEntry palette[] = {
    { windowFill, 0xff0b0d11 },
    { windowTopFill, 0xff14171c },
    { panelTop, 0xff23272e },
    { panelBottom, 0xff191c21 },
    { overlayTop, 0xff2a2e36 },
    { overlayBottom, 0xff181b20 },
    { signInTop, 0xff272b33 },
    { signInBottom, 0xff17191e },
    { dialogFill, 0xff1d2128 },
    { popupFill, 0xff1a1e25 },
    { fieldFill, 0xff07090c },
    { fieldOutline, 0xff3b414c },
    { readoutFill, 0xff09111f },
    { graphFill, 0xff070e1a },
    { slotFill, 0xff030405 },
    { bezelFill, 0xff040506 },
    { buttonBezelFill, 0xff050608 },
    { consoleFill, 0xff111317 },
    { stripTop, 0xff30343c },
    { stripBottom, 0xff202329 },
    { cheekLeftOuter, 0xff9a6538 },
    { cheekRightOuter, 0xff8f5c33 },
    { cheekInner, 0xff6e4424 },
    { cheekGrain, 0xff2a1608 },
    { scrollThumb, 0xff5c6577 },
    { playingRowFill, 0xff12233f },
    { selectedRowFill, 0xff2a2f38 },
    { recordingRowFill, 0xff252a33 },
    { keptFill, 0xff2d5fa3 },
    { buttonFill, 0xff3a404b },
    { selectionFill, 0xff28508c },
    { disabledBlend, 0xff191c21 },
    { goLiveFill, 0xff1e9a4a },
    { reportFill, 0xff6b4a12 },
    { unlitFill, 0xff373c46 },
    { faderKnob, 0xff4b515c },
    { faderKnobMaster, 0xffc2262e },
    { knobTop, 0xff454a54 },
    { knobBottom, 0xff0c0e11 },
    { holdTop, 0xff4a1a1e },
    { holdBottom, 0xff2f1013 },
    { signOffTop, 0xff262a31 },
    { signOffBottom, 0xff16181d },
    { text, 0xfff1e9d6 },
    { textDim, 0xffa9a294 },
    { textOnAccent, 0xff0a1424 },
    { errorText, 0xffffb3b8 },
    { resultText, 0xffffe48a },
    { nameFill, 0xfff4eedf },
    { nameText, 0xff111111 },
    { nameHighlight, 0xff9cc3ff },
    { namePrompt, 0xff8a8577 },
    { accent, 0xffe2a93b },
    { accentLight, 0xfff3c766 },
    { alert, 0xffd3202a },
    { alertDeep, 0xff8f1d24 },
    { warning, 0xfff5a623 },
    { information, 0xff7cc0f5 },
    { meterLow, 0xff35d461 },
    { meterMid, 0xffffc12b },
    { meterHigh, 0xffff3b30 },
    { lcdInfoFill, 0xff0d1d36 },
    { lcdWarningFill, 0xff33260a },
    { lcdErrorFill, 0xff3a0d10 },
    { lcdInfoText, 0xffd3e6ff },
    { lcdWarningText, 0xffffcf70 },
    { lcdErrorText, 0xffffb1b1 },
    { stripAccentMicrophone, 0xff1d4379 },
    { stripAccentSoundBoard, 0xff54408a },
    { stripAccentSongs, 0xff86511f },
    { stripAccentListeners, 0xff9c1f27 },
    { eqDotLow, 0xffcf6f3a },
    { eqDotLoMid, 0xffe2a93b },
    { eqDotHiMid, 0xffefe6cf },
    { eqDotHigh, 0xff6fb4ee },
};

// Set by installed() and cleared by the destructor, so colour() never reads a deleted look.
BoothLook* theLook = nullptr; // message thread only
} // namespace

juce::Colour colour (int colourId)
{
    // Once installed, any colour later set on the look with setColour wins over the table's value.
    if (theLook != nullptr)
        return theLook->findColour (colourId);
    // Walks the table each call; the first entry with the id is returned.
    for (const auto& entry : palette)
        if (entry.id == colourId)
            return juce::Colour (entry.argb);
    jassertfalse; // not one of the look's ids
    // Release builds draw an unknown id in black.
    return juce::Colours::black;
}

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
    // Relies on the four strip accent ids following one another in the enum: index 7 clamps to 3
    // and gives stripAccentListeners.
    return colour (stripAccentMicrophone + juce::jlimit (0, 3, index));
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill)
{
    // A dark outline inset by half a pixel keeps the 1-pixel stroke on whole pixels. A faint light
    // line half a pixel below the bottom, shortened by the radius to stay off the corners, makes
    // the fill look sunken. jmax keeps sizes from going negative for rectangles under a pixel.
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
    // The mirror of drawWell: the light line runs along the top edge, under a dark outline, so the
    // gradient face reads as raised.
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
    // A dark line with a light one a pixel below it reads as cut into the surface.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawLine (x1, y, x2, y, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawLine (x1, y + 1.0f, x2, y + 1.0f, 1.0f);
}

void drawGlow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float radius, float alpha)
{
    // DropShadow takes a whole-pixel radius, so 4.6 becomes 5. The empty offset spreads the glow
    // evenly on all sides.
    const juce::DropShadow shadow (colour.withAlpha (alpha), juce::roundToInt (radius), {});
    shadow.drawForRectangle (g, r.toNearestInt());
}

juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, font (15.0f), colour);
    juce::TextLayout layout;
    // Lines are balanced within 360 pixels. getTooltipBounds and drawTooltip both use this layout,
    // so the measured box fits the drawn text.
    layout.createLayoutWithBalancedLineLengths (s, 360.0f);
    return layout;
}

void styleButton (juce::TextButton& b, const juce::String& text, juce::Colour fill, float fontSize)
{
    b.setButtonText (text);
    b.setColour (juce::TextButton::buttonColourId, fill);
    b.setColour (juce::TextButton::textColourOffId, colour (look::text));
    b.setColour (juce::TextButton::textColourOnId, colour (look::text));
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // getTextButtonFont reads this property in preference to the height-based size and always
    // makes the font bold.
    b.getProperties().set ("font", fontSize);
}

void stylePrimary (juce::TextButton& b)
{
    // Only colours change; the text and any font size set by styleButton stay.
    b.setColour (juce::TextButton::buttonColourId, colour (accent));
    b.setColour (juce::TextButton::textColourOffId, colour (textOnAccent));
    b.setColour (juce::TextButton::textColourOnId, colour (textOnAccent));
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}

BoothLook::BoothLook()
{
    // Set before the colours so every stock widget drawn with this look uses the chosen face.
    setDefaultSansSerifTypefaceName (typefaceName());
    // When made by installed(), theLook is still null during this constructor, so the colour()
    // calls below read the table.
    for (const auto& entry : palette)
        setColour (entry.id, juce::Colour (entry.argb));

    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, colour (windowFill) },
        { juce::TextButton::buttonColourId, colour (buttonFill) },
        { juce::TextButton::buttonOnColourId, colour (selectionFill) },
        { juce::TextButton::textColourOffId, colour (text) },
        { juce::TextButton::textColourOnId, juce::Colours::white },
        { juce::ComboBox::backgroundColourId, colour (fieldFill) },
        { juce::ComboBox::textColourId, colour (text) },
        { juce::ComboBox::outlineColourId, colour (fieldOutline) },
        { juce::ComboBox::arrowColourId, colour (accent) },
        { juce::ComboBox::focusedOutlineColourId, colour (accent) },
        { juce::PopupMenu::backgroundColourId, colour (popupFill) },
        { juce::PopupMenu::textColourId, colour (text) },
        { juce::PopupMenu::headerTextColourId, colour (accent) },
        { juce::PopupMenu::highlightedBackgroundColourId, colour (selectionFill) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::Label::textColourId, colour (text) },
        { juce::ListBox::backgroundColourId, colour (fieldFill) },
        { juce::ListBox::outlineColourId, colour (fieldOutline) },
        { juce::TextEditor::backgroundColourId, colour (fieldFill) },
        { juce::TextEditor::textColourId, colour (text) },
        { juce::TextEditor::outlineColourId, colour (fieldOutline) },
        { juce::TextEditor::focusedOutlineColourId, colour (accent) },
        { juce::TextEditor::highlightColourId, colour (selectionFill) },
        { juce::TextEditor::highlightedTextColourId, juce::Colours::white },
        { juce::CaretComponent::caretColourId, colour (text) },
        { juce::ScrollBar::thumbColourId, colour (scrollThumb) },
        { juce::TooltipWindow::backgroundColourId, colour (textOnAccent) },
        { juce::TooltipWindow::textColourId, colour (text) },
        { juce::TooltipWindow::outlineColourId, colour (accent).withAlpha (0.7f) },
        { juce::ToggleButton::textColourId, colour (text) },
        { juce::ToggleButton::tickColourId, colour (accent) },
        { juce::ToggleButton::tickDisabledColourId, colour (textDim) },
        { juce::AlertWindow::backgroundColourId, colour (dialogFill) },
        { juce::AlertWindow::textColourId, colour (text) },
        { juce::AlertWindow::outlineColourId, colour (fieldOutline) },
        { juce::Slider::thumbColourId, colour (accent) },
        { juce::Slider::trackColourId, colour (accent).withAlpha (0.5f) },
        { juce::Slider::backgroundColourId, colour (fieldFill) },
    };
    // Stock ids are distinct from the palette's ids, which start at 0x4c480000, so these
    // assignments leave the roles copied above untouched.
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

BoothLook& BoothLook::installed()
{
    if (theLook == nullptr)
    {
        // Made only on the first call; later calls return the same object until it is deleted at
        // JUCE's shutdown.
        theLook = new BoothLook();
        juce::LookAndFeel::setDefaultLookAndFeel (theLook);
        // Which face the screen is drawn in differs between computers; a report's log tells.
        logLine ("Screen typeface: " + typefaceName() + ".");
    }
    return *theLook;
}

BoothLook::~BoothLook()
{
    // Clears the default only when it is this look, so deleting some other BoothLook leaves the
    // installed default alone.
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
    // The radius is 20% of the height less one pixel, capped at 8: a 30-pixel button gets 5.8, a
    // 50-pixel one 8 instead of 9.8.
    const float r = juce::jmin (juce::jmax (h - 1.0f, 0.0f) * 0.2f, 8.0f);

    auto base = colour;
    // Disabled is tested first, so a disabled button never shows as pressed or hovered. Its colour
    // keeps 35% of its saturation and then moves 68% of the way to disabledBlend.
    if (! b.isEnabled())
        base = colour.withMultipliedSaturation (0.35f).interpolatedWith (findColour (disabledBlend), 0.68f);
    else if (down)
        base = colour.darker (0.22f);
    else if (highlighted)
        base = colour.brighter (0.1f);

    // The bezel fills the whole button. The face is inset 1.5 pixels on each side, so a dark ring
    // of about a pixel shows around it.
    g.setColour (findColour (buttonBezelFill));
    g.fillRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), r);

    const juce::Rectangle<float> face (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
    g.setGradientFill (
        juce::ColourGradient::vertical (base.brighter (0.16f), face.getY(), base.darker (0.2f), face.getBottom()));
    g.fillRoundedRectangle (face, juce::jmax (r - 1.0f, 0.0f));

    // The top highlight is dimmer while pressed and stops the radius short of each end of the
    // face.
    g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.18f));
    g.drawLine (x + 1.5f + r, y + 2.0f, x + 1.5f + face.getWidth() - r, y + 2.0f, 1.0f);
}

juce::Font BoothLook::getTextButtonFont (juce::TextButton& b, int buttonHeight)
{
    if (const auto* size = b.getProperties().getVarPointer ("font"))
        return font (static_cast<float> (*size), true);
    const auto h = static_cast<float> (buttonHeight);
    // Below 54 pixels, half the height is clamped to 12.5 to 16 and is bold only above 37 pixels:
    // 30 pixels gives plain 15, and 40 gives bold 16. From 54 up the font is 0.46 of the height,
    // capped at 34: 60 gives 27.6, and 80 gives 34.
    if (h < 54.0f)
        return font (juce::jlimit (12.5f, 16.0f, 0.5f * h), h > 37.0f);
    return font (juce::jmin (0.46f * h, 34.0f), true);
}

void BoothLook::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                             bool isEnabled, bool, bool)
{
    g.setColour (findColour (fieldFill));
    g.fillRoundedRectangle (x, y, w, h, 3.5f);
    g.setColour (ticked ? findColour (accent) : findColour (fieldOutline).brighter (0.2f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.5f, 1.2f);
    if (ticked)
    {
        auto tick = getTickShape (0.75f);
        // Inset 3.5 pixels on the left and right and 4.5 on the top and bottom. In a box too small
        // for that, the tick is skipped rather than scaled into an empty area.
        const juce::Rectangle<float> area (x + 3.5f, y + 4.5f, juce::jmax (w - 7.0f, 0.0f),
                                           juce::jmax (h - 9.0f, 0.0f));
        if (! area.isEmpty())
        {
            g.setColour (findColour (accent).withAlpha (isEnabled ? 1.0f : 0.5f));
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
    // Two pixels come off the height, leaving the bottom row clear. The arrow below is a 9-by-6
    // triangle centred 12 pixels from the right edge.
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
    // 0.56 of the box height, clamped to 12 to 15: a 24-pixel box gets 13.44.
    return font (juce::jlimit (12.0f, 15.0f, 0.56f * static_cast<float> (box.getHeight())));
}

void BoothLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The 25 pixels kept free on the right hold the arrow, drawn from 16.5 to 7.5 pixels before
    // the edge.
    label.setBounds (5, 0, box.getWidth() - 25, box.getHeight() - 1);
    label.setFont (getComboBoxFont (box));
}

juce::Rectangle<int> BoothLook::getTooltipBounds (const juce::String& text, juce::Point<int> p,
                                                  juce::Rectangle<int> area)
{
    // The colour does not affect the size. The 24 and 16 added here match the 12- and 8-pixel
    // insets drawTooltip draws at.
    const auto layout = layoutTooltip (text, juce::Colours::black);
    const auto w = static_cast<int> (layout.getWidth() + 24.0f);
    const auto h = static_cast<int> (layout.getHeight() + 16.0f);
    // The tooltip goes on the side of the pointer facing the area's centre. In a 1000-wide area, a
    // pointer at x 800 with a 200-wide tip puts it at 588, and one at 100 puts it at 124.
    // constrainedWithin then pulls it inside the area.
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
    // The shadow is drawn once into the box's cached image and only blitted on later paints while
    // that image stays non-null.
    if (cachedShadow.isNull())
    {
        cachedShadow = { juce::Image::ARGB, box.getWidth(), box.getHeight(), true };
        juce::Graphics shadow (cachedShadow);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 10, { 0, 3 }).drawForPath (shadow, path);
    }
    g.drawImageAt (cachedShadow, 0, 0);

    // Opaque: the plugin panel's texts would be hard to read over the console's knobs and names.
    g.setColour (findColour (juce::AlertWindow::backgroundColourId).withAlpha (1.0f));
    // withAlpha (1.0f) keeps the fill opaque even if a component has given the dialog colour some
    // transparency.
    g.fillPath (path);
    g.setColour (findColour (fieldOutline));
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
} // namespace look
