// The engine's part of settings.json: what loading applies, what saving writes, and the whole
// file written and read back through BoothSettings.
#include "EngineRig.h"
#include "base/BoothSettings.h"
#include "plugins/PluginChain.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Wraps juce::JSON::parse; text that is not JSON yields a void var, which the tests pass to
// loadSettings as the object of an unreadable file.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}

// Writes a stereo 440 Hz tone of the given length at 48000 Hz, so 0.5 s is 24000 frames, and
// returns the file so that it can be made and named in one line.
juce::File toneFile (const juce::File& file, double seconds)
{
    constexpr double rate = 48000.0;
    audiofiles::writeWav (file, audiofiles::sine (2, static_cast<int> (seconds * rate), 440.0, 0.25), rate);
    return file;
}

// Reads the "songs" array as path strings; when the key is missing or is not an array, getArray
// gives null and the list stays empty.
juce::StringArray songPaths (const juce::var& engineObject)
{
    juce::StringArray paths;
    if (const auto* songs = engineObject["songs"].getArray())
        for (const auto& path : *songs)
            paths.add (path.toString());
    return paths;
}

int permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    // Masking with 0777 drops the file-type bits so the result compares directly with 0600; if
    // stat fails, the zeroed struct gives 0.
    return static_cast<int> (info.st_mode & 0777);
}

/** Makes a folder unwritable while it lives: immutable for root (whom permissions do not
    stop), read-only for anybody else. */
class UnwritableFolder
{
public:
    explicit UnwritableFolder (const juce::File& f)
        : folder (f)
    {
        // Permission bits do not stop root, so for root the folder gets the immutable flag
        // instead; whether that worked is kept so that the destructor clears only a flag it set.
        if (::geteuid() == 0)
            immutable = setImmutable (true);
        else
            ::chmod (folder.getFullPathName().toRawUTF8(), 0500);
    }
    ~UnwritableFolder()
    {
        // 0700 is restored in every case, so the TempFolder can remove the folder and its files
        // afterwards.
        if (immutable)
            setImmutable (false);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    /** True when a file really cannot be made in the folder. */
    bool holds() const
    {
        // Tries to make a file; one that can be made is deleted again and the folder counts as
        // writable, which lets the test skip where neither chmod nor the flag stops this user.
        const auto probe = folder.getChildFile ("probe");
        if (probe.create().wasOk())
        {
            probe.deleteFile();
            return false;
        }
        return true;
    }

private:
    // Reads the folder's attribute flags, sets or clears the immutable bit and writes them back;
    // the second ioctl is skipped when the first fails, and true means both succeeded.
    bool setImmutable (bool on)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }

    juce::File folder;
    bool immutable = false;
};
} // namespace

// Settings hold one entry per strip; an entry past Engine::numStrips, here a fifth with a mute,
// must be ignored rather than applied anywhere.
TEST (SettingsStore, OnlyTheFirstFourStripEntriesAreRead)
{
    ManualRig rig;
    auto& engine = *rig.engine;
    engine.loadSettings (parse (R"({"strips": [{"gain": 0.1}, {"gain": 0.2}, {"gain": 0.3}, {"gain": 0.4},
                                               {"gain": 0.5, "mute": true}]})"));
    const float expected[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    for (int s = 0; s < Engine::numStrips; ++s)
    {
        EXPECT_EQ (engine.strip (s).gain(), expected[s]) << "strip " << s;
        EXPECT_FALSE (engine.strip (s).isMuted()) << "strip " << s;
    }
    // Saving writes exactly one entry per strip, whatever the loaded list held.
    EXPECT_EQ (engine.saveSettings()["strips"].size(), Engine::numStrips);

    // Fewer entries leave the other strips as they were.
    engine.strip (Engine::songs).setGain (0.75f);
    // A one-entry list changes only strip 0, the microphone, and leaves the songs strip at the
    // 0.75 just set.
    engine.loadSettings (parse (R"({"strips": [{"gain": 0.6}]})"));
    EXPECT_EQ (engine.strip (Engine::microphone).gain(), 0.6f);
    EXPECT_EQ (engine.strip (Engine::songs).gain(), 0.75f);
}

