// The song player on a running engine: the mixer thread pulls SONGS every 10 ms, the files are
// read ahead on "SongRead" and the ends of songs arrive as messages on this (the message)
// thread. Each song is a steady tone of its own level, so the SONGS meter tells which one
// sounds. Bounds are generous: the machine may be busy.
#include "EngineRig.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// shortSeconds is short enough for a song to end well inside one waitFor bound; longSeconds
// outlasts every wait, so a long song is still playing whenever a test checks it.
constexpr double shortSeconds = 0.3;
constexpr double longSeconds = 20.0;
constexpr int waitMs = 10000;

/** Runs the message loop until the condition holds or the time is up; true when it held. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = waitMs)
{
    // The deadline is taken once. The condition is tested before any dispatching, so one that
    // already holds returns true at once without running the loop.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Dispatching in 10 ms slices is what delivers the engine's end-of-song messages on this
        // thread; without it currentSong could never change while the test waits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** Runs the message loop for a while, so that late news could still arrive. */
void settle (int ms = 400)
{
    // Unlike waitFor this always runs the full time. Tests use it after a state is reached, to
    // show that no later message changes that state again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class SongPlayerTest : public ::testing::Test
{
protected:
    // The registry is reset and the virtual system chosen before the Engine is built, so every
    // test's engine opens on the same fresh set of virtual devices.
    SongPlayerTest()
    {
        VirtualDeviceRegistry::instance().reset();
        chooseAudioSystem ("virtual");
        Engine::Options options;
        options.runDiagnostics = false;
        options.keepMix = true; // the tests listen to TO LISTENERS
        engine = std::make_unique<Engine> (options);
    }
    // Resetting here ends the engine inside the destructor body, before the TempFolder holding its
    // song files is destroyed.
    ~SongPlayerTest() override { engine.reset(); }

    /** A stereo tone file of a steady level (its peak), at the given rate. */
    juce::File song (const juce::String& name, double seconds, float level, double rate = 48000.0, double hz = 440.0)
    {
        const auto file = folder / (name + ".wav");
        // The frame count is seconds times rate, e.g. 0.3 s at 48000 Hz gives 14400 frames on 2
        // channels; level is the sine's peak, which is what the SONGS meter reads.
        audiofiles::writeWav (file, audiofiles::sine (2, static_cast<int> (seconds * rate), hz, level, rate), rate);
        return file;
    }

    /** Adds songs of the levels given (level k has index k) and the lengths given. */
    void addSongs (const std::vector<std::pair<float, double>>& levelsAndSeconds)
    {
        // Song k is written as "Song k", so titles() shows each song's original index after
        // removals and moves. The ASSERT fails the test if the engine refused any file.
        juce::Array<juce::File> files;
        for (size_t k = 0; k < levelsAndSeconds.size(); ++k)
            files.add (song ("Song " + juce::String (static_cast<int> (k)), levelsAndSeconds[k].second,
                             levelsAndSeconds[k].first));
        engine->addSongs (files);
        ASSERT_EQ (engine->getSongs().size(), levelsAndSeconds.size());
    }

    // Only the left meter of the SONGS strip is read, since every song has the same level on both
    // channels.
    float songsMeter() const { return engine->strip (Engine::songs).meterLeft(); }
    // The 0.02 tolerance separates the tests' levels, which are at least 0.05 apart (e.g. 0.1 and
    // 0.15).
    bool sounds (float level) const { return std::abs (songsMeter() - level) < 0.02f; }
    bool silent() const { return songsMeter() < 0.002f; }

    // Titles in list order, the form in which the tests compare removals and moves.
    juce::StringArray titles() const
    {
        juce::StringArray list;
        for (const auto& entry : engine->getSongs())
            list.add (entry.title);
        return list;
    }

    TempFolder folder;
    std::unique_ptr<Engine> engine;
};
} // namespace

