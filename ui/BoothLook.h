#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's one dark look: the palette, the restyled stock controls and the drawing
    routines every panel shares. Message thread only; the palette is constant. */
namespace look
{
inline const juce::Colour background{ 0xff0b0d11 };
inline const juce::Colour navy{ 0xff12233f };
inline const juce::Colour blue{ 0xff28508c };
inline const juce::Colour ink{ 0xff0a1424 };
inline const juce::Colour amber{ 0xffe2a93b };
inline const juce::Colour amberLight{ 0xfff3c766 };
inline const juce::Colour cream{ 0xfff1e9d6 };
inline const juce::Colour creamDim{ 0xffa9a294 };
inline const juce::Colour slate{ 0xff191c21 };
inline const juce::Colour well{ 0xff07090c };
inline const juce::Colour outline{ 0xff3b414c };
inline const juce::Colour button{ 0xff3a404b };
inline const juce::Colour red{ 0xffd3202a };
inline const juce::Colour green{ 0xff1e9a4a };
inline const juce::Colour redDeep{ 0xff8f1d24 };
inline const juce::Colour orange{ 0xfff5a623 };
inline const juce::Colour sky{ 0xff7cc0f5 };
inline const juce::Colour ledGreen{ 0xff35d461 };
inline const juce::Colour ledAmber{ 0xffffc12b };
inline const juce::Colour ledRed{ 0xffff3b30 };

/** The typeface the console is drawn in on this platform, and the one used when it is not
    installed (Typeface_<platform>.cpp). */
extern const char* const preferredTypeface;
extern const char* const fallbackTypeface;

/** Makes the fall-back typeface known to this process where the program carries it itself;
    does nothing where the system provides it. Called once, before the typeface is chosen. */
void installFallbackTypeface();

/** The typeface actually used: the preferred one when installed, else the fall-back. */
juce::String typefaceName();

/** A font in the console's typeface (the look's default sans-serif). */
juce::Font font (float height, bool bold = false);

/** The accent colour of a channel strip by index (clamped to 0 ... 3). */
juce::Colour stripAccent (int index);

/** A sunken field. */
void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill);
/** A raised panel with a vertical gradient. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top, juce::Colour bottom);
/** An engraved horizontal line. */
void drawGroove (juce::Graphics& g, float x1, float x2, float y);
/** A soft glow around a rectangle. */
void drawGlow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float radius, float alpha);

/** The laid-out text of a tooltip. */
juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour);

/** Sets up a text button with its text, fill colour and bold font size. */
void styleButton (juce::TextButton& b, const juce::String& text, juce::Colour fill, float fontSize);
/** Makes a text button the amber primary action of its panel. */
void stylePrimary (juce::TextButton& b);

/** Restyles JUCE's stock controls in the palette. One lives for the whole process: made on
    first use, deleted with JUCE's other shared objects when the program shuts JUCE down. */
class BoothLook : public juce::LookAndFeel_V4, private juce::DeletedAtShutdown
{
public:
    BoothLook();
    ~BoothLook() override;

    /** The process's one look, made on first use and installed as the default look. */
    static BoothLook& installed();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** A call-out (the plugin panel's) is a solid raised panel of the dialog colour with the
        fields' outline: nothing of the console shows through it. */
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoothLook)
};
} // namespace look
