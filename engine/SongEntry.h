#pragma once

#include <juce_core/juce_core.h>

/** One song of the player's list. */
struct SongEntry
{
    juce::String path;  ///< the full path of the file
    juce::String title; ///< the file name without its extension
    double seconds = 0; ///< the length, measured when the song was added
};
