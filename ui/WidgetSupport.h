#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
/** A millisecond counter (wrapping, compared as unsigned differences). Widgets that animate
    read time through one of these so that tests can move time by hand. */
using Clock = std::function<juce::uint32()>;
Clock systemClock();

/** A slower job run from a faster tick: due() is true rate times in every tickRate calls,
    spread evenly (12 in 30: every second or third call), first at the call that completes the
    first share. One screen tick drives every view this way instead of a timer each. */
class TickShare
{
public:
    TickShare (int rate, int tickRate) noexcept
        : share (rate)
        , whole (tickRate)
    {
    }
    bool due() noexcept
    {
        phase += share;
        if (phase < whole)
            return false;
        phase -= whole;
        return true;
    }

private:
    int share, whole, phase = 0;
};

/** An accessibility handler whose value a screen reader reads out, such as "-6 dB"; the widgets
    are changed by the mouse and keys, not through the reader's value. */
std::unique_ptr<juce::AccessibilityHandler> spokenHandler (juce::Component& c, juce::AccessibilityRole role,
                                                           std::function<juce::String()> read,
                                                           juce::AccessibilityActions actions = {});

/** A level as the widgets write it: "-6 dB", "-3.5 dB" (one decimal only near 0 dB). */
juce::String dbText (float db);

/** The small engraved captions' type: the font given, spaced a little wider. */
juce::Font kerned (juce::Font f);

/** A rectangle for a one-pixel outline inside r, its width and height kept from going negative. */
juce::Rectangle<float> insetHalf (juce::Rectangle<float> r);
} // namespace ui
