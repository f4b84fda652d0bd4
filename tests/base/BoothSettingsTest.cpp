/*
 * Tests BoothSettings::read and write on real files in temporary folders. write puts the keys in a
 * fixed order as pretty-printed JSON with CR LF line ends and owner-only permissions, leaves no
 * temporary file, and on failure leaves the old file untouched. read turns a missing, empty or
 * unparsable file into defaults with readOk false. A file that could not be parsed when it was
 * read is kept aside as "settings.json.unreadable-<time>" by the next write, which logs where it
 * went; when no such name is free the write fails and the file stays. Texts are read as UTF-8 with
 * a bad byte replaced on its own, and very deep nesting is refused.
 */
#include "base/BoothSettings.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Permission bits of the file from stat; the zero-filled struct gives 0 when stat fails.
int permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

TEST (BoothSettings, WritesItsKeysInOrderAndReadsThemBack)
{
    TempFolder temp;
    const auto file = (temp / "config").getChildFile ("settings.json");

    BoothSettings settings;
    settings.code = "ABCD1234";
    settings.streamName = "Sunday \"main\" service";
    settings.slug = "st-marys";
    settings.churchName = "St Mary's";
    settings.engine = juce::JSON::parse (R"({"quality": 160000, "loop": true, "strips": [{"gain": 0.5}]})");
    ASSERT_TRUE (settings.write (file));

    const auto text = file.loadFileAsString();
    // The order is checked by where each quoted key name first appears in the text.
    EXPECT_LT (text.indexOf ("\"code\""), text.indexOf ("\"streamName\""));
    EXPECT_LT (text.indexOf ("\"streamName\""), text.indexOf ("\"slug\""));
    EXPECT_LT (text.indexOf ("\"slug\""), text.indexOf ("\"churchName\""));
    EXPECT_LT (text.indexOf ("\"churchName\""), text.indexOf ("\"engine\""));
    EXPECT_TRUE (text.contains ("\r\n")) << "pretty-printed with CR LF line ends";
    // Once every CR LF is removed no LF may remain, so every line end is CR LF.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
    EXPECT_EQ (permissionsOf (file), 0600) << "the booth code is a credential";

    const auto back = BoothSettings::read (file);
    EXPECT_TRUE (back.readOk);
    EXPECT_EQ (back.code, settings.code);
    EXPECT_EQ (back.streamName, settings.streamName);
    EXPECT_EQ (back.slug, "st-marys");
    EXPECT_EQ (back.churchName, "St Mary's");
    EXPECT_EQ ((int) back.engine["quality"], 160000);
    EXPECT_EQ ((double) back.engine["strips"][0]["gain"], 0.5);

    // Only settings.json may be left in the folder after the write.
    EXPECT_EQ (temp.get().getChildFile ("config").getNumberOfChildFiles (juce::File::findFiles, "*"), 1)
        << "no temporary file is left behind";
}

// A file left readable by others (0644) must come out as 0600 once it has been written over.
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

// A file that parses as JSON reads with readOk true even when its values have the wrong type, and
// those values come back as empty texts; without an "engine" key, engine stays void.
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
        // A null content means this case's file is never created.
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

// A plain file stands where the settings folder would be, so the write must fail and that file
// must keep its text.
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

/** The files beside settings.json that keep an unreadable one. */
juce::Array<juce::File> keptAside (const juce::File& folder)
{
    // Folders count too, since a folder in place of settings.json is kept aside under the same
    // name pattern.
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "settings.json.unreadable-*");
}

// Fixture with a running booth log, so a test can find the line that names where an unreadable
// file was kept.
class UnreadableSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLogsFolder (temp / "logs");
        startLog ("test");
    }
    void TearDown() override { stopLog(); }

    TempFolder temp;
};

