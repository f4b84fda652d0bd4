// Where the booth keeps its files on Windows, checked against the folders Windows itself names
// in the environment of every user's process.
#include "base/Folders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
juce::File fromEnvironment (const char* variable)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    EXPECT_TRUE (value.isNotEmpty()) << variable << " is not set";
    return juce::File (value);
}

TEST (WindowsFolders, SettingsAndWaitingRoamLogsStayOnThisComputer)
{
    const auto roaming = fromEnvironment ("APPDATA");
    const auto local = fromEnvironment ("LOCALAPPDATA");
    ASSERT_NE (roaming, local);

    struct Case
    {
        const char* what;
        juce::File actual, expected;
    };
    const Case cases[] = {
        { "booth data folder", boothDataFolder(), roaming.getChildFile ("Lumenhall Booth") },
        { "settings file", settingsFile(), roaming.getChildFile ("Lumenhall Booth").getChildFile ("settings.json") },
        { "backlog folder", backlogFolder(), roaming.getChildFile ("Lumenhall Booth").getChildFile ("waiting") },
        { "log folder", logsFolder(), local.getChildFile ("Lumenhall Booth").getChildFile ("logs") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual.getFullPathName(), c.expected.getFullPathName()) << c.what;
}

TEST (WindowsFolders, UserFoldersAreTheProfilesOwn)
{
    const auto profile = fromEnvironment ("USERPROFILE");
    // Windows keeps these below the profile unless a user moves them; a fresh profile (as Wine
    // makes) has them in their usual places.
    EXPECT_EQ (userMusicFolder().getFullPathName(), profile.getChildFile ("Music").getFullPathName());
    EXPECT_EQ (desktopFolder().getFullPathName(), profile.getChildFile ("Desktop").getFullPathName());
    EXPECT_TRUE (downloadsFolder().isDirectory());
    EXPECT_TRUE (downloadsFolder().isAChildOf (profile)) << downloadsFolder().getFullPathName();
}

TEST (WindowsFolders, DataDirMovesLogsAndBacklogButNotSettings)
{
    TempFolder temp;
    const auto settingsBefore = settingsFile();
    useDataFolder (temp.get());
    EXPECT_EQ (logsFolder().getFullPathName(), (temp / "logs").getFullPathName());
    EXPECT_EQ (backlogFolder().getFullPathName(), (temp / "waiting").getFullPathName());
    EXPECT_EQ (settingsFile(), settingsBefore);
    EXPECT_TRUE (logsFolder().getFullPathName().contains ("\\")) << "Windows paths";
    setLogsFolder ({});
    setBacklogFolder ({});
}
} // namespace
