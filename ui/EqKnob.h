#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Engine;

namespace ui
{
/** The colour of an EQ dot by index (LOW, LO MID, HI MID, HIGH), the same on the knobs and in
    the editor's graph. */
juce::Colour eqDotColour (int dotIndex);

/** A dot's frequency as the small labels write it: "160", "2.5k", "7k". */
juce::String shortFrequencyText (float hz);

/** The small rotary gain knob of one EQ dot, four of which sit in every channel strip. Turning
    it writes the dot's gain and switches the EQ in; values set from elsewhere are taken without
    notification, so that showing them never writes them back. Message thread only. */
class EqKnob : public juce::Slider
{
public:
    EqKnob (Engine& engine, int stripIndex, int dotIndex);

    int dotIndex() const { return dot; }

    /** The dot's frequency and the EQ's in-switch as the strip's poll last saw them; the poll
        repaints the knob when either moves. */
    float seenFreq = -1.0f;
    bool seenEqIn = true;

    void paint (juce::Graphics&) override;
    void valueChanged() override;

    /** The angle of a value on the dial, clockwise from twelve o'clock. */
    static float angleOf (double value);

private:
    Engine& engine;
    const int strip;
    const int dot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqKnob)
};
} // namespace ui
