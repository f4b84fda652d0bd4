// The booth look: its colours, its fonts, where tooltips open, and that the widest texts fit.
#include "ui/BoothLook.h"
#include "ui/Fader.h"
#include "ui/HoldButton.h"
#include "ui/IconButton.h"
#include "ui/LcdStrip.h"
#include "ui/LedMeter.h"
#include "ui/LitButton.h"
#include "ui/OnAirSign.h"

#include <gtest/gtest.h>

TEST (BoothLook, InstalledOnceAsTheDefaultWithThePalette)
{
    // installed() is called twice and the two addresses compared, so a second call must hand back
    // the same object rather than build another; the same object must also be JUCE's default look,
    // which is what stock controls consult when they have none of their own.
    auto& lookAndFeel = look::BoothLook::installed();
    EXPECT_EQ (&lookAndFeel, &look::BoothLook::installed());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lookAndFeel);

    // Each pair is a JUCE colour id and the colour the installed look must answer for it: some
    // come straight from the palette, some from the palette with alpha applied, and some are fixed
    // ARGB values written here.
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, look::colour (look::windowFill) },
        { juce::TextButton::buttonOnColourId, look::colour (look::selectionFill) },
        { juce::TextButton::textColourOnId, juce::Colours::white },
        { juce::ComboBox::arrowColourId, look::colour (look::accent) },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1e25) },
        { juce::TextEditor::focusedOutlineColourId, look::colour (look::accent) },
        { juce::ScrollBar::thumbColourId, juce::Colour (0xff5c6577) },
        { juce::TooltipWindow::outlineColourId, look::colour (look::accent).withAlpha (0.7f) },
        { juce::ToggleButton::tickDisabledColourId, look::colour (look::textDim) },
        { juce::AlertWindow::backgroundColourId, juce::Colour (0xff1d2128) },
        { juce::Slider::trackColourId, look::colour (look::accent).withAlpha (0.5f) },
    };
    // The id is streamed in hex, so a failing row says which colour id it was.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lookAndFeel.findColour (id), colour) << std::hex << id;

    // A stock control without a look of its own takes these.
    juce::TextEditor editor;
    // The editor is never given a look, so its background can only come from the default; this
    // fails if installed() did not make itself the default.
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), look::colour (look::fieldFill));
}

TEST (BoothLook, StripAccentsByIndexClamped)
{
    // stripAccent clamps its index: anything below 0 reads as strip 0 and anything past 3 as strip
    // 3, so -3 and 0 share a colour, as do 3 and 9.
    const std::pair<int, juce::uint32> table[] = { { -3, 0xff1d4379 }, { 0, 0xff1d4379 }, { 1, 0xff54408a },
                                                   { 2, 0xff86511f },  { 3, 0xff9c1f27 }, { 9, 0xff9c1f27 } };
    for (const auto& [index, argb] : table)
        EXPECT_EQ (look::stripAccent (index), juce::Colour (argb)) << index;
}

TEST (BoothLook, TextButtonFontsBySizeAndByProperty)
{
    auto& lookAndFeel = look::BoothLook::installed();
    juce::TextButton button;
    struct Case
    {
        int height;
        float size;
        bool bold;
    };
    // With no styling the size follows the button's height: 20 gives 12.5, 30 gives 15, 40 gives
    // 16 bold, 60 gives 27.6 bold and 100 gives 34 bold, so bold starts somewhere between heights
    // 30 and 40.
    for (const auto& c : { Case{ 20, 12.5f, false }, Case{ 30, 15.0f, false }, Case{ 40, 16.0f, true },
                           Case{ 60, 27.6f, true }, Case{ 100, 34.0f, true } })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, c.height);
        EXPECT_NEAR (font.getHeight(), c.size, 1e-3f) << c.height;
        EXPECT_EQ (font.isBold(), c.bold) << c.height;
    }
    // Once styleButton has given the button a size of 14, the height stops mattering: the 60-high
    // button that gave 27.6 above now gets 14, and bold.
    look::styleButton (button, "Report a problem", look::colour (look::buttonFill), 14.0f);
    const auto font = lookAndFeel.getTextButtonFont (button, 60);
    EXPECT_NEAR (font.getHeight(), 14.0f, 1e-3f);
    EXPECT_TRUE (font.isBold());
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), look::colour (look::text));
    // stylePrimary works on the already styled button and replaces its fill and its off-state text
    // colour.
    look::stylePrimary (button);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), look::colour (look::accent));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), look::colour (look::textOnAccent));
}

