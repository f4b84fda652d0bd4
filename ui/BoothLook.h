#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The console's one dark look: the palette by role, the restyled stock controls and the
    drawing routines every panel shares. Message thread only. */
namespace look
{
/** The console's colours by the part they paint, as JUCE colour ids in the look-and-feel
    pattern: the look holds a value for each (set from the one table in BoothLook.cpp), a
    component may set its own with setColour, and drawing code asks by role, with
    findColour (look::panelTop) on a component or look::colour (look::panelTop), never a number. */
enum ColourIds : int
{
    // Surfaces
    windowFill = 0x4c480000, ///< the window and the screen's background
    windowTopFill,           ///< the top of the screen's background gradient
    panelTop,                ///< raised panels of the main screen (side area, broadcast card), top
    panelBottom,             ///< the same, bottom
    overlayTop,              ///< panels that cover the screen (EQ editor, sound check), top
    overlayBottom,           ///< the same, bottom
    signInTop,               ///< the sign-in card, top
    signInBottom,            ///< the same, bottom
    dialogFill,              ///< dialogs: alert windows, earlier services, the problem report
    popupFill,               ///< pop-up menus
    fieldFill,               ///< sunken fields: text editors, lists, combo boxes, tick boxes
    fieldOutline,            ///< the outline of fields
    readoutFill,             ///< the level readout, the EQ thumbnail and the EQ editor's info
    graphFill,               ///< the EQ editor's graph
    slotFill,                ///< meter wells, the fader's slot, the status line's frame
    bezelFill,               ///< frames of badges, lit buttons and the on-air sign
    buttonBezelFill,         ///< frames of text buttons and the hold button
    consoleFill,             ///< the console between its cheeks
    stripTop,                ///< a channel strip, top
    stripBottom,             ///< the same, bottom
    cheekLeftOuter,          ///< the left wooden cheek's outer edge
    cheekRightOuter,         ///< the right wooden cheek's outer edge
    cheekInner,              ///< both cheeks' inner edge
    cheekGrain,              ///< the wood grain
    scrollThumb,             ///< scroll bar thumbs
    playingRowFill,          ///< the playing row of the song list
    selectedRowFill,         ///< the selected row of the song list
    recordingRowFill,        ///< a row of the earlier services
    keptFill,                ///< an earlier service kept forever
    // Buttons and knobs
    buttonFill,      ///< normal button fill
    selectionFill,   ///< a button that is on, selection, the highlighted menu item
    disabledBlend,   ///< what disabled buttons are blended towards
    goLiveFill,      ///< GO LIVE
    reportFill,      ///< Report a problem
    unlitFill,       ///< a lit button's face while it is not lit
    faderKnob,       ///< a channel fader's knob
    faderKnobMaster, ///< the master fader's knob
    knobTop,         ///< an EQ knob's body, top
    knobBottom,      ///< the same, bottom
    holdTop,         ///< the hold-to-end button's face, top
    holdBottom,      ///< the same, bottom
    signOffTop,      ///< the on-air sign's face while not live, top
    signOffBottom,   ///< the same, bottom
    // Text
    text,          ///< main text
    textDim,       ///< secondary text
    textOnAccent,  ///< dark text on accent or light faces; the tooltip's background
    errorText,     ///< an error in a form or the chat
    resultText,    ///< the problem report's outcome
    nameFill,      ///< the stream name box
    nameText,      ///< its text, selected text and caret
    nameHighlight, ///< its selection
    namePrompt,    ///< its text while empty
    // Accents
    accent,                ///< focus outlines, ticks, combo arrows, primary buttons, lit tabs
    accentLight,           ///< the 0 dB fader mark, the playing song's title
    alert,                 ///< mute, REC, the live sign, the hold button
    alertDeep,             ///< the live sign's lower face
    warning,               ///< LISTEN, warnings, the LIMIT badge
    information,           ///< EQ and LOW CUT buttons, information
    meterLow,              ///< meter segments below -12 dB
    meterMid,              ///< meter segments from -12 dB up to -3 dB
    meterHigh,             ///< meter segments from -3 dB, CLIP, the error lamp and readout
    lcdInfoFill,           ///< the status line saying something good
    lcdWarningFill,        ///< the status line warning
    lcdErrorFill,          ///< the status line with an error
    lcdInfoText,           ///< its text, good
    lcdWarningText,        ///< its text, warning
    lcdErrorText,          ///< its text, error
    stripAccentMicrophone, ///< the MICROPHONE strip's header and EQ editor
    stripAccentSoundBoard, ///< SOUND BOARD's
    stripAccentSongs,      ///< SONGS'
    stripAccentListeners,  ///< TO LISTENERS'
    eqDotLow,              ///< the LOW dot, its knob and curve
    eqDotLoMid,            ///< LO MID's
    eqDotHiMid,            ///< HI MID's
    eqDotHigh,             ///< HIGH's
};

/** A colour by its id: what the installed look holds, or the table's value before one is
    installed (widgets drawn on their own, in tests). */
juce::Colour colour (int colourId);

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

/** The accent colour of a channel strip by index (clamped to 0 ... 3): stripAccentMicrophone
    and the three after it. */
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
