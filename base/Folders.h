#pragma once

#include <juce_core/juce_core.h>

// Where the booth keeps its files. The process-wide overrides are set at most once during
// start-up, before any other thread exists, and only read afterwards.

/** The folder of settings.json ("Lumenhall Booth" in the user's configuration folder). */
juce::File boothDataFolder();

/** The default log folder ("Lumenhall Booth/logs" in the user's local state folder). */
juce::File defaultLogsFolder();

/** The default backlog folder for segments waiting to be uploaded. */
juce::File defaultBacklogFolder();

/** The user's music folder (service recordings go to its "Lumenhall" subfolder). */
juce::File userMusicFolder();

/** Where downloads are saved: the user's download folder (XDG_DOWNLOAD_DIR) when it is a
    folder, else ~/Downloads when that exists, else the documents folder. */
juce::File downloadsFolder();

/** The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop); it may not exist yet. */
juce::File desktopFolder();

/** The log folder: the "--data-dir" override when set, else the default log folder. */
juce::File logsFolder();
/** Sets the log folder override. Start-up only, before the log starts. */
void setLogsFolder (const juce::File& folder);

/** The backlog folder: the "--data-dir" override when set, else the default. */
juce::File backlogFolder();
void setBacklogFolder (const juce::File& folder);

/** The settings file: the "--settings" override when set, else settings.json in the booth
    data folder. */
juce::File settingsFile();
void setSettingsFileOverride (const juce::File& file);

/** "--data-dir": logs go to its "logs" subfolder and waiting segments to its "waiting"
    subfolder; the settings file stays where it is. */
void useDataFolder (const juce::File& dataDir);
