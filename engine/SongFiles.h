#pragma once

#include "engine/SongEntry.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Registers the formats a song may be in: JUCE's own (WAV, AIFF, FLAC, Ogg Vorbis, MP3) and
    the decoded ones (AAC in .m4a, .mp4 and .aac, Windows Media Audio, Opus). */
void registerSongFormats (juce::AudioFormatManager& formats);

/** Opens a song file for playing. Only an ordinary file is opened (a pipe or a device would
    hold the reading thread until something writes to it); a file of a type JUCE reads that will
    not open is tried with the decoder as well (a phone's WAV of compressed sound, a misnamed
    file). An uncompressed file whose header promises more than the file holds was cut short:
    it keeps the length it really has. Returns nullptr when the file cannot be played, with the
    reason in `problem`: the words after "Cannot play "name": ", such as "the file type is not
    supported.". Any thread; reads the file's header, so it may wait for the disk. */
std::unique_ptr<juce::AudioFormatReader> openSongFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& problem);

/** What a file offered as a song turned out to be: the entry for the list, or why it cannot be
    played. */
struct SongCheck
{
    juce::File file;
    SongEntry song;       ///< filled when problem is empty
    juce::String problem; ///< as openSongFile gives it; empty when the file plays
};

/** Opens the file as openSongFile does and measures it. Any thread; may wait for the disk. */
SongCheck checkSongFile (juce::AudioFormatManager& formats, const juce::File& file);
