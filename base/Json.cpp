#include "base/Json.h"

#include <cmath>

namespace json
{
namespace
{
/** True when the text holds "\u0000" anywhere (the quick test before the careful pass). */
bool mayHoldEscapedNul (const juce::String& text)
{
    // This may also match outside a string or after an escaped backslash. Such a match only costs
    // the careful copy, which leaves those alone.
    return text.contains ("\\u0000");
}

/** The text with every "\u0000" escape inside a string turned into "\ufffd". An escaped
    backslash followed by "u0000" is left alone: it is text, not an escape. */
juce::String withoutEscapedNul (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    bool inString = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! inString)
        {
            inString = c == '"';
            result += c;
            continue;
        }
        if (c == '"')
        {
            inString = false;
            result += c;
            continue;
        }
        // Only a backslash inside a string with something after it starts an escape. Any other
        // character, or a backslash at the very end, is copied as it is.
        if (c != '\\' || p.isEmpty())
        {
            result += c;
            continue;
        }
        const auto escaped = p.getAndAdvance();
        if (escaped == 'u')
        {
            auto digits = p;
            bool nul = true;
            for (int i = 0; i < 4 && nul; ++i)
                nul = digits.getAndAdvance() == '0';
            if (nul)
            {
                p = digits;
                result += "\\ufffd";
                continue;
            }
        }
        result += c;
        result += escaped;
    }
    return result;
}

const char* hexDigits = "0123456789abcdef";
} // namespace

bool nestingWithinLimit (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // The character after a backslash is skipped, so "\"" does not end the string and its
            // quote is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With maxDepth 64, the 65th unclosed "[" or "{" refuses the text at once, before the
            // rest is read.
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

juce::var parse (const juce::String& text)
{
    if (! nestingWithinLimit (text))
        return {};
    return juce::JSON::parse (mayHoldEscapedNul (text) ? withoutEscapedNul (text) : text);
}

std::optional<juce::int64> wholeNumber (const juce::var& value, juce::int64 low, juce::int64 high)
{
    if (value.isInt() || value.isInt64())
    {
        const auto n = static_cast<juce::int64> (value);
        return n >= low && n <= high ? std::optional<juce::int64> (n) : std::nullopt;
    }
    if (! value.isDouble())
        return std::nullopt;
    const auto d = static_cast<double> (value);
    // A double counts only when finite, integral and in range: 3.0 gives 3, while 3.5, NaN and
    // 1e300 give nothing.
    if (! std::isfinite (d) || d != std::floor (d) || d < (double) low || d > (double) high)
        return std::nullopt;
    return static_cast<juce::int64> (d);
}

juce::String toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    const auto juceText = juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces);
    // Without a backslash there is no escape to rewrite, so JUCE's text is returned without a
    // copy.
    if (! juceText.containsChar ('\\'))
        return juceText;

    // In JUCE's output a backslash only ever starts an escape of two characters (or "\u" and
    // four digits, which pass through): the short forms of control characters are rewritten.
    juce::String result;
    result.preallocateBytes (juceText.getNumBytesAsUTF8() + 64);
    for (auto p = juceText.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != '\\' || p.isEmpty())
        {
            result += c;
            continue;
        }
        const auto e = p.getAndAdvance();
        int control = -1;
        switch (e)
        {
            case 'a':
                control = 0x07;
                break;
            case 'b':
                control = 0x08;
                break;
            case 'f':
                control = 0x0c;
                break;
            case 't':
                control = 0x09;
                break;
            case 'r':
                control = 0x0d;
                break;
            case 'n':
                control = 0x0a;
                break;
            default:
                break;
        }
        if (control < 0)
        {
            result += c;
            result += e;
            continue;
        }
        result += "\\u00";
        result += juce::juce_wchar (hexDigits[control >> 4]);
        result += juce::juce_wchar (hexDigits[control & 15]);
    }
    return result;
}
} // namespace json
