// The booth's folders on Linux follow the XDG base directory rules: settings in the
// configuration home, logs in the state home and waiting segments in the data home.
#include "base/Folders.h"

#include <cstdlib>

namespace
{
constexpr const char* appFolderName = "Lumenhall Booth";

/** An XDG base folder: the variable when it holds an absolute path, else the fallback below
    the home folder (relative values must be ignored). */
juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}
} // namespace

juce::File boothDataFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile (appFolderName);
}

juce::File defaultLogsFolder()
{
    return xdgFolder ("XDG_STATE_HOME", ".local/state").getChildFile (appFolderName).getChildFile ("logs");
}

juce::File defaultBacklogFolder()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share").getChildFile (appFolderName).getChildFile ("waiting");
}

// JUCE reads the XDG user directories (~/.config/user-dirs.dirs) for this and falls back to
// ~/Music.
juce::File userMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