// Song 1 is both the last and the short one, so its end exercises end-of-list handling. With loop
// on, the long song 0 follows; a position under 5 s and a 20 s length show it started from its
// top.
TEST_F (SongPlayerTest, TheEndOfTheLastSongStopsOrWithLoopStartsTheFirstAgain)
{
    addSongs ({ { 0.2f, longSeconds }, { 0.4f, shortSeconds } });

    engine->playSong (1);
    EXPECT_EQ (engine->currentSong(), 1);
    // currentSong can turn to -1 before the meter has fallen, so silence is awaited separately,
    // then settle shows nothing restarts.
    ASSERT_TRUE (waitFor ([&] { return engine->currentSong() == -1; })) << "loop off: the player stops";
    ASSERT_TRUE (waitFor ([&] { return silent(); }));
    settle();
    EXPECT_EQ (engine->currentSong(), -1);
    EXPECT_TRUE (silent());

    engine->setLoop (true);
    engine->playSong (1);
    ASSERT_TRUE (waitFor ([&] { return engine->currentSong() == 0; })) << "loop on: song 0 follows";
    EXPECT_TRUE (waitFor ([&] { return sounds (0.2f); }));
    EXPECT_LT (engine->songPosition(), 5.0);
    EXPECT_NEAR (engine->songLength(), longSeconds, 0.01);
}

// Song 0 ends by itself. With auto-next off song 1 (level 0.2) must never sound, so the meter
// stays silent.
TEST_F (SongPlayerTest, WithAutoNextOffTheEndOfASongStopsThePlayer)
{
    addSongs ({ { 0.3f, shortSeconds }, { 0.2f, longSeconds } });
    engine->setAutoNext (false);

    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return sounds (0.3f); }));
    ASSERT_TRUE (waitFor ([&] { return engine->currentSong() == -1; }));
    settle();
    EXPECT_EQ (engine->currentSong(), -1);
    EXPECT_TRUE (waitFor ([&] { return silent(); })) << "song 1 never starts";
}

TEST_F (SongPlayerTest, StopDoesNotAdvance)
{
    addSongs ({ { 0.3f, longSeconds }, { 0.2f, longSeconds } });
    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return sounds (0.3f); }));

    // stopSong takes effect at once: currentSong is -1 in the very next line, before any message
    // is dispatched.
    engine->stopSong();
    EXPECT_EQ (engine->currentSong(), -1);
    ASSERT_TRUE (waitFor ([&] { return silent(); }));
    settle();
    EXPECT_EQ (engine->currentSong(), -1);
    EXPECT_TRUE (silent());

    engine->nextSong();
    EXPECT_EQ (engine->currentSong(), 0) << "Next with nothing current starts at the top";
}

