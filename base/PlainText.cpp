/*
 * Two tests sort code points by range, and the two filters copy text through them one character at
 * a time.
 */
#include "base/PlainText.h"

namespace plaintext
{
bool isControl (juce::juce_wchar c) noexcept
{
    // Tab, line feed and carriage return fall below 0x20, so they count as controls here. The
    // filters decide whether to keep them.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isDirectionControl (juce::juce_wchar c) noexcept
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

juce::String withoutControls (const juce::String& text, bool keepLineBreaks)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! isControl (c))
            result += c;
        else if (keepLineBreaks && (c == '\n' || c == '\r'))
            result += c;
    }
    return result;
}

juce::String forLog (const juce::String& text)
{
    // The first pass only looks for a character that would change. A text with none is returned as
    // it is, without building a copy.
    const auto needsChange = [] (juce::juce_wchar c) { return c != '\n' && (isControl (c) || isDirectionControl (c)); };
    bool clean = true;
    for (auto p = text.getCharPointer(); clean && ! p.isEmpty();)
        clean = ! needsChange (p.getAndAdvance());
    if (clean)
        return text; // nearly every line: no copy

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Only the line feed stays. A carriage return is a control, so a CR LF pair leaves just
        // the line feed.
        if (c == '\n')
            result += c;
        else if (c == '\t')
            result += juce::juce_wchar (' ');
        else if (! isControl (c) && ! isDirectionControl (c))
            result += c;
    }
    return result;
}
} // namespace plaintext
