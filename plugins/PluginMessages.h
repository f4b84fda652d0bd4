#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

// The control messages between a plugin chain and its helper: small JSON objects with "cmd"
// first, sent as the UTF-8 bytes of their one-line text (no terminating zero) as one message of
// the JUCE child-process connection. Audio never travels this way (see SharedAudioBlock).
namespace pluginmessages
{
/** The helper's unique id on its command line, and the time-out for its connection and pings. */
inline const juce::String helperUniqueId = "plugin-host";
constexpr int helperTimeoutMs = 8000;

/** A message object with "cmd" first and then the given keys in the given order. */
juce::var make (const juce::String& cmd, std::initializer_list<std::pair<juce::Identifier, juce::var>> fields = {});

/** The bytes of a message: one line of JSON, at most 15 decimal places. Allocates. */
juce::MemoryBlock encode (const juce::var& message);

/** A received message; a void value when the bytes are no JSON object (or nest deeper than any
    message does). Allocates. */
juce::var decode (const juce::MemoryBlock& bytes);

/** The "cmd" of a message as text; empty when there is none. */
juce::String commandOf (const juce::var& message);
} // namespace pluginmessages
