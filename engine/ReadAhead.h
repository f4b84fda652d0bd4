#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A source that plays `reader` (taken over) from frames read ahead on `thread`. The reading
    happens without holding any lock the mixer takes (JUCE's BufferingAudioSource holds one while
    it reads the disk), so a slow disk costs that source a gap and never makes the whole mix late.
    The first frames are read before this returns, so the first note is never cut; after that,
    frames not read yet are silence, never a wait. */
std::unique_ptr<juce::AudioFormatReaderSource> readAheadSource (juce::AudioFormatReader* reader,
                                                                juce::TimeSliceThread& thread);
