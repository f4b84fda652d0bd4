#pragma once

#include "broadcast/ServiceClient.h"

#include <functional>

// Saving an earlier service on this computer as one sound file. A service runs to an hour or
// more, so nothing holds it whole in memory: it is written piece by piece into a temporary file
// beside the target, which takes the target's name only once everything arrived and was
// written. A download that fails or is stopped half way leaves nothing under that name (and an
// older file of that name as it was).

/** The earlier service slug/id written to target: its single uploaded file ("/file/...") when
    singleFile, else its replay playlist's segments joined without their ID3 tags (an ADTS
    ".aac" stream). progress gets a percentage now and then (segments only). Runs on a
    background thread; ends early when that thread is asked to exit. Empty on success, else
    why it did not save, in plain words (for the log). */
juce::String saveServiceToFile (const ServiceClient& service, const juce::String& slug, const juce::String& id,
                                bool singleFile, const juce::File& target,
                                const std::function<void (int percent)>& progress);

/** The segment paths of a replay playlist, in playlist order: every line that, trimmed, starts
    with "/seg/". */
juce::StringArray segmentPathsOf (const juce::String& playlist);

/** How many leading bytes of a segment are its ID3 tag: 10 + the tag's size for a segment longer
    than 10 bytes that starts with "ID3", else 0. May exceed size (a tag that claims more than
    there is), in which case the segment holds no sound. */
size_t id3TagLength (const void* data, size_t size);
