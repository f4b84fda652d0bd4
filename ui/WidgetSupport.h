#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
/** A millisecond counter (wrapping, compared as unsigned differences). Widgets that animate
    read time through one of these so that tests can move time by hand. */
using Clock = std::function<juce::uint32()>;
Clock systemClock();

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
