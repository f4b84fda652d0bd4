#pragma once

#include "ui/WidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Engine;

namespace ui
{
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

/** A channel fader bound to a strip's gain. It draws the gain it was last shown (its owner's
    tick hands it the engine's, and its own moves show at once) and repaints only the knob's way
    from the old place to the new. */
class Fader : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** How the fader reads and writes the gain it moves (linear, 1 is 0 dB, 0 is silence). */
    struct Gain
    {
        std::function<float()> get;
        std::function<void (float)> set;
    };
    static Gain gainOf (Engine& engine, int stripIndex);

    /** name is the channel's name ("MICROPHONE"); master draws the red knob of TO LISTENERS. */
    Fader (Gain gain, bool master, const juce::String& name);
    Fader (Engine& engine, int stripIndex, bool master, const juce::String& name);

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

    /** Shows a gain (linear) set elsewhere; repaints the knob's old and new places when it moved. */
    void showGain (float linear);
    /** The gain the fader draws. */
    float shownGain() const { return shown; }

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
    /** What the knob covers at a gain, with its shadow and focus ring. */
    juce::Rectangle<int> knobArea (float linear) const;

    Gain gain;
    bool master;
    float shown = 0.0f;
    double dragStart = 0.0;
    float remainder = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};
} // namespace ui
