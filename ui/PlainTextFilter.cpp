#include "ui/PlainTextFilter.h"

#include "base/PlainText.h"

namespace ui
{
PlainTextFilter::PlainTextFilter (int maximumLength, bool keepLineBreaks)
    : maxLength (maximumLength)
    , lineBreaks (keepLineBreaks)
{
}

juce::String PlainTextFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    const auto plain = plaintext::withoutControls (newInput, lineBreaks);
    if (maxLength <= 0)
        return plain;
    // The typed text replaces the selection, so the selection's characters are room too.
    const auto room = maxLength - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
    return plain.substring (0, juce::jmax (0, room));
}
} // namespace ui
