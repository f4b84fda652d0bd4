#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Strip;

namespace ui
{
/** A millisecond counter (wrapping, compared as unsigned differences). Widgets that animate
    read time through one of these so that tests can move time by hand. */
using Clock = std::function<juce::uint32()>;
Clock systemClock();

/** One row of the fader scale: a level, where it stands on the travel (0 bottom, 1 top) and
    its label. */
struct FaderScaleRow
{
    float db;
    float position;
    const char* label;
};
extern const std::array<FaderScaleRow, 10> faderScale;
/** The unlabelled marks between the rows, in dB. */
extern const std::array<float, 8> faderMinorMarks;

/** A channel fader bound to a strip's gain. */
class Fader : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** How the fader reads and writes the gain it moves (linear, 1 is 0 dB, 0 is silence). */
    struct Gain
    {
        std::function<float()> get;
        std::function<void (float)> set;
    };
    static Gain gainOf (Strip& strip);

    /** name is the channel's name ("MICROPHONE"); master draws the red knob of TO LISTENERS. */
    Fader (Gain gain, bool master, const juce::String& name);
    Fader (Strip& strip, bool master, const juce::String& name);

    std::function<void()> onChange;

    /** The position of a level on the travel. */
    static float dbToPosition (float db);
    /** The level at a position of the travel (the drag's mapping, before any rounding). */
    static float positionToDb (double position);

    /** Stores the gain for a level (below -89.5 dB, or not a number: silence), repaints and
        reports the change. */
    void setDb (float db);
    /** The level the gain stands at, -90 for silence. */
    float currentDb() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The level as said and shown: "-6 dB", "off". */
    juce::String levelText() const;
    float wheelRemainder() const { return remainder; }

private:
    /** One wheel or arrow-key step up (n > 0) or down. */
    void step (int n);

    Gain gain;
    bool master;
    double dragStart = 0.0;
    float remainder = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};

/** A two-column LED meter with a CLIP badge (channels) or a LIMIT badge and dB scale (the
    output). Polls its strip 30 times a second and repaints only when what it shows changed. */
class LedMeter : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    /** What the meter reads from the mixer: the peaks since the last read (taken, that is read
        and reset in one step), and the clip latch. */
    struct Source
    {
        std::function<float()> takePeakLeft, takePeakRight;
        std::function<bool()> clipLatched;
        std::function<void()> clearClip;
    };
    static Source sourceOf (Strip& strip);

    LedMeter (Source source, bool output, const juce::String& name, Clock clock = systemClock());
    LedMeter (Strip& strip, bool output, const juce::String& name);
    ~LedMeter() override;

    /** The limiter's gain reduction in dB, taken at each tick; the output meter's only. */
    std::function<float()> reductionSource;

    /** One tick: takes the peaks and updates the levels; true when any of them changed. */
    bool update();
    /** True when the picture drawn last differs from what the levels now show. */
    bool needsRepaint() const { return ! (shownNow() == painted); }
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** A segment's colour by its threshold in dB. */
    static juce::Colour segmentColour (float thresholdDb);
    /** Segments per column for an inner height. */
    static int segmentCount (float innerHeight, bool output);

    float level (int column) const { return columns[static_cast<size_t> (column & 1)].level; }
    float hold (int column) const { return columns[static_cast<size_t> (column & 1)].hold; }
    float reductionDb() const { return reduction; }
    bool clipShown() const { return clip; }
    /** The louder column's level as said: "-6 dB", "silent". */
    juce::String levelText() const;

private:
    struct Column
    {
        float level = 0.0f, hold = 0.0f;
        juce::uint32 holdTime = 0;
    };

    /** What the picture shows: the top lit segment and the hold segment of each column, and
        the badge. Levels change a little at every tick; the picture only when one of these does. */
    struct Shown
    {
        std::array<int, 4> segments{};
        bool badgeLit = false;
        juce::uint32 badgeArgb = 0;
        bool operator== (const Shown& o) const
        {
            return segments == o.segments && badgeLit == o.badgeLit && badgeArgb == o.badgeArgb;
        }
    };
    Shown shownNow() const;
    int segmentsForHeight() const;
    bool badgeLit() const;
    juce::Colour badgeColour() const;

    Source source;
    bool output;
    Clock clock;
    std::array<Column, 2> columns;
    float reduction = 0.0f;
    bool clip = false;
    Shown painted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedMeter)
};

/** The LIVE NOW sign with the broadcast's title and a detail line; pulses while live. */
class OnAirSign : public juce::Component, public juce::Timer
{
public:
    OnAirSign();
    void set (bool live, const juce::String& title, const juce::String& detail);
    bool isLive() const { return live; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool live = false;
    juce::String title, detail;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnAirSign)
};

enum class LcdTone
{
    info = 0,
    warning = 1,
    error = 2
};

/** The status display: up to two lines of text beside a lamp, tinted by its tone. */
class LcdStrip : public juce::Component
{
public:
    LcdStrip();
    /** Sets the text and tone, repainting when either changed. */
    void set (const juce::String& text, LcdTone tone);
    const juce::String& text() const { return shown; }
    LcdTone tone() const { return currentTone; }

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String shown;
    LcdTone currentTone = LcdTone::info;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LcdStrip)
};

/** A button with a face that lights in its colour while on (or while forced lit). */
class LitButton : public juce::Button
{
public:
    LitButton (const juce::String& text, juce::Colour litColour, juce::Colour litTextColour);

    juce::Colour litColour, litTextColour;
    bool forceLit = false; ///< the owner repaints after changing it

    bool isLit() const { return forceLit || getToggleState(); }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LitButton)
};

enum class IconKind
{
    play = 0,
    stop = 1,
    next = 2
};

/** A text button with a drawn transport icon before its text. */
class IconButton : public juce::TextButton
{
public:
    IconButton (const juce::String& text, IconKind kind);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    IconKind kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace ui

/** The button that ends a broadcast: it must be held for two seconds, a bar filling as it is
    held; released early it does nothing. */
class HoldButton : public juce::Component, public juce::Timer
{
public:
    static constexpr juce::uint32 holdMs = 2000;
    static constexpr const char* text = "Press and hold to end broadcast";

    explicit HoldButton (ui::Clock clock = ui::systemClock());

    std::function<void()> onHeld;

    float progress() const { return fill; }
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Shows a fill without a press (pictures of the button). */
    void showProgressForPicture (float p);

private:
    void press();
    void release();

    ui::Clock clock;
    juce::uint32 pressedAt = 0;
    float fill = 0.0f;
    bool keyHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldButton)
};
