// The console's typeface on Windows: Segoe UI where the system has it, else the Open Sans the
// program carries, which Windows must then find by name in both weights (no other face standing
// in), and text drawn in it shows.
#include "ui/BoothLook.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
struct Face
{
    juce::String name;
    LONG weight = 0;
};

/** The face Windows' font mapper actually gives for a name and weight. */
Face faceWindowsGives (const juce::String& name, bool bold)
{
    HDC dc = CreateCompatibleDC (nullptr);
    LOGFONTW wanted{};
    wanted.lfHeight = -40;
    wanted.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfOutPrecision = OUT_OUTLINE_PRECIS;
    name.copyToUTF16 (wanted.lfFaceName, sizeof (wanted.lfFaceName));
    HFONT font = CreateFontIndirectW (&wanted);
    const auto previous = SelectObject (dc, font);
    wchar_t faceName[LF_FACESIZE]{};
    GetTextFaceW (dc, LF_FACESIZE, faceName);
    TEXTMETRICW metrics{};
    GetTextMetricsW (dc, &metrics);
    SelectObject (dc, previous);
    DeleteObject (font);
    DeleteDC (dc);
    return { juce::String (faceName), metrics.tmWeight };
}
} // namespace

TEST (WindowsLook, TheScreenIsDrawnInSegoeUiOrElseTheCarriedOpenSans)
{
    const auto systemHasSegoe = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
    EXPECT_EQ (look::typefaceName(), systemHasSegoe ? "Segoe UI" : "Open Sans");
}

TEST (WindowsLook, WindowsFindsTheScreenTypefaceByNameInBothWeights)
{
    const auto name = look::typefaceName();
    for (const bool bold : { false, true })
    {
        const auto face = faceWindowsGives (name, bold);
        EXPECT_EQ (face.name, name) << "bold " << bold << ": another face stood in";
        EXPECT_EQ (face.weight, bold ? FW_BOLD : FW_NORMAL) << "bold " << bold;
    }
}

TEST (WindowsLook, TextShowsInTheScreenTypefaceAndTheWidestTextsFit)
{
    look::BoothLook::installed();
    // The sign-in title as the sign-in card sets it: cream, bold 30, centred in 520 x 46.
    juce::Label title ({}, "Lumenhall Sound Booth");
    title.setFont (look::font (30.0f, true));
    title.setJustificationType (juce::Justification::centred);
    title.setSize (520, 46);
    const auto picture = title.createComponentSnapshot (title.getLocalBounds(), true, 1.0f);
    int inked = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            inked += picture.getPixelAt (x, y).getAlpha() > 128 && picture.getPixelAt (x, y).getBrightness() > 0.6f;
    EXPECT_GT (inked, 1000) << "the letters are drawn";

    const auto width = look::font (30.0f, true).getStringWidthFloat (title.getText());
    EXPECT_GT (width, 250.0f) << "a real face, not an empty one";
    EXPECT_LT (width, 520.0f);
    EXPECT_GT (width, look::font (30.0f, false).getStringWidthFloat (title.getText())) << "bold is wider";
    // The status strip's longest warning in two lines of a 620-wide strip.
    const auto warning = juce::String ("No sound coming in yet. Pick a source and check the board and cable.");
    EXPECT_LT (look::font (16.5f, true).getStringWidthFloat (warning), 2.0f * (620.0f - 6.0f - 20.0f - 12.0f - 8.0f));
}
