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

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** A user directory of the XDG user-dirs scheme (such as "XDG_DOWNLOAD_DIR"): the variable of
    that name when set to an absolute path, else its line in user-dirs.dirs of the configuration
    home ("$HOME/..." or an absolute path, as xdg-user-dirs writes it); empty when neither says.
    JUCE's own reader looks only in ~/.config and knows no download folder. */
juce::File xdgUserDir (const char* key)
{
    if (const char* value = std::getenv (key); value != nullptr && juce::File::isAbsolutePath (value))
        return juce::File (value);

    juce::StringArray lines;
    xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("user-dirs.dirs").readLines (lines);
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        if (! line.startsWith (juce::String (key) + "="))
            continue;
        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (value.startsWith ("$HOME"))
            value = homeFolder().getFullPathName() + value.substring (5);
        if (juce::File::isAbsolutePath (value))
            return juce::File (value);
    }
    return {};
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

juce::File downloadsFolder()
{
    if (const auto configured = xdgUserDir ("XDG_DOWNLOAD_DIR"); configured.isDirectory())
        return configured;
    if (const auto downloads = homeFolder().getChildFile ("Downloads"); downloads.isDirectory())
        return downloads;
    if (const auto documents = xdgUserDir ("XDG_DOCUMENTS_DIR"); documents.isDirectory())
        return documents;
    if (const auto documents = homeFolder().getChildFile ("Documents"); documents.isDirectory())
        return documents;
    return homeFolder();
}

juce::File desktopFolder()
{
    if (const auto configured = xdgUserDir ("XDG_DESKTOP_DIR"); configured != juce::File())
        return configured;
    return homeFolder().getChildFile ("Desktop");
}
