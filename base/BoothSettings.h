#pragma once

#include <juce_core/juce_core.h>

/** The settings file as a whole: the church's booth code, the stream name the operator typed,
    and the engine's own object. The file holds the booth code, which is the church's
    credential, so it is readable by its owner only and the code never reaches the log.
    Message thread. */
struct BoothSettings
{
    juce::String code;
    juce::String streamName;
    /** The church as the service named it at the last sign-in, so that the booth opens on the
        church's screen even when the service cannot be reached at start. */
    juce::String slug;
    juce::String churchName;
    juce::var engine; ///< void when the file had none

    /** Reads a settings file as UTF-8 (a byte that is not UTF-8 becomes U+FFFD and the rest of
        the text stays as it is), through json::parse, so a file nested too deeply is not JSON.
        A missing, unreadable or malformed file gives empty texts and a void engine object, and
        `readOk` false; nothing is shown or logged. */
    static BoothSettings read (const juce::File& file);

    /** True when the file held a JSON value (so the engine object is to be applied). */
    bool readOk = false;

    /** A file that read() found but could not use (unreadable, not JSON, not a settings
        object): the first write() to it keeps it aside before writing over it, even when it
        reads well by then, and then forgets it (later writes replace what this object wrote).
        Empty when there was nothing to keep. */
    mutable juce::File unusableFile;

    /** Replaces the whole file (pretty-printed JSON, CR LF line ends) through a temporary file
        moved over the old one, so a crash while writing leaves the old file. The file is
        readable and writable by its owner only. A file there that cannot be read as settings
        (or that read() could not use) is first moved beside it as
        "settings.json.unreadable-<date>_<time>", with a line in the booth log, so that what
        the operator had is never lost to the defaults. False when it could not be written (or
        the old file could not be kept aside); the old file then stays. */
    bool write (const juce::File& file) const;
};