// Gain and mute are read differently: a missing gain leaves the fader alone, while a missing mute
// means unmuted.
TEST (SettingsStore, AStripWithoutGainKeepsItsFaderAndWithoutMuteIsUnmuted)
{
    ManualRig rig;
    auto& engine = *rig.engine;
    for (int s = 0; s < 2; ++s)
    {
        engine.strip (s).setGain (0.7f);
        engine.strip (s).setMute (true);
    }
    // Strip 0 has an entry but neither gain nor mute; strip 1 has both.
    engine.loadSettings (parse (R"({"strips": [{"eq4": {"in": true}}, {"gain": 0.25, "mute": true}]})"));
    EXPECT_EQ (engine.strip (0).gain(), 0.7f);
    EXPECT_FALSE (engine.strip (0).isMuted());
    EXPECT_EQ (engine.strip (1).gain(), 0.25f);
    EXPECT_TRUE (engine.strip (1).isMuted());
}

// Each case starts from auto-next off, loop on and quality 160000, so any change made by the load
// shows against values it would not set itself.
TEST (SettingsStore, SwitchesAndQualityFollowTheirReadRules)
{
    const struct
    {
        const char* name;
        const char* json; // not JSON: the void object of an unreadable file
        bool autoNext, loop;
        // In the cases below, 128000, 160000 and 192000 are accepted, and so is a whole-number
        // decimal such as 160000.0; other numbers, fractions, values beyond 32 bits and text leave
        // the quality as it was.
        int quality;
    } cases[] = {
        { "missing keys: auto-next kept, loop off", "{}", false, false, 160000 },
        { "void object: only loop changes", "not json", false, false, 160000 },
        { "all present", R"({"autoNext": true, "loop": true, "quality": 128000})", true, true, 128000 },
        { "192 kbps", R"({"quality": 192000})", false, false, 192000 },
        { "160 kbps written as a fraction-free decimal", R"({"quality": 160000.0})", false, false, 160000 },
        { "64 kbps is not a choice, so it is missing", R"({"quality": 64000, "autoNext": false})", false, false,
          160000 },
        { "a negative quality is missing", R"({"quality": -128000})", false, false, 160000 },
        { "a quality of 0 is missing", R"({"quality": 0})", false, false, 160000 },
        { "a quality beyond 32 bits is missing", R"({"quality": 1e12})", false, false, 160000 },
        { "a fractional quality is missing", R"({"quality": 128000.5})", false, false, 160000 },
        { "a quality that is text is missing", R"({"quality": "128000"})", false, false, 160000 },
    };
    // A fresh rig per case keeps one case's load from carrying into the next.
    for (const auto& c : cases)
    {
        ManualRig rig;
        auto& engine = *rig.engine;
        engine.setAutoNext (false);
        engine.setLoop (true);
        engine.setQuality (160000);
        // Loading the void var turns loop off but keeps auto-next and quality, just as an empty
        // object does.
        engine.loadSettings (parse (c.json));
        EXPECT_EQ (engine.autoNext(), c.autoNext) << c.name;
        EXPECT_EQ (engine.loops(), c.loop) << c.name;
        EXPECT_EQ (engine.quality(), c.quality) << c.name;
        // The saved quality must match what the engine holds, so a rejected value is never written
        // back.
        EXPECT_EQ (static_cast<int> (engine.saveSettings()["quality"]), c.quality) << c.name;
    }
}

