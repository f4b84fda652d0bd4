#pragma once

#include <juce_core/juce_core.h>

/** Text from outside the program (typed, pasted, or in a reply of the service) made safe to
    keep, send and log. A control character in a name is invisible on screen, and in the log it
    reaches whoever reads the file in a terminal as a command (a colour change, a bell, the
    cursor moved back over earlier text). */
namespace plaintext
{
/** The C0 controls, DEL and the C1 controls. */
bool isControl (juce::juce_wchar c) noexcept;

/** The characters that turn the direction of the text that follows until they are closed
    (embeddings, overrides and isolates): left open, they reverse the rest of a log line. */
bool isDirectionControl (juce::juce_wchar c) noexcept;

/** text without its control characters; with keepLineBreaks line feeds and carriage returns
    stay as they are. */
juce::String withoutControls (const juce::String& text, bool keepLineBreaks = false);

/** text as one entry of the booth log: line feeds stay (the log shows the continuation on its
    own line), a tab becomes a space, every other control character and every direction
    control goes. */
juce::String forLog (const juce::String& text);
} // namespace plaintext