TEST_F (UnreadableSettings, AFileThatCannotBeReadIsKeptBeforeItIsWrittenOver)
{
    // 200,000 nested brackets, too deep for read to accept, so this file counts as unreadable.
    const juce::String deep = "{\"code\": \"ABCD1234\", \"engine\": " + juce::String::repeatedString ("[", 200000) +
                              juce::String::repeatedString ("]", 200000) + "}";
    const struct
    {
        const char* name;
        juce::String content; // written as raw bytes
        bool keep;
    } cases[] = {
        { "truncated", R"({"code": "ABCD1234", "streamName": "Sunday mat)", true },
        { "a lone NaN", R"({"code": "ABCD1234", "engine": {"strips": [{"gain": NaN}]}})", true },
        { "nested too deeply", deep, true },
        { "not an object", R"(["ABCD1234"])", true },
        { "binary", juce::String::fromUTF8 ("\x01\x02PK\x03\x04"), true },
        { "empty", "", false },
        { "only white space", " \r\n ", false },
        { "good", R"({"code": "ABCD1234"})", false },
    };
    // For each case: write the raw bytes, read, change the code and write; unreadable contents
    // must be kept aside once, unchanged, while empty, white-space-only and good files are written
    // over without a copy.
    for (const auto& c : cases)
    {
        // A fresh folder per case, so each case's kept files are counted alone.
        const TempFolder folder;
        const auto file = folder / "settings.json";
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, nullptr)) << c.name;
        const auto original = file.loadFileAsString();

        auto settings = BoothSettings::read (file);
        settings.code = "NEW12345";
        ASSERT_TRUE (settings.write (file)) << c.name;
        EXPECT_EQ (BoothSettings::read (file).code, "NEW12345") << c.name;

        const auto aside = keptAside (folder.get());
        if (! c.keep)
        {
            EXPECT_TRUE (aside.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ (aside.size(), 1) << c.name;
        EXPECT_TRUE (aside[0].getFileName().matchesWildcard ("settings.json.unreadable-*-*-*_*-*-*", false))
            << aside[0].getFileName();
        EXPECT_EQ (aside[0].loadFileAsString(), original) << c.name << ": kept byte for byte";
        EXPECT_TRUE (currentLogFile().loadFileAsString().contains ("so it was kept as " + aside[0].getFullPathName()))
            << c.name;

        // The new file reads well, so the next write keeps nothing more.
        ASSERT_TRUE (BoothSettings::read (file).write (file));
        EXPECT_EQ (keptAside (folder.get()).size(), 1) << c.name;
    }
}

// A folder at the settings path reads as unusable; the write must keep it aside with its contents
// and put the new file in its place.
TEST_F (UnreadableSettings, AFolderInPlaceOfTheFileIsKeptAsideToo)
{
    const auto file = temp / "settings.json";
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("notes.txt").replaceWithText ("the operator's notes"));

    auto settings = BoothSettings::read (file);
    EXPECT_FALSE (settings.readOk);
    settings.code = "NEW12345";
    ASSERT_TRUE (settings.write (file));
    EXPECT_EQ (BoothSettings::read (file).code, "NEW12345");
    const auto aside = keptAside (temp.get());
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].getChildFile ("notes.txt").loadFileAsString(), "the operator's notes");
}

// The state at read time decides: this object read an unreadable file, so its first write keeps
// what is there aside even though it now parses, and later writes keep nothing more.
TEST_F (UnreadableSettings, AFileThatWasUnreadableAtStartIsKeptEvenWhenItReadsWellLater)
{
    const auto file = temp / "settings.json";
    ASSERT_TRUE (file.replaceWithText ("{\"code\": \"ABCD"));
    auto settings = BoothSettings::read (file);
    ASSERT_FALSE (settings.readOk);

    // Whatever made it unreadable is gone by the time the program closes.
    ASSERT_TRUE (file.replaceWithText (R"({"code": "ABCD1234", "streamName": "Vespers"})"));
    ASSERT_TRUE (settings.write (file));
    const auto aside = keptAside (temp.get());
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (BoothSettings::read (aside[0]).streamName, "Vespers");

    // What is there now is this object's own: the next save writes over it.
    settings.streamName = "Compline";
    ASSERT_TRUE (settings.write (file));
    EXPECT_EQ (keptAside (temp.get()).size(), 1);
    EXPECT_EQ (BoothSettings::read (file).streamName, "Compline");
}