// The case values are the gain's text in the JSON: 3.16 is under the +10 dB limit and 3.17 over
// it, and 1e39 overflows a float; strings, null, booleans, arrays and objects are not numbers, so
// each of those keeps 0.5.
TEST (SettingsStore, AGainThatIsNotAFiniteFaderValueIsReadAsMissing)
{
    // The fader reaches +10 dB (a gain of 3.1623); anything else leaves the gain as it was, 0.5.
    const struct
    {
        const char* gainJson;
        float expected;
    } cases[] = {
        { "0.25", 0.25f }, { "0", 0.0f },       { "2", 2.0f },    { "1e39", 0.5f }, { "-1", 0.5f },
        { "1e308", 0.5f }, { "\"0.7\"", 0.5f }, { "null", 0.5f }, { "true", 0.5f }, { "[0.7]", 0.5f },
        { "{}", 0.5f },    { "3.16", 3.16f },   { "3.17", 0.5f }, { "1000", 0.5f },
    };
    for (const auto& c : cases)
    {
        ManualRig rig;
        auto& engine = *rig.engine;
        engine.strip (Engine::microphone).setGain (0.5f);
        // The gain text is spliced into the JSON unquoted, so "\"0.7\"" arrives as a string and
        // "null" as a null.
        const auto json = juce::String (R"({"strips": [{"gain": )") + c.gainJson + "}]}";
        engine.loadSettings (juce::JSON::parse (json));
        EXPECT_EQ (engine.strip (Engine::microphone).gain(), c.expected) << c.gainJson;

        // Whatever was read, the mix stays finite and what is saved reads back the same.
        rig.steps (2);
        // After two processing steps, the meter of the strip to the listeners shows whether the
        // gain that was read reached the mix as a finite value.
        EXPECT_TRUE (std::isfinite (engine.strip (Engine::toListeners).meterLeft())) << c.gainJson;
        const auto saved = engine.saveSettings()["strips"][0]["gain"];
        // Integers such as 0 and 2 must still be saved as doubles.
        EXPECT_TRUE (saved.isDouble()) << c.gainJson;
        // Going from float to double and back must give the very same float, so a saved gain
        // reloads bit for bit.
        EXPECT_EQ (static_cast<float> (static_cast<double> (saved)), c.expected) << c.gainJson;
    }
}

// A missing file, a text file named .wav and a relative path are each dropped on load; the two
// real songs keep their order and the lengths toneFile gave them.
TEST (SettingsStore, SongsThatAreGoneOrUnreadableDropOutOfTheNextSave)
{
    TempFolder folder;
    const auto first = toneFile (folder / "First Hymn.wav", 0.5);
    const auto second = toneFile (folder / "Second Hymn.wav", 1.5);
    const auto deleted = toneFile (folder / "Deleted.wav", 0.5);
    deleted.deleteFile();
    const auto notSound = folder / "Notes.wav";
    notSound.replaceWithText ("not a sound file");

    ManualRig rig;
    auto& engine = *rig.engine;
    // juce::JSON::toString builds the array, so paths with spaces are escaped by the same writer
    // the engine's JSON goes through.
    const auto settings = juce::JSON::toString (
        juce::Array<juce::var>{ first.getFullPathName(), deleted.getFullPathName(), notSound.getFullPathName(),
                                "relative/Hymn.wav", second.getFullPathName() });
    engine.loadSettings (parse (("{\"songs\": " + settings + "}").toRawUTF8()));

    const auto songs = engine.getSongs();
    ASSERT_EQ (songs.size(), 2u);
    EXPECT_EQ (songs[0].title, "First Hymn");
    EXPECT_NEAR (songs[0].seconds, 0.5, 1e-9);
    EXPECT_EQ (songs[1].title, "Second Hymn");
    EXPECT_NEAR (songs[1].seconds, 1.5, 1e-9);
    EXPECT_EQ (songPaths (engine.saveSettings()),
               juce::StringArray (first.getFullPathName(), second.getFullPathName()));
}

// The first two strips use the older keys eq, bass, treble, mid and lowCut; the third is already
// in the eq4 form.
TEST (SettingsStore, OlderEqKeysAreCarriedOverWithOneNotice)
{
    LogCapture log;
    ManualRig rig;
    auto& engine = *rig.engine;
    engine.loadSettings (parse (R"({"strips": [{"eq": true, "bass": 4, "treble": -2},
                                               {"eq": true, "mid": 3, "lowCut": 80},
                                               {"eq4": {"in": true, "gain": [1, 0, 0, 0]}}]})"));

    // takeOperatorNotice hands the notice over and clears it, so a second call returns an empty
    // string.
    EXPECT_EQ (engine.takeOperatorNotice(), "Your EQ settings from before were kept. They sound the same as they did.");
    EXPECT_EQ (engine.takeOperatorNotice(), "") << "shown once";
    EXPECT_EQ (log.count ("EQ settings from an earlier version were carried over unchanged."), 1)
        << "one line however many strips migrated";

    const auto saved = engine.saveSettings()["strips"];
    // A bass of 4 becomes a gain of 4.0 in the first eq4 band.
    EXPECT_EQ (static_cast<double> (saved[0]["eq4"]["gain"][0]), 4.0);
    EXPECT_FALSE (saved[0].hasProperty ("bass")) << "saved in the current form only";
    EXPECT_TRUE (static_cast<bool> (saved[1]["eq4"]["lowCut"]));

    // Settings already in the current form bring no notice.
    ManualRig again;
    // The saved strips go into a new object owned by the var that wraps it, so loading the current
    // form can be checked on a second rig.
    auto* object = new juce::DynamicObject();
    object->setProperty ("strips", saved);
    again.engine->loadSettings (juce::var (object));
    EXPECT_EQ (again.engine->takeOperatorNotice(), "");
}

