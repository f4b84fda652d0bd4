#pragma once

#include "dsp/ChannelEq.h"

#include <array>

/** Applies the several-strip EQ text, such as "mic:lowcut=100,lomid=-2;out:eq=off", to the EQs
    of the four strips in strip order (MICROPHONE, SOUND BOARD, SONGS, TO LISTENERS). Channels are
    "mic", "board", "songs" and "out" or "master"; what follows the ":" is one strip's command
    form (ChannelEq::applyCommand). Returns an empty string, or the first fault; the items before
    it stay applied. Any thread but the mixer (allocates). Every pointer must be valid. */
juce::String applyEqCommands (const std::array<ChannelEq*, 4>& strips, const juce::String& text);
