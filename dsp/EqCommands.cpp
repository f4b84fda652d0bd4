/*
 * Splits the text at ";" and hands each nonempty item to one strip's applyCommand, the strip
 * chosen by the trimmed, lower-cased word before the first ":". Processing stops at the first item
 * whose channel is unknown or whose command fails.
 */
#include "dsp/EqCommands.h"

juce::String applyEqCommands (const std::array<ChannelEq*, 4>& strips, const juce::String& text)
{
    for (auto item : juce::StringArray::fromTokens (text, ";", ""))
    {
        item = item.trim();
        if (item.isEmpty())
            continue;

        // An item with no ":" is taken whole as the channel name, so "low=3" without a channel
        // fails here.
        const auto channel = item.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        int strip = -1;
        if (channel == "mic")
            strip = 0;
        else if (channel == "board")
            strip = 1;
        else if (channel == "songs")
            strip = 2;
        else if (channel == "out" || channel == "master")
            strip = 3;
        else
            return "Did not understand the channel in \"" + item + "\"";

        const auto fault = strips[(size_t) strip]->applyCommand (item.fromFirstOccurrenceOf (":", false, false));
        if (fault.isNotEmpty())
            return fault;
    }
    return {};
}
