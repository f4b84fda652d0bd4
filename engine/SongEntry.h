#pragma once

#include <juce_core/juce_core.h>

/** One song of the player's list. */
struct SongEntry
{
    juce::String path;  ///< the full path of the file
    juce::String title; ///< the file name without its extension
    double seconds = 0; ///< the length, measured when the song was added
};

/** A song the player could not play and skipped, for the operator to hear about. */
struct SkippedSong
{
    juce::String fileName; ///< the file's name with its extension, as the operator knows it
    bool missing = false;  ///< the file is gone; otherwise it is there but no longer opens
};

/** A file the player would not take, for the operator to hear about. */
struct RefusedSong
{
    juce::String fileName; ///< the file's name with its extension
    juce::String problem;  ///< why, the words after "Cannot play "name": " ("the file is empty.")
};