TEST (SettingsStore, InputsAndHeadphonesAreOpenedAndTheirNamesSaved)
{
    ManualRig rig;
    auto& engine = *rig.engine;
    // Strip 1 names a device that does not exist; strips 2 and 3 name a device but are not
    // expected to keep it.
    engine.loadSettings (parse (R"({"strips": [{"input": "Test Mic"}, {"input": "Not Plugged In"},
                                               {"input": "Test Board"}, {"input": "Test Board"}],
                                    "headphones": "Test Phones"})"));
    EXPECT_EQ (engine.sourceName (Engine::microphone), "Test Mic");
    EXPECT_TRUE (engine.input (Engine::microphone).active.load());
    // A device that is not found shows in the strip's status text, while its name is still kept
    // for saving.
    EXPECT_EQ (engine.sourceStatus (Engine::soundBoard), "FAILED: Could not find Not Plugged In.");
    EXPECT_EQ (engine.headphonesName(), "Test Phones");
    EXPECT_TRUE (engine.headphones().active.load());

    const auto strips = engine.saveSettings()["strips"];
    EXPECT_EQ (strips[0]["input"].toString(), "Test Mic");
    EXPECT_EQ (strips[1]["input"].toString(), "Not Plugged In") << "a failed input is tried again next start";
    EXPECT_EQ (strips[2]["input"].toString(), "") << "SONGS has no input device";
    EXPECT_EQ (strips[3]["input"].toString(), "");

    // Headphones that fail to open are saved as none.
    ManualRig other;
    // Only a headphones name that actually opened is saved.
    other.engine->loadSettings (parse (R"({"headphones": "Gone Phones"})"));
    EXPECT_EQ (other.engine->saveSettings()["headphones"].toString(), "");
}

TEST (SettingsStore, PluginsAreHandedToTheChainAndKeptUntilItReports)
{
    // No helper can start here, so the chain never reports a list of its own.
    PluginChain::setHelperProgram (juce::File ("/nonexistent/lumenhall-booth"));
    // With no helper running, the saved plugin list can only be the one handed over by
    // loadSettings, compared here as formatted JSON.
    ManualRig rig;
    const auto plugins =
        parse (R"([{"name": "Warm Gain", "path": "/usr/lib/vst3/Warm Gain.vst3", "state": "AAECAw=="}])");
    auto* strip = new juce::DynamicObject();
    strip->setProperty ("plugins", plugins);
    auto* settings = new juce::DynamicObject();
    // Strip 0's entry is a void var rather than an object, and it must still save an empty plugins
    // array.
    settings->setProperty ("strips", juce::Array<juce::var>{ juce::var(), juce::var (strip) });
    rig.engine->loadSettings (juce::var (settings));

    const auto saved = rig.engine->saveSettings()["strips"];
    EXPECT_EQ (juce::JSON::toString (saved[1]["plugins"], true), juce::JSON::toString (plugins, true));
    EXPECT_EQ (saved[0]["plugins"].size(), 0);
    EXPECT_TRUE (saved[0]["plugins"].isArray()) << "an empty chain is an empty array, never void";
}

