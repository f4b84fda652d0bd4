#pragma once

#include <juce_core/juce_core.h>

/** JSON from outside the program (service replies, the settings file, plugin helper messages).
    JUCE's parser recurses once per level of nesting, so a text of some tens of thousands of "["
    would overflow the stack; such a text is refused before it reaches the parser. */
namespace json
{
/** Deeper than this is not JSON anything of ours writes or reads. */
constexpr int maxDepth = 64;

/** True when no array or object in the text nests deeper than maxDepth (brackets inside
    strings do not count). Reads the text once; allocates nothing. */
bool nestingWithinLimit (const juce::String& text);

/** The value the text holds; void when it is not JSON or nests too deeply. */
juce::var parse (const juce::String& text);
} // namespace json