TEST_F (SongPlayerTest, RemovingASongAboveThePlayingOneKeepsItPlayingAndRemovingThePlayingOneStopsIt)
{
    addSongs ({ { 0.1f, longSeconds }, { 0.15f, longSeconds }, { 0.3f, longSeconds }, { 0.4f, longSeconds } });
    engine->playSong (2);
    ASSERT_TRUE (waitFor ([&] { return sounds (0.3f); }));

    // Removing index 0, which lies before the playing index 2, shifts the playing song down to
    // index 1 without interrupting it.
    engine->removeSong (0);
    EXPECT_EQ (engine->currentSong(), 1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 1", "Song 2", "Song 3"));
    settle (200);
    EXPECT_TRUE (sounds (0.3f)) << "the playing song goes on";

    // Index 1 is now the playing song, so removing it leaves nothing current and the meter falls
    // to silence.
    engine->removeSong (1);
    EXPECT_EQ (engine->currentSong(), -1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 1", "Song 3"));
    EXPECT_TRUE (waitFor ([&] { return silent(); }));

    // Both 5 (past the end of two songs) and -1 are out of range and leave the list as it was.
    engine->removeSong (5);
    engine->removeSong (-1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 1", "Song 3")) << "invalid indices are ignored";
}

TEST_F (SongPlayerTest, MovingSongsKeepsThePlayingSongCurrent)
{
    addSongs ({ { 0.1f, longSeconds },
                { 0.15f, longSeconds },
                { 0.2f, longSeconds },
                { 0.25f, longSeconds },
                { 0.3f, longSeconds } });

    engine->playSong (4);
    // The playing song moves from index 4 to 1. The others shift down one place and currentSong
    // follows the song, not the index.
    engine->moveSong (4, 1);
    EXPECT_EQ (engine->currentSong(), 1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 0", "Song 4", "Song 1", "Song 2", "Song 3"));
    ASSERT_TRUE (waitFor ([&] { return sounds (0.3f); })) << "moving does not change what plays";

    engine->playSong (2); // "Song 1"
    // "Song 0" moves from 0 to 3. Everything from index 1 to 3 shifts up by one, so the playing
    // "Song 1" goes from 2 to 1.
    engine->moveSong (0, 3);
    EXPECT_EQ (engine->currentSong(), 1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 4", "Song 1", "Song 2", "Song 0", "Song 3"));

    // A move onto the same index and the out-of-range moves (5 with five songs, -1) change neither
    // the list nor currentSong.
    engine->moveSong (1, 1);
    engine->moveSong (1, 5);
    engine->moveSong (-1, 0);
    EXPECT_EQ (engine->currentSong(), 1);
    EXPECT_EQ (titles(), juce::StringArray ("Song 4", "Song 1", "Song 2", "Song 0", "Song 3"));
}

TEST_F (SongPlayerTest, A44100HzFilePlaysAtItsOwnPitchOnSongs)
{
    constexpr double toneHz = 1000.0;
    // 3.0 s at 44100 Hz is 132300 frames, so the listed length is exactly 3.0 only if it is taken
    // at the file's own rate.
    engine->addSongs ({ song ("CD Track", 3.0, 0.5f, 44100.0, toneHz) });
    ASSERT_EQ (engine->getSongs().size(), 1u);
    EXPECT_NEAR (engine->getSongs()[0].seconds, 3.0, 1e-9);

    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return sounds (0.5f); }));
    EXPECT_NEAR (engine->songLength(), 3.0, 0.01);

    // TO LISTENERS as the encoder would take it, 0.5 s of the song's middle.
    engine->dropKeptMix();
    std::vector<float> left, right (Engine::blockFrames), block (Engine::blockFrames);
    // readMix returns false when no block is ready; the loop then sleeps 5 ms and retries until at
    // least 24000 frames (0.5 s at 48 kHz) are gathered. The right channel is read and discarded.
    while (left.size() < 24000)
    {
        if (engine->readMix (block.data(), right.data(), Engine::blockFrames))
            left.insert (left.end(), block.begin(), block.end());
        else
            juce::Thread::sleep (5);
    }

    juce::AudioBuffer<float> heard (1, static_cast<int> (left.size()));
    heard.copyFrom (0, 0, left.data(), heard.getNumSamples());
    // A correctly resampled tone keeps its full 0.5 amplitude at 1000 Hz and leaves almost nothing
    // at the shifted frequency.
    const double atTone = audiofiles::amplitudeAt (heard, 0, 0, heard.getNumSamples(), toneHz);
    // Played at the wrong rate the tone would sit at 1088 Hz.
    const double atWrongRate = audiofiles::amplitudeAt (heard, 0, 0, heard.getNumSamples(), toneHz * 48000 / 44100);
    EXPECT_NEAR (atTone, 0.5, 0.02);
    EXPECT_LT (atWrongRate, 0.01);
}

TEST_F (SongPlayerTest, AWholeSongPlaysFromItsFirstFrameToItsLastWithoutAGap)
{
    constexpr double seconds = 4.0; // several blocks of the read-ahead
    constexpr float level = 0.5f;
    engine->addSongs ({ song ("Anthem", seconds, level) });
    engine->dropKeptMix();
    engine->playSong (0);

    std::vector<float> heard, right (Engine::blockFrames), block (Engine::blockFrames);
    // One second more than the song, e.g. 5 × 48000 = 240000 frames at 48 kHz, so the song's last
    // frame and some silence after it are inside what is read.
    const auto wanted = static_cast<size_t> ((seconds + 1.0) * Engine::sampleRate);
    while (heard.size() < wanted)
    {
        if (engine->readMix (block.data(), right.data(), Engine::blockFrames))
            heard.insert (heard.end(), block.begin(), block.end());
        else
            juce::Thread::sleep (5);
    }

    const auto isSound = [] (float s) { return std::abs (s) > 0.001f; };
    // first is the index of the first sample above 0.001. last comes from the reverse search: its
    // distance from the back is subtracted from size - 1.
    const auto first = static_cast<size_t> (std::find_if (heard.begin(), heard.end(), isSound) - heard.begin());
    const auto last =
        heard.size() - 1 - static_cast<size_t> (std::find_if (heard.rbegin(), heard.rend(), isSound) - heard.rbegin());
    ASSERT_LT (first, last);
    // Start to end must span the song's own frame count, e.g. 4 × 48000 = 192000, within one mixer
    // block either way.
    EXPECT_NEAR (static_cast<double> (last - first), seconds * Engine::sampleRate, Engine::blockFrames)
        << "nothing cut at the start or lost on the way";
    // A 440 Hz tone peaks within every 2.3 ms: every stretch of 120 frames must reach its level.
    for (size_t at = first; at + 120 < last; at += 120)
        ASSERT_GT (std::abs (*std::max_element (heard.begin() + static_cast<long> (at),
                                                heard.begin() + static_cast<long> (at + 120),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); })),
                   level * 0.95f)
            << "a gap " << (at - first) / Engine::sampleRate << " s into the song";
}

