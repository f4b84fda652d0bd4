/*
 * Checks where settings, logs and the backlog of waiting items are placed. Each follows its own
 * XDG variable (configuration, state, data), with a subfolder named for the program. A chosen data
 * folder moves logs and backlog but leaves settings alone, and a settings override replaces the
 * settings path outright.
 */
#include "base/Folders.h"

#include "base/BoothLog.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST (Folders, FollowTheXdgVariables)
{
    TempFolder temp;
    ::setenv ("XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_STATE_HOME", (temp / "state").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", (temp / "data").getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (settingsFile(), temp / "config/Lumenhall Booth/settings.json");
    EXPECT_EQ (logsFolder(), temp / "state/Lumenhall Booth/logs");
    EXPECT_EQ (backlogFolder(), temp / "data/Lumenhall Booth/waiting");

    // A relative value is not a valid XDG folder and falls back to the home folder.
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (boothDataFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/Lumenhall Booth"));
}

TEST (Folders, DataDirMovesLogsAndBacklogButNotSettings)
{
    TempFolder temp;
    // Taken before the data folder is set, so the check below shows that useDataFolder leaves the
    // settings path where it was.
    const auto settingsBefore = settingsFile();
    useDataFolder (temp.get());
    EXPECT_EQ (logsFolder(), temp / "logs");
    EXPECT_EQ (backlogFolder(), temp / "waiting");
    EXPECT_EQ (settingsFile(), settingsBefore);

    // An explicit settings file replaces the derived path, even one that lies inside the data
    // folder.
    setSettingsFileOverride (temp / "elsewhere.json");
    EXPECT_EQ (settingsFile(), temp / "elsewhere.json");
}
} // namespace
