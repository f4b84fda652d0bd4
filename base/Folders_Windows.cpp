// The booth's folders on Windows: settings and waiting segments in the roaming application
// data ("Lumenhall Booth"), logs in the local one, which does not travel with a roaming profile.
#include "base/Folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace
{
constexpr const char* appFolderName = "Lumenhall Booth";

/** A known folder of the user (for example Downloads), empty when the system names none. */
juce::File knownFolder (REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    juce::File folder;
    if (SUCCEEDED (SHGetKnownFolderPath (id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        folder = juce::File (juce::String (path));
    CoTaskMemFree (path);
    return folder;
}
} // namespace

juce::File boothDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (appFolderName);
}

juce::File defaultLogsFolder()
{
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
        .getChildFile (appFolderName)
        .getChildFile ("logs");
}

juce::File defaultBacklogFolder()
{
    return boothDataFolder().getChildFile ("waiting");
}

juce::File userMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File downloadsFolder()
{
    if (const auto downloads = knownFolder (FOLDERID_Downloads); downloads.isDirectory())
        return downloads;
    if (const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File desktopFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}