TEST (BoothLook, TooltipsOpenAwayFromTheNearEdges)
{
    auto& lookAndFeel = look::BoothLook::installed();
    const juce::Rectangle<int> screen (0, 0, 1600, 1000);
    const juce::String tip = "Click to clear CLIP.";
    // The tooltip's size is taken once at a point clear of every edge; the cases then use that
    // width and height to work out where it must land near the edges.
    const auto size = lookAndFeel.getTooltipBounds (tip, { 100, 100 }, screen);
    struct Case
    {
        juce::Point<int> at;
        int x, y;
    };
    const auto w = size.getWidth(), h = size.getHeight();
    // Clear of the right and bottom edges the tip opens 24 right of and 6 below the pointer, so
    // (100, 100) gives (124, 106); near the right edge it opens to the left and ends 12 short of
    // the pointer, and near the bottom it opens above and ends 6 above it.
    for (const auto& c : { Case{ { 100, 100 }, 124, 106 }, Case{ { 1500, 100 }, 1500 - w - 12, 106 },
                           Case{ { 100, 900 }, 124, 900 - h - 6 }, Case{ { 1500, 900 }, 1500 - w - 12, 900 - h - 6 } })
    {
        const auto r = lookAndFeel.getTooltipBounds (tip, c.at, screen);
        EXPECT_EQ (r.getX(), c.x) << c.at.toString();
        EXPECT_EQ (r.getY(), c.y) << c.at.toString();
    }
    // A tooltip that would leave the screen is moved back onto it.
    const auto edge = lookAndFeel.getTooltipBounds (tip, { 790, 2 }, { 0, 0, 800, 500 });
    // Only the right edge is checked here, not an exact position.
    EXPECT_LE (edge.getRight(), 800);
}

TEST (BoothLook, TheTypefaceIsInstalledAndTheWidestTextsFit)
{
    const auto name = look::typefaceName();
    // Whatever typeface the look settled on must be installed; the preferred one is required only
    // when it is present, so the test also passes on a fallback.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (name)) << name;
    // With the preferred typeface installed (the package list installs it), it is the one used.
    if (juce::Font::findAllTypefaceNames().contains (look::preferredTypeface))
    {
        EXPECT_EQ (name, look::preferredTypeface);
    }

    // The hold button's text at its size in a 440 x 64 button, and the status strip's longest
    // warning in two lines of a 620-wide strip.
    EXPECT_LT (look::font (22.0f, true).getStringWidthFloat (HoldButton::text), 440.0f - 24.0f);
    const auto warning = juce::String ("No sound coming in yet. Pick a source and check the board and cable.");
    // The room is two lines of the 620-wide strip less 6, 20, 12 and 8, which is 2 × 574 = 1148
    // pixels; comparing against the two lines' total assumes the text wraps with no space lost at
    // the break.
    EXPECT_LT (look::font (16.5f, true).getStringWidthFloat (warning), 2.0f * (620.0f - 6.0f - 20.0f - 12.0f - 8.0f));
}

TEST (BoothLook, ACallOutIsSolidOverWhatLiesBelow)
{
    look::BoothLook::installed();
    // Below: something as bright as can be. Inside: content that paints nothing of its own.
    struct Bright : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    } below;
    below.setSize (600, 400);
    juce::Component content;
    content.setSize (200, 120);
    // The content paints nothing, so any colour found over it must come from the call-out box
    // itself or from the red component behind it.
    juce::CallOutBox box (content, { 280, 20, 40, 20 }, &below);

    // The snapshot is of the red component with its children, and the box is one of them, so the
    // picture shows the box over the red.
    const auto picture = below.createComponentSnapshot (below.getLocalBounds(), true, 1.0f);
    // The content's centre is mapped into the red component's coordinates, because those are the
    // coordinates of the picture.
    const auto centre = below.getLocalPoint (&content, content.getLocalBounds().getCentre());
    // This is the same literal the palette test above expects for AlertWindow::backgroundColourId.
    const auto fill = juce::Colour (0xff1d2128);
    EXPECT_EQ (picture.getPixelAt (centre.x, centre.y), fill) << "nothing of the red shows through";
    const auto corner = below.getLocalPoint (&content, juce::Point<int> (2, 2));
    // Two pixels in from the content's corner, so the fill must reach the content's edges and not
    // just its middle.
    EXPECT_EQ (picture.getPixelAt (corner.x, corner.y), fill);
    box.setVisible (false);
}