TEST_F (SongPlayerTest, EveryFormatThePickerOffersIsAddedAndOthersAreRefusedWithTheirReason)
{
    // A one-second WAV is the source; every other format is made from it with ffmpeg, so all
    // entries should list about 1.0 s.
    const auto source = song ("source", 1.0, 0.25f);
    juce::Array<juce::File> files;
    for (const auto* name : { "Hymn.wav", "Anthem.aiff", "Prelude.flac", "Psalm.ogg", "Postlude.mp3", "Choir.m4a",
                              "Offertory.wma", "Voice Note.aac", "Video.mp4", "Message.opus" })
    {
        const auto file = folder / name;
        juce::String errors;
        if (file.hasFileExtension ("wav"))
            source.copyFileTo (file);
        else
            ASSERT_EQ (audiofiles::ffmpeg ({ "-i", source.getFullPathName(), file.getFullPathName() }, 120000, &errors),
                       0)
                << errors;
        files.add (file);
    }
    // Text saved with a sound extension, inserted at index 2, plus a file never created at the
    // end: these are the two refusals, reported in the order they were given.
    const auto notes = folder / "Notes.mp3";
    notes.replaceWithText ("these are words, not sound");
    files.insert (2, notes);
    files.add (folder / "Missing.wav");

    const auto refused = engine->addSongs (files);
    // Accepted titles are the file names without extension, in input order, with the refused
    // entries simply left out.
    EXPECT_EQ (titles(), juce::StringArray ({ "Hymn", "Anthem", "Prelude", "Psalm", "Postlude", "Choir", "Offertory",
                                              "Voice Note", "Video", "Message" }))
        << "every format the picker offers, in order";
    for (const auto& entry : engine->getSongs())
        EXPECT_NEAR (entry.seconds, 1.0, 0.1) << entry.title; // MP3 keeps its encoder padding
    ASSERT_EQ (refused.size(), 2u);
    EXPECT_EQ (refused[0].fileName, "Notes.mp3");
    EXPECT_EQ (refused[0].problem, "the file is damaged or is not a sound file.");
    EXPECT_EQ (refused[1].fileName, "Missing.wav");
    EXPECT_EQ (refused[1].problem, "the file is missing.");
}

