// Where downloads and problem reports go: the XDG user directories (variable, then
// user-dirs.dirs in the configuration home), then the usual folders below the home folder.
#include "base/Folders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Points HOME and the configuration home into a fresh temporary folder and clears the three XDG
// folder variables, so each check starts from an empty home.
struct Home
{
    TempFolder temp;
    Home()
    {
        ::setenv ("HOME", temp.get().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_DOWNLOAD_DIR");
        ::unsetenv ("XDG_DESKTOP_DIR");
        ::unsetenv ("XDG_DOCUMENTS_DIR");
    }
    // Creates the configuration folder if needed; each call replaces the whole user-dirs file.
    void userDirs (const juce::String& text) const
    {
        (temp / "config").createDirectory();
        (temp / "config/user-dirs.dirs").replaceWithText (text);
    }
    // Creates a folder below the temporary home and returns it, since downloads pass over
    // configured folders that do not exist.
    juce::File make (const juce::String& relative) const
    {
        const auto f = temp / relative;
        f.createDirectory();
        return f;
    }
};
} // namespace

TEST (UserFolders, DownloadsFollowXdgThenDownloadsThenDocuments)
{
    {
        Home home;
        // With no variable, no user-dirs file and no usual folder, downloads fall back to the home
        // folder itself.
        EXPECT_EQ (downloadsFolder(), home.temp.get()) << "nothing at all: the home folder";
        const auto documents = home.make ("Documents");
        EXPECT_EQ (downloadsFolder(), documents);
        // $HOME in the file stands for the home set above; the configured documents folder wins
        // over a plain Documents folder once it exists.
        home.userDirs ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
        const auto papers = home.make ("Papers");
        EXPECT_EQ (downloadsFolder(), papers);
        const auto downloads = home.make ("Downloads");
        EXPECT_EQ (downloadsFolder(), downloads);
        home.userDirs ("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n");
        EXPECT_EQ (downloadsFolder(), downloads) << "a configured folder that does not exist is passed over";
        // Leading spaces before a key are accepted and entries for other folders are skipped.
        home.userDirs ("XDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
        const auto fetched = home.make ("Fetched");
        EXPECT_EQ (downloadsFolder(), fetched);
        const auto absolute = home.make ("elsewhere");
        home.userDirs ("XDG_DOWNLOAD_DIR=\"" + absolute.getFullPathName() + "\"\n");
        EXPECT_EQ (downloadsFolder(), absolute);
        const auto fromVariable = home.make ("variable");
        ::setenv ("XDG_DOWNLOAD_DIR", fromVariable.getFullPathName().toRawUTF8(), 1);
        EXPECT_EQ (downloadsFolder(), fromVariable);
        ::setenv ("XDG_DOWNLOAD_DIR", "relative/path", 1);
        EXPECT_EQ (downloadsFolder(), absolute) << "a relative value is ignored";
    }
}

TEST (UserFolders, DesktopFollowsXdgEvenBeforeItExists)
{
    Home home;
    // The desktop path is returned although the folder was never made, unlike downloads, which
    // need an existing folder.
    EXPECT_EQ (desktopFolder(), home.temp / "Desktop");
    home.userDirs ("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ (desktopFolder(), home.temp / "Bureau");
    ::setenv ("XDG_DESKTOP_DIR", (home.temp / "Schreibtisch").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (desktopFolder(), home.temp / "Schreibtisch");
}
