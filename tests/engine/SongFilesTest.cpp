// Song files as the player opens them: the compressed formats phones and music shops use,
// made here by the real ffmpeg from a known tone and read back through the player's formats,
// and the files it must refuse (each with the reason the operator is told).
#include "engine/SongFiles.h"

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
constexpr double toneHz = 440.0;
constexpr float level = 0.5f;
constexpr double seconds = 1.0;

/** Everything a reader gives, from its first frame to its length. */
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> all (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&all, 0, all.getNumSamples(), 0, true, true);
    return all;
}

/** The first and last frame of a channel louder than a whisper; {-1, -1} when all is quiet. */
std::pair<int, int> soundSpan (const juce::AudioBuffer<float>& audio)
{
    int first = -1, last = -1;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > 0.05f)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return { first, last };
}

class SongFilesTest : public ::testing::Test
{
protected:
    SongFilesTest() { registerSongFormats (formats); }

    /** A second of a 440 Hz tone at half scale, stereo, 44100 Hz, turned into `name` by ffmpeg. */
    juce::File encoded (const juce::String& name, const juce::StringArray& options = {})
    {
        const auto source = folder / "source.wav";
        if (! source.existsAsFile())
            audiofiles::writeWav (
                source, audiofiles::sine (2, static_cast<int> (seconds * 44100), toneHz, level, 44100), 44100, 16);
        const auto file = folder / name;
        juce::StringArray arguments{ "-i", source.getFullPathName() };
        arguments.addArray (options);
        arguments.add (file.getFullPathName());
        juce::String errors;
        EXPECT_EQ (audiofiles::ffmpeg (arguments, 120000, &errors), 0) << errors;
        return file;
    }

    juce::String problemOf (const juce::File& file)
    {
        juce::String problem;
        const auto reader = openSongFile (formats, file, problem);
        EXPECT_EQ (reader == nullptr, problem.isNotEmpty()) << file.getFileName();
        return problem;
    }

    juce::AudioFormatManager formats;
    TempFolder folder;
};
} // namespace

TEST_F (SongFilesTest, CompressedSongsFromPhonesAndShopsDecodeAtTheirLevelAndLength)
{
    struct Case
    {
        const char* name;
        juce::StringArray options;
        double rate; // the file's own rate, which the player converts to the mixer's
    };
    const Case cases[] = {
        { "Phone hymn.m4a", {}, 44100 },         // AAC in MPEG-4, as phones and music shops save it
        { "Video sound.mp4", { "-vn" }, 44100 }, // the same in a video's container
        { "Raw stream.aac", {}, 44100 },         // AAC without a container (ADTS)
        { "Old CD rip.wma", {}, 44100 },         // Windows Media Audio
        { "Voice note.opus", {}, 48000 },        // Opus in Ogg, at its own 48000 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = encoded (c.name, c.options);
        juce::String problem;
        const auto reader = openSongFile (formats, file, problem);
        ASSERT_NE (reader, nullptr) << problem;
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->numChannels, 2u);
        // Encoders add a little at the ends (priming and padding); a raw AAC stream keeps them.
        EXPECT_NEAR (static_cast<double> (reader->lengthInSamples) / reader->sampleRate, seconds, 0.05);

        const auto audio = readAll (*reader);
        const auto [first, last] = soundSpan (audio);
        ASSERT_GE (first, 0) << "sound comes out";
        EXPECT_NEAR ((last - first) / c.rate, seconds, 0.03) << "the whole tone and no more";
        const int middle = first + static_cast<int> (0.25 * c.rate);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (audiofiles::amplitudeAt (audio, ch, middle, static_cast<int> (0.5 * c.rate), toneHz, c.rate),
                         level, 0.02)
                << "channel " << ch;

        // Reading again from the start, as the player does when the song is played again, gives
        // the same sound.
        juce::AudioBuffer<float> again (2, 4096);
        reader->read (&again, 0, again.getNumSamples(), first, true, true);
        for (int i = 0; i < again.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (1, i), audio.getSample (1, first + i)) << "frame " << i;
    }
}

TEST_F (SongFilesTest, EachRefusedFileHasItsReason)
{
    const auto notSound = "the file is damaged or is not a sound file.";

    const auto empty = folder / "Empty.wav";
    empty.create();
    const auto fake = folder / "Fake.mp3";
    fake.replaceWithText ("these are words, not sound");
    const auto notes = folder / "Notes.txt";
    notes.replaceWithText ("words");
    const auto fifo = folder / "Pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto directory = folder / "Album.mp3";
    directory.createDirectory();

    // An Ogg file of which only the first part arrived.
    const auto ogg = encoded ("Whole.ogg");
    const auto truncatedOgg = folder / "Truncated.ogg";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ogg.loadFileAsData (bytes));
    truncatedOgg.replaceWithData (bytes.getData(), 300);

    // A 4 KB WAV whose header promises 4 GB of 16-bit stereo at 48000 Hz (22370 s).
    const auto huge = folder / "Huge.wav";
    {
        juce::MemoryOutputStream out;
        const auto chunk = [&out] (const char* id, juce::uint32 size)
        {
            out.write (id, 4);
            out.writeInt (static_cast<int> (size));
        };
        chunk ("RIFF", 0xffffffffu);
        out.write ("WAVE", 4);
        chunk ("fmt ", 16);
        out.writeShort (1); // PCM
        out.writeShort (2);
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (16);
        chunk ("data", 0xffffffffu - 36);
        juce::Random random (7);
        while (out.getDataSize() < 4096)
            out.writeShort (static_cast<short> (random.nextInt (2000) - 1000));
        huge.replaceWithData (out.getData(), out.getDataSize());
    }

    const std::pair<juce::File, juce::String> cases[] = {
        { empty, "the file is empty." },
        { fake, notSound },
        { truncatedOgg, notSound },
        { huge, "the file is cut short and holds almost no sound." },
        { fifo, "it is not an ordinary file." },
        { directory, "it is not an ordinary file." },
        { notes, "the file type is not supported." },
        { folder / "Gone.wav", "the file is missing." },
    };
    for (const auto& [file, problem] : cases)
        EXPECT_EQ (problemOf (file), problem) << file.getFileName();
}

TEST_F (SongFilesTest, AWavCutShortKeepsTheLengthItHolds)
{
    // Ten seconds promised, two seconds there: a recording that stopped when its program did.
    const auto file = folder / "Cut.wav";
    ASSERT_TRUE (audiofiles::writeWav (file, audiofiles::sine (2, 480000, toneHz, level), 48000, 16));
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (44 + 2 * 48000 * 4);
        ASSERT_TRUE (out.truncate().wasOk());
    }

    auto check = checkSongFile (formats, file);
    ASSERT_TRUE (check.problem.isEmpty()) << check.problem;
    EXPECT_NEAR (check.song.seconds, 2.0, 0.01);
    EXPECT_EQ (check.song.title, "Cut");
}

TEST_F (SongFilesTest, AWavOfCompressedSoundAsSomeRecordersMakeIsDecoded)
{
    // IMA ADPCM in a WAV, which JUCE's WAV reader does not take.
    const auto file = encoded ("Recorder.wav", { "-c:a", "adpcm_ima_wav" });
    juce::String problem;
    const auto reader = openSongFile (formats, file, problem);
    ASSERT_NE (reader, nullptr) << problem;
    const auto audio = readAll (*reader);
    EXPECT_NEAR (audiofiles::amplitudeAt (audio, 0, 4410, 22050, toneHz, 44100), level, 0.02);
}
