#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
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
} // namespace ui
