#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
/** What a text box takes in: typed or pasted text without control characters (a pasted name
    can carry a bell, an escape sequence or a tab that nobody sees on screen), optionally
    keeping line breaks, and at most maxLength characters in all (0: no limit). */
class PlainTextFilter : public juce::TextEditor::InputFilter
{
public:
    explicit PlainTextFilter (int maxLength = 0, bool keepLineBreaks = false);

    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

private:
    const int maxLength;
    const bool lineBreaks;
};
} // namespace ui
