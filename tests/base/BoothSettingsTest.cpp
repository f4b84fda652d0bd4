#include "base/BoothSettings.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
int permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

TEST (BoothSettings, WritesTheThreeKeysInOrderAndReadsThemBack)
{
    TempFolder temp;
    const auto file = (temp / "config").getChildFile ("settings.json");

    BoothSettings settings;
    settings.code = "ABCD1234";
    settings.streamName = "Sunday \"main\" service";
    settings.engine = juce::JSON::parse (R"({"quality": 160000, "loop": true, "strips": [{"gain": 0.5}]})");
    ASSERT_TRUE (settings.write (file));

    const auto text = file.loadFileAsString();
    EXPECT_LT (text.indexOf ("\"code\""), text.indexOf ("\"streamName\""));
    EXPECT_LT (text.indexOf ("\"streamName\""), text.indexOf ("\"engine\""));
    EXPECT_TRUE (text.contains ("\r\n")) << "pretty-printed with CR LF line ends";
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
    EXPECT_EQ (permissionsOf (file), 0600) << "the booth code is a credential";

    const auto back = BoothSettings::read (file);
    EXPECT_TRUE (back.readOk);
    EXPECT_EQ (back.code, settings.code);
    EXPECT_EQ (back.streamName, settings.streamName);
    EXPECT_EQ ((int) back.engine["quality"], 160000);
    EXPECT_EQ ((double) back.engine["strips"][0]["gain"], 0.5);

    EXPECT_EQ (temp.get().getChildFile ("config").getNumberOfChildFiles (juce::File::findFiles, "*"), 1)
        << "no temporary file is left behind";
}

TEST (BoothSettings, ReplacingAnOlderFileMakesItPrivate)
{
    TempFolder temp;
    const auto file = temp / "settings.json";
    ASSERT_TRUE (file.replaceWithText (R"({"code": "OLD"})"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);

    BoothSettings settings;
    settings.code = "NEW12345";
    ASSERT_TRUE (settings.write (file));
    EXPECT_EQ (permissionsOf (file), 0600);
    EXPECT_EQ (BoothSettings::read (file).code, "NEW12345");
}

TEST (BoothSettings, UnusableFilesReadAsDefaults)
{
    TempFolder temp;
    const struct
    {
        const char* name;
        const char* content; // nullptr: no file at all
        bool readOk;
        const char* code;
        const char* streamName;
    } cases[] = {
        { "missing", nullptr, false, "", "" },
        { "empty", "", false, "", "" },
        { "not JSON", "code = ABCD1234", false, "", "" },
        { "texts", R"({"code": "ABCD1234", "streamName": "Vespers"})", true, "ABCD1234", "Vespers" },
        { "no engine", R"({"code": "ABCD1234"})", true, "ABCD1234", "" },
        { "numbers are not texts", R"({"code": 1234, "streamName": ["x"]})", true, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto file = temp / (juce::String (c.name) + ".json");
        if (c.content != nullptr)
            file.replaceWithText (c.content);
        const auto s = BoothSettings::read (file);
        EXPECT_EQ (s.readOk, c.readOk) << c.name;
        EXPECT_EQ (s.code, c.code) << c.name;
        EXPECT_EQ (s.streamName, c.streamName) << c.name;
        if (juce::String (c.name) == "no engine")
        {
            EXPECT_TRUE (s.engine.isVoid());
        }
    }
}

TEST (BoothSettings, AFailedWriteLeavesTheOldFile)
{
    TempFolder temp;
    const auto blocker = temp / "not-a-folder";
    ASSERT_TRUE (blocker.replaceWithText ("a file where the settings folder should be"));
    BoothSettings settings;
    settings.code = "ABCD1234";
    EXPECT_FALSE (settings.write (blocker.getChildFile ("settings.json")));
    EXPECT_EQ (blocker.loadFileAsString(), "a file where the settings folder should be");
}
} // namespace
