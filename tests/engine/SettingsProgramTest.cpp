// The program and its settings file: read at start, written back at shutdown.
#include "base/BoothSettings.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/VirtualDeviceRegistry.h"
#include "support/AudioFiles.h"
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace
{
// Each test gets its own temporary home folder; the fixture points the child program's config,
// state and data folders inside it and builds its arguments.
class SettingsProgram : public ::testing::Test
{
protected:
    std::map<std::string, std::string> environment() const
    {
        // All three XDG folders lie inside home, so the child writes nothing into the real user's
        // folders and a default settings file lands under home/config; the audio system is the
        // same "virtual" one the first test chooses in-process.
        return { { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", (home / "share").getFullPathName().toStdString() },
                 { "LUMENHALL_AUDIO_SYSTEM", "virtual" } };
    }

    /** Runs the program until its log holds the line, then closes it as the desktop would. */
    void runUntilLogged (const juce::StringArray& arguments, const juce::String& line)
    {
        const auto data = home / "data";
        // --data-dir comes first, so every run keeps its logs under home/data, which is where the
        // loop below looks for them.
        juce::StringArray all{ "--data-dir", data.getFullPathName() };
        all.addArray (arguments);
        auto program = ChildProgram::booth (all, environment());
        ASSERT_TRUE (program->started());
        bool seen = false;
        // Polls every 100 ms for at most 30000 ms, stopping early once the line is seen or the
        // program has exited on its own.
        for (int waited = 0; waited < 30000 && ! seen && program->isRunning(); waited += 100)
        {
            juce::Thread::sleep (100);
            // Each pass rereads every .log file directly in data/logs, not in subfolders; once
            // seen is true it stays true.
            for (const auto& log : data.getChildFile ("logs").findChildFiles (juce::File::findFiles, false, "*.log"))
                seen = seen || log.loadFileAsString().contains (line);
        }
        EXPECT_TRUE (seen) << "no \"" << line << "\" in the log; " << program->standardError();
        // SIGTERM has to take the program through its normal shutdown, since the settings file is
        // written back there; an exit status other than 0, or none within 30 s, fails the test.
        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), std::optional<int> (0)) << program->standardError();
    }

    // Half a second of stereo 440 Hz at a quarter of full scale, 24000 frames at 48000 Hz, written
    // into home.
    juce::File tone (const juce::String& name)
    {
        const auto file = home / name;
        audiofiles::writeWav (file, audiofiles::sine (2, 24000, 440.0, 0.25), 48000.0);
        return file;
    }

    TempFolder home;
};
} // namespace

// The file is made in-process by the same Engine and BoothSettings the program uses, so a program
// that loads and saves faithfully must leave its bytes exactly as they were.
TEST_F (SettingsProgram, WritesBackWhatItReadUnchanged)
{
    const auto file = home / "church settings.json";
    juce::String written;
    {
        // Settings as this program makes them, with devices the program finds as well.
        VirtualDeviceRegistry::instance().reset();
        chooseAudioSystem ("virtual");
        Engine engine (Engine::Options{ false, false, nullptr });
        // One gain per strip, so the loop assumes Engine::numStrips is 4; values such as 1/3 are
        // not round, so any loss of precision would show in the file.
        const float gains[] = { 0.1f, 1.0f / 3.0f, 1.99526231f, 0.70794576f };
        for (int s = 0; s < Engine::numStrips; ++s)
            engine.strip (s).setGain (gains[s]);
        engine.strip (Engine::songs).setMute (true);
        ASSERT_EQ (engine.applyEqCommands ("mic:low=3.5,lowcut=100;out:high=-2"), "");
        ASSERT_EQ (engine.setSource (Engine::microphone, "Virtual Silence"), "");
        // Not asserted, since no device of that name exists; its name must still come back
        // unchanged in the file.
        engine.setSource (Engine::soundBoard, "A Mixer Not Plugged In");
        ASSERT_EQ (engine.setHeadphones ("Virtual Headphones 44100 Hz"), "");
        engine.setQuality (128000); // a choice other than the default
        engine.setAutoNext (false);
        engine.setLoop (true);
        engine.addSongs ({ tone ("Gathering.wav"), tone ("Sending Forth.wav") });

        BoothSettings settings;
        settings.code = "ABCD1234";
        // The embedded quotes must be escaped when written and unescaped when the program reads
        // them back.
        settings.streamName = "Sunday \"Main\" Service";
        settings.engine = engine.saveSettings();
        ASSERT_TRUE (settings.write (file));
        written = file.loadFileAsString();
    }
    // The inode before the run tells whether the program replaced the file rather than rewriting
    // it in place.
    struct stat before
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &before);

    // Waiting for the headphones from the file to appear in the log means the settings were loaded
    // before SIGTERM starts the write-back.
    runUntilLogged ({ "--settings", file.getFullPathName() }, "Headphones output: Virtual Headphones 44100 Hz");
    struct stat after
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &after);
    EXPECT_NE (after.st_ino, before.st_ino) << "the file was written anew, through a temporary file";
    EXPECT_EQ (file.loadFileAsString(), written);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ (after.st_mode & 0777, 0600u);
    EXPECT_FALSE ((home / "config").exists()) << "only the file named by --settings is used";
}

TEST_F (SettingsProgram, AFileThatIsNotJsonStartsFromDefaultsAndSongsAddsItsFiles)
{
    // With no --settings, the program uses the file under XDG_CONFIG_HOME, which environment() set
    // to home/config.
    const auto file = (home / "config").getChildFile ("Lumenhall Booth/settings.json");
    file.create();
    // The JSON stops before its closing braces, so it cannot be parsed, and neither the code nor
    // the quality in it may be kept.
    file.replaceWithText ("{\"code\": \"ABCD1234\", \"engine\": {\"quality\": 128000");
    const auto first = tone ("First.wav");
    const auto second = tone ("Second.wav");

    // --songs takes several paths joined by '|', and both must end up in the song list in that
    // order.
    runUntilLogged ({ "--songs", first.getFullPathName() + "|" + second.getFullPathName() }, "started");

    const auto read = BoothSettings::read (file);
    ASSERT_TRUE (read.readOk) << file.loadFileAsString();
    EXPECT_EQ (read.code, "") << "the sign-in screen will show";
    EXPECT_EQ (read.streamName, "");
    // 192000 is the default quality, not the 128000 written in the broken text.
    EXPECT_EQ (static_cast<int> (read.engine["quality"]), 192000);
    EXPECT_TRUE (static_cast<bool> (read.engine["autoNext"]));
    EXPECT_FALSE (static_cast<bool> (read.engine["loop"]));
    ASSERT_EQ (read.engine["strips"].size(), Engine::numStrips);
    for (int s = 0; s < Engine::numStrips; ++s)
        EXPECT_EQ (static_cast<double> (read.engine["strips"][s]["gain"]), 1.0);
    ASSERT_EQ (read.engine["songs"].size(), 2);
    EXPECT_EQ (read.engine["songs"][0].toString(), first.getFullPathName());
    EXPECT_EQ (read.engine["songs"][1].toString(), second.getFullPathName());
}