TEST_F (SongPlayerTest, AHymnFromAPhonePlaysAtItsOwnPitchOnSongs)
{
    // AAC at 44100 Hz in an .m4a, as a phone saves it.
    constexpr double toneHz = 1000.0;
    // The tone is written at 44100 Hz and encoded to AAC. The looser bounds below (0.05 on the
    // meter, 0.03 on amplitude) leave room for the lossy codec.
    const auto wav = song ("Recorded", 3.0, 0.5f, 44100.0, toneHz);
    const auto m4a = folder / "Recorded.m4a";
    juce::String errors;
    ASSERT_EQ (
        audiofiles::ffmpeg ({ "-i", wav.getFullPathName(), "-b:a", "192k", m4a.getFullPathName() }, 120000, &errors), 0)
        << errors;
    // An empty refusal list means the m4a was accepted.
    ASSERT_TRUE (engine->addSongs ({ m4a }).empty());

    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return std::abs (songsMeter() - 0.5f) < 0.05f; }));
    EXPECT_NEAR (engine->songLength(), 3.0, 0.05);

    engine->dropKeptMix();
    std::vector<float> left, right (Engine::blockFrames), block (Engine::blockFrames);
    while (left.size() < 24000)
    {
        if (engine->readMix (block.data(), right.data(), Engine::blockFrames))
            left.insert (left.end(), block.begin(), block.end());
        else
            juce::Thread::sleep (5);
    }
    juce::AudioBuffer<float> heard (1, static_cast<int> (left.size()));
    heard.copyFrom (0, 0, left.data(), heard.getNumSamples());
    EXPECT_NEAR (audiofiles::amplitudeAt (heard, 0, 0, heard.getNumSamples(), toneHz), 0.5, 0.03);
    EXPECT_LT (audiofiles::amplitudeAt (heard, 0, 0, heard.getNumSamples(), toneHz * 48000 / 44100), 0.01)
        << "not at the file's own rate";
}

TEST_F (SongPlayerTest, ASongWhoseFileWasDeletedIsSkipped)
{
    addSongs ({ { 0.1f, shortSeconds }, { 0.2f, longSeconds }, { 0.3f, longSeconds } });
    // Song 1's file disappears after it was added, so it is still listed but cannot be opened when
    // its turn comes.
    juce::File (engine->getSongs()[1].path).deleteFile();

    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return engine->currentSong() == 2; })) << "song 1 is skipped at the end of song 0";
    EXPECT_TRUE (waitFor ([&] { return sounds (0.3f); }));

    // Asking for the unopenable song lands on song 2 at once, as the EXPECT right after shows,
    // without waiting for a message.
    engine->playSong (1);
    EXPECT_EQ (engine->currentSong(), 2) << "pressing play on it goes on to the next that opens";
    EXPECT_TRUE (waitFor ([&] { return sounds (0.3f); }));
    EXPECT_LT (engine->songPosition(), 5.0) << "from its start";
}

TEST_F (SongPlayerTest, AnUnplayableSongNeverRestartsTheSongBefore)
{
    addSongs ({ { 0.3f, longSeconds }, { 0.2f, longSeconds } });
    engine->setAutoNext (false);
    engine->playSong (0);
    ASSERT_TRUE (waitFor ([&] { return sounds (0.3f); }));
    juce::File (engine->getSongs()[1].path).deleteFile();

    // With auto-next off there is nothing to skip to: the player stops rather than keeping or
    // restarting song 0, and no song length remains.
    engine->playSong (1);
    EXPECT_EQ (engine->currentSong(), -1) << "with auto-next off the player stops";
    EXPECT_EQ (engine->songLength(), 0.0) << "nothing stays loaded";
    ASSERT_TRUE (waitFor ([&] { return silent(); }));
    settle();
    EXPECT_TRUE (silent());

    // With loop on and no song that opens, the player stops instead of searching for ever.
    engine->setAutoNext (true);
    engine->setLoop (true);
    // Both files are now gone. With loop on, a search for a song that opens would wrap around, yet
    // nextSong must end with no song current.
    juce::File (engine->getSongs()[0].path).deleteFile();
    engine->nextSong();
    EXPECT_EQ (engine->currentSong(), -1);
    EXPECT_TRUE (silent());
}
