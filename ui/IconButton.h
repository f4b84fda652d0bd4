#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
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
