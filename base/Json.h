#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** JSON in and out of the program: service replies and requests, the settings file, problem
    reports and plugin helper messages all go through here.

    Reading: JUCE's parser recurses once per level of nesting, so a text of some tens of
    thousands of "[" would overflow the stack; such a text is refused before it reaches the
    parser. The parser also refuses a whole text for one "\u0000" in any string (it takes the
    character for the end of the text), so one listener's name would silence every later reply;
    that character is read as U+FFFD instead, in its one string.

    Writing: JUCE's writer puts BEL out as "\a", which no other JSON reader accepts (the service
    refuses the whole request). Everything of ours is written here, with every control
    character escaped as \u00XX. */
namespace json
{
/** Deeper than this is not JSON anything of ours writes or reads. */
constexpr int maxDepth = 64;

/** True when no array or object in the text nests deeper than maxDepth (brackets inside
    strings do not count). Reads the text once; allocates nothing. */
bool nestingWithinLimit (const juce::String& text);

/** The value the text holds; void when it is not JSON or nests too deeply. A "\u0000" inside a
    string reads as U+FFFD. */
juce::var parse (const juce::String& text);

/** A whole number from low to high; nothing for anything else (text, a fraction, a number out of
    range such as 1e300, which a plain cast would turn into nonsense). */
std::optional<juce::int64> wholeNumber (const juce::var& value, juce::int64 low, juce::int64 high);

/** The value as JSON text (JUCE's layout and number format), every control character (U+0000
    to U+001F and U+007F) written as \u00XX so that any JSON reader takes it. */
juce::String toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces = 15);
} // namespace json