TEST (SettingsStore, ASavedFileReloadsToTheSameStateWithBitExactGains)
{
    TempFolder folder;
    const auto file = (folder / "config").getChildFile ("settings.json");
    const auto hymn = toneFile (folder / "Hymn.wav", 0.5);
    const auto postlude = toneFile (folder / "Postlude.wav", 0.25);
    // 1.2345678e-4 is small and not round, so a gain written with too few digits would not reload
    // equal.
    const float gains[] = { 0.1f, 1.0f / 3.0f, 1.99526231f, 1.2345678e-4f };

    juce::var first;
    {
        ManualRig rig;
        auto& engine = *rig.engine;
        for (int s = 0; s < Engine::numStrips; ++s)
            engine.strip (s).setGain (gains[s]);
        engine.strip (Engine::soundBoard).setMute (true);
        // Both the microphone and the output get EQ commands; the output's part is checked only
        // through the whole-JSON comparison at the end.
        ASSERT_EQ (engine.applyEqCommands ("mic:low=3.5,lowcut=100;out:high=-2,himid=1.25"), "");
        ASSERT_EQ (engine.setSource (Engine::microphone, ManualRig::mic), "");
        ASSERT_EQ (engine.setHeadphones (ManualRig::phones), "");
        engine.setQuality (160000);
        engine.setAutoNext (false);
        engine.setLoop (true);
        engine.addSongs ({ hymn, postlude });

        BoothSettings settings;
        settings.code = "ABCD1234";
        settings.streamName = "Sunday Morning";
        // first keeps the engine object as saved, so it can be compared with the save made after
        // reloading.
        settings.engine = first = engine.saveSettings();
        ASSERT_TRUE (settings.write (file));
    }
    EXPECT_EQ (permissionsOf (file), 0600) << "the booth code is a credential";

    ManualRig rig;
    auto& engine = *rig.engine;
    const auto read = BoothSettings::read (file);
    ASSERT_TRUE (read.readOk);
    EXPECT_EQ (read.code, "ABCD1234");
    EXPECT_EQ (read.streamName, "Sunday Morning");
    engine.loadSettings (read.engine);

    for (int s = 0; s < Engine::numStrips; ++s)
        EXPECT_EQ (engine.strip (s).gain(), gains[s]) << "strip " << s << " is bit-exact";
    EXPECT_TRUE (engine.strip (Engine::soundBoard).isMuted());
    EXPECT_EQ (engine.sourceName (Engine::microphone), ManualRig::mic);
    EXPECT_EQ (engine.headphonesName(), ManualRig::phones);
    // The expected EQ comes from a fresh ChannelEq given the microphone's part of the command
    // string.
    EXPECT_EQ (engine.strip (Engine::microphone).eq.describe(),
               []
               {
                   ChannelEq eq;
                   eq.applyCommand ("low=3.5,lowcut=100");
                   return eq.describe();
               }());
    // Both saves are turned into text with 15 decimal places, so any drift in a number or a
    // missing key shows up.
    EXPECT_EQ (juce::JSON::toString (engine.saveSettings(), false, 15), juce::JSON::toString (first, false, 15));
}

// A failed write must return false, leave the old file's bytes and no temporary file behind, and
// add nothing to the log.
TEST (SettingsStore, AWriteIntoAFolderThatCannotBeWrittenLeavesTheOldFileAndSaysNothing)
{
    TempFolder folder;
    const auto config = folder / "config";
    config.createDirectory();
    const auto file = config.getChildFile ("settings.json");
    ASSERT_TRUE (file.replaceWithText (R"({"code": "OLD12345"})"));

    LogCapture log;
    // A snapshot of the log taken before the write, so anything the write logs shows up as a
    // difference.
    const auto logBefore = log.text();
    {
        UnwritableFolder unwritable (config);
        // When the probe file can still be made, the folder cannot be locked for this user and the
        // test is skipped.
        if (! unwritable.holds())
            GTEST_SKIP() << "this user can write into any folder";

        ManualRig rig;
        BoothSettings settings;
        settings.code = "NEW12345";
        // The engine part comes from an untouched rig; its content does not matter, only that the
        // write fails.
        settings.engine = rig.engine->saveSettings();
        EXPECT_FALSE (settings.write (file));
    }
    // Checked after the guard's destructor has made the folder writable again.
    EXPECT_EQ (file.loadFileAsString(), R"({"code": "OLD12345"})");
    EXPECT_EQ (config.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";
    EXPECT_EQ (log.text(), logBefore) << "nothing is logged";
}