TEST_F (UnreadableSettings, AFileThatCannotBeKeptAsideIsNotWrittenOver)
{
    const auto file = temp / "settings.json";
    ASSERT_TRUE (file.replaceWithText ("{\"code\": \"ABCD"));
    // Every name the file could be kept under is taken.
    const auto stamp = juce::Time::getCurrentTime();
    // Fills the stem and stem_2 to stem_99 for the current second and the two after it, so a
    // second that ticks over during the test frees no name; with none free the write must fail and
    // leave the file as it was.
    for (int second = 0; second < 3; ++second)
    {
        const auto stem = "settings.json.unreadable-" +
                          (stamp + juce::RelativeTime::seconds (second)).formatted ("%Y-%m-%d_%H-%M-%S");
        for (int attempt = 1; attempt < 100; ++attempt)
            ASSERT_TRUE (
                file.getSiblingFile (attempt == 1 ? stem : stem + "_" + juce::String (attempt)).replaceWithText ("x"));
    }

    BoothSettings settings;
    settings.code = "NEW12345";
    EXPECT_FALSE (settings.write (file));
    EXPECT_EQ (file.loadFileAsString(), "{\"code\": \"ABCD");
}

// The valid multi-byte texts must come through unchanged while the single bad byte alone becomes
// the replacement character, a save and a second read keep both, and since the file read well
// nothing is kept aside.
TEST (BoothSettings, TextIsUtf8EvenWithOneBadByte)
{
    TempFolder temp;
    const auto file = temp / "settings.json";
    // One byte of Latin-1 (0xED, an accented i) in an old song path, and good UTF-8 everywhere else.
    const char bytes[] =
        "{\"code\": \"ABCD1234\", \"streamName\": \"Fr\xc3\xbch Gottesdienst \xe2\x80\x93 St. J\xc3\xb6rg\","
        " \"engine\": {\"songs\": [\"/music/Ave Mar\xed"
        "a.wav\"]}}";
    // sizeof minus one leaves out the array's closing zero byte.
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes) - 1));

    const auto settings = BoothSettings::read (file);
    ASSERT_TRUE (settings.readOk);
    EXPECT_EQ (settings.streamName, juce::String::fromUTF8 ("Fr\xc3\xbch Gottesdienst \xe2\x80\x93 St. J\xc3\xb6rg"));
    EXPECT_EQ (settings.engine["songs"][0].toString(), juce::String::fromUTF8 ("/music/Ave Mar\xef\xbf\xbd"
                                                                               "a.wav"))
        << "only the bad byte is replaced";

    // Through a save and another read the texts stay as they were.
    ASSERT_TRUE (settings.write (file));
    const auto again = BoothSettings::read (file);
    EXPECT_EQ (again.streamName, settings.streamName);
    EXPECT_EQ (again.engine["songs"][0].toString(), settings.engine["songs"][0].toString());
    EXPECT_TRUE (keptAside (temp.get()).isEmpty());
}

// A million unclosed brackets: read must return defaults with readOk false and report the file as
// unusableFile.
TEST (BoothSettings, DeepNestingIsNotJson)
{
    TempFolder temp;
    const auto file = temp / "settings.json";
    ASSERT_TRUE (file.replaceWithText (
        "{\"code\": \"ABCD1234\", \"engine\": {\"strips\": " + juce::String::repeatedString ("[", 1000000) + "}}"));
    const auto settings = BoothSettings::read (file); // before: the parser's recursion overflowed the stack
    EXPECT_FALSE (settings.readOk);
    EXPECT_EQ (settings.code, "");
    EXPECT_EQ (settings.unusableFile, file);
}
} // namespace
