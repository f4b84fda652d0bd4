#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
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
} // namespace ui
