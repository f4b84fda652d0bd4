#pragma once

#include <juce_core/juce_core.h>

class Booth;
class Engine;

namespace demo
{
/** One demonstration scene of the main screen by name ("--demo"), made the way an operator's
    clicks would make it: "live", "end", "soundcheck", "chat", "songs", "close", "recs",
    "pluginsN", "eqN", "eqdotN", "eqstartN" (3 and over: Flat), "moveA-B" and "playN". A name it
    does not know does nothing. Message thread. */
void showBoothScene (Booth& booth, Engine& engine, const juce::String& name);
} // namespace demo
