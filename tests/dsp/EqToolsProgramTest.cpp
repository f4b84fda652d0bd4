// The EQ tools as users start them: the real program in its own process, no window, no booth log.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
// Each test gets a fresh fixture with its own TempFolder. run() starts the program in a separate
// process, keeps its standard error in lastError and checks afterwards that no state folder
// appeared.
class EqTools : public ::testing::Test
{
protected:
    /** Keeps anything the program might write by mistake inside the test's folder. */
    std::map<std::string, std::string> environment() const
    {
        return { { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() } };
    }

    // Returns the program's exit code. The default timeout of 120 s leaves room for the full
    // measurement report; the error cases pass 30 s.
    int run (const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::String out, err;
        // The standard output is collected into out but never examined; only the exit code and the
        // standard error are used.
        const int code = runBooth (arguments, environment(), timeoutMs, &out, &err);
        // This check runs after every call. A tool that creates the state folder fails the test
        // even when its exit code is right.
        EXPECT_FALSE ((home / "state").exists()) << "the EQ tools write no booth log";
        // Holds the standard error of the latest run only. Tests stream it after a failed ASSERT
        // to show why the program stopped.
        lastError = err;
        return code;
    }

    /** A 16-bit WAV file of a 440 Hz tone, a different one in each channel of a stereo file. */
    juce::File makeWav (const juce::String& name, double sampleRate, int channels, int frames) const
    {
        const auto file = home / name;
        juce::AudioBuffer<float> audio (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (
                    ch, i,
                    (float) (0.5 / (ch + 1) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate)));

        juce::WavAudioFormat wav;
        // Writes 16-bit samples with no metadata. The writer is destroyed as the function returns,
        // so the file is finished before the caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, 16, {}, 0));
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    TempFolder home;
    juce::String lastError;
};

/** The lines of a text file, each still ending in its carriage return. */
juce::StringArray linesOf (const juce::File& file)
{
    // Only the final character is dropped before splitting on "\n", so each line keeps its "\r".
    // This lets tests check for CR LF line ends, as in "20.0 0.000\r".
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\n"));
    juce::StringArray lines;
    lines.addTokens (text.dropLastCharacters (1), "\n", "");
    return lines;
}
} // namespace

TEST_F (EqTools, TestReportPassesOnTheRealCode)
{
    // The "reports" folder does not exist before the run, and the name contains a space.
    const auto report = home / "reports/eq report.txt";
    const auto log = home / "tools.log";
    ASSERT_EQ (run ({ "--eq-test", report.getFullPathName(), "--log", log.getFullPathName() }), 0) << lastError;

    const auto text = report.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("LUMENHALL SOUND BOOTH - EQ MEASUREMENT\r\nMade "));
    EXPECT_TRUE (text.endsWith ("\r\n\r\nRESULT: PASS\r\n"));
    // Removing every CR LF pair and finding no '\n' left shows that no line ends in a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_FALSE (text.contains ("FAIL")) << text;

    // One summary row per knob setting and per further item.
    const auto summary = text.fromLastOccurrenceOf ("SUMMARY\r\n", false, false);
    int rows = 0;
    for (const auto& line : juce::StringArray::fromLines (summary))
        rows += line.endsWith ("PASS") ? 1 : 0;
    EXPECT_EQ (rows, 16 + 5 + 1) << summary; // 16 knob settings, 5 further items, the result line

    // A log holding only CR LF means the tool wrote one empty line and nothing else.
    EXPECT_EQ (log.loadFileAsString(), "\r\n") << "the report tool has no message of its own";
}

TEST_F (EqTools, CurveAtTheTestFrequenciesAndAtGivenOnes)
{
    const auto flat = home / "flat.txt";
    // With the low cut off and every knob at its default, the curve is flat. It gives 31 lines
    // from 20 Hz (index 0) through 1000 Hz (index 17) to 20000 Hz (index 30), each as "frequency
    // gain".
    ASSERT_EQ (run ({ "--eq-curve", "lowcut=off", flat.getFullPathName() }), 0) << lastError;
    const auto lines = linesOf (flat);
    ASSERT_EQ (lines.size(), 31);
    EXPECT_EQ (lines[0], "20.0 0.000\r");
    EXPECT_EQ (lines[17], "1000.0 0.000\r");
    EXPECT_EQ (lines[30], "20000.0 0.000\r");

    const auto shelf = home / "sub/shelf.txt";
    // The list " 160, 20,,31.5" has a leading space and an empty item. Three lines come back in
    // the order given, so blanks and empty items are skipped. The "sub" folder is created by the
    // program.
    ASSERT_EQ (run ({ "--eq-curve", "low=+15", shelf.getFullPathName(), " 160, 20,,31.5" }), 0) << lastError;
    const auto shelfLines = linesOf (shelf);
    ASSERT_EQ (shelfLines.size(), 3);
    // The gain is 10^0.75 ≈ 5.62 linear, which is +15 dB (20 × 0.75), matching "low=+15" at 160 Hz
    // and 48 kHz.
    const auto textbook =
        juce::dsp::IIR::Coefficients<double>::makeLowShelf (48000.0, 160.0, 0.707, std::pow (10.0, 0.75));
    const double hz[] = { 160.0, 20.0, 31.5 };
    for (int i = 0; i < 3; ++i)
    {
        const auto line = shelfLines[i];
        // The frequency is printed with one decimal, so 160 becomes "160.0".
        EXPECT_EQ (line.upToFirstOccurrenceOf (" ", false, false), juce::String (hz[i], 1));
        // In "160.0 7.500\r", the text after the second dot is "500\r": three decimals plus the
        // carriage return, length 4.
        EXPECT_TRUE (
            line.endsWith ("\r") &&
            line.fromFirstOccurrenceOf (".", false, false).fromFirstOccurrenceOf (".", false, false).length() == 4)
            << line;
        // A tolerance of 0.0006 dB covers the up to 0.0005 dB lost by printing three decimals.
        EXPECT_NEAR (line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue(),
                     juce::Decibels::gainToDecibels (textbook->getMagnitudeForFrequency (hz[i], 48000.0)), 0.0006)
            << line;
    }
    EXPECT_TRUE (shelfLines[0].startsWith ("160.0 7.5")) << "a shelf gives half its gain at its frequency";
}

TEST_F (EqTools, CurveRefusesAnUnknownKnob)
{
    const auto file = home / "curve.txt";
    // The whole text is refused with exit code 2, although "low=2" alone is valid. The curve file
    // receives an error line in place of a curve.
    EXPECT_EQ (run ({ "--eq-curve", "low=2,bass=3", file.getFullPathName() }), 2);
    EXPECT_EQ (file.loadFileAsString(), "ERROR Did not understand \"bass=3\"\r\n");
}

TEST_F (EqTools, RenderRefusesWhatItCannotUse)
{
    const auto log = home / "render.log";
    const auto out = home / "out.wav";
    const auto cd44 = makeWav ("cd.wav", 44100.0, 2, 4410);
    const auto good = makeWav ("good.wav", 48000.0, 1, 4800);
    const auto missing = home / "missing.wav";

    EXPECT_EQ (
        run ({ "--log", log.getFullPathName(), "--eq-render", cd44.getFullPathName(), out.getFullPathName(), "low=3" }),
        2);
    EXPECT_EQ (run ({ "--log", log.getFullPathName(), "--eq-render", missing.getFullPathName(), out.getFullPathName(),
                      "low=3" }),
               2);
    EXPECT_EQ (run ({ "--log", log.getFullPathName(), "--eq-render", good.getFullPathName(), out.getFullPathName(),
                      "treble=3" }),
               2);
    EXPECT_EQ (log.loadFileAsString(), "The sound file must be 48000 Hz (it is 44100).\r\n"
                                       "Could not read " +
                                           missing.getFullPathName() +
                                           "\r\n"
                                           "Did not understand \"treble=3\"\r\n");
    EXPECT_FALSE (out.exists());
}

TEST_F (EqTools, RenderMakesAStereoFloatFileOfTheSameLength)
{
    // 48123 frames, a length that is not a whole number of seconds, so an exact frame count in the
    // output is a real check.
    constexpr int frames = 48000 + 123;
    const auto in = makeWav ("voice mono.wav", 48000.0, 1, frames);
    const auto out = home / "voice eq.wav";
    const auto log = home / "render.log";
    ASSERT_EQ (run ({ "--log", log.getFullPathName(), "--eq-render", in.getFullPathName(), out.getFullPathName(),
                      "lomid=+6,lomid.f=440,lowcut" }),
               0)
        << lastError;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // This returns nullptr when no registered format can read the file, which the next ASSERT
    // catches.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, frames);

    juce::AudioBuffer<float> audio (2, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    // The mono input is copied unchanged into both channels of the output, so every frame has
    // equal left and right samples.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << "frame " << i;
    // The 440 Hz tone went in at -6.02 dBFS and was raised by the bell on it.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (audio.getMagnitude (0, 24000, 24000)), -6.02 + 6.0, 0.1);

    // The peak out in the log, rounded to two decimals, must equal the peak measured in the
    // written file.
    EXPECT_EQ (log.loadFileAsString(),
               "EQ in, LOW 0.0 dB at 160 Hz, LO MID +6.0 dB at 440 Hz (width 1.00), HI MID 0.0 dB at 2500 Hz "
               "(width 1.00), HIGH 0.0 dB at 7000 Hz, LOW CUT 80 Hz | peak in -6.02 dBFS, peak out " +
                   juce::String (juce::Decibels::gainToDecibels (audio.getMagnitude (0, 0, frames)), 2) + " dBFS\r\n");
}

TEST_F (EqTools, ArgumentsItCannotUseGetAPlainErrorAndExitCode2)
{
    const auto good = makeWav ("good.wav", 48000.0, 2, 4800);

    // A WAV file whose header promises four gigabytes of sound; the file holds a tenth of a second.
    const auto huge = home / "huge.wav";
    {
        // A hand-built header claiming a RIFF size of 0xfffffff0 and a data size of 0xffffff00.
        // Only 4800 × 4 bytes follow: 4800 frames of two 16-bit channels, which is 0.1 s at 48
        // kHz.
        juce::MemoryOutputStream wav;
        // JUCE's writeInt writes little-endian, as WAV requires. The cast keeps the 32-bit pattern
        // of sizes above INT_MAX.
        const auto chunk = [&wav] (const char* name, juce::uint32 size)
        {
            wav.write (name, 4);
            wav.writeInt ((int) size);
        };
        chunk ("RIFF", 0xfffffff0u);
        wav.write ("WAVE", 4);
        chunk ("fmt ", 16);
        wav.writeShort (1); // PCM
        wav.writeShort (2);
        wav.writeInt (48000);
        wav.writeInt (48000 * 4);
        // Block align is 4 bytes per frame (2 channels × 2 bytes), and the byte rate above is
        // 48000 × 4.
        wav.writeShort (4);
        wav.writeShort (16);
        chunk ("data", 0xffffff00u);
        for (int i = 0; i < 4800 * 4; ++i)
            wav.writeByte ((char) (i % 7));
        ASSERT_TRUE (huge.replaceWithData (wav.getData(), wav.getDataSize()));
    }
    const auto folder = home / "a folder";
    const auto curve = home / "curve.txt";
    const auto out = home / "out.wav";

    const struct
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;  ///< what the log, the standard error (and a curve file) say
        // The default juce::File() means there is no folder to check.
        juce::File untouched; ///< a folder that must still be there afterwards, or no file at all
    } cases[] = {
        { "an option where the frequencies go",
          { "--eq-curve", "low=3", curve.getFullPathName(), "--log", "LOG" },
          "\"--log\" stands where the frequencies go.",
          {} },
        { "an empty argument",
          { "--eq-render", good.getFullPathName(), "", "low=3", "--log", "LOG" },
          "The file to write (OUT) is missing (the value given is empty).",
          {} },
        { "an empty EQ text",
          { "--eq-curve", "", curve.getFullPathName(), "--log", "LOG" },
          "The EQ text (EQTEXT) is missing (the value given is empty).",
          {} },
        { "a frequency of nan",
          { "--eq-curve", "low=3", curve.getFullPathName(), "100,nan", "--log", "LOG" },
          "\"nan\" is not a frequency.",
          {} },
        { "a frequency of inf",
          { "--eq-curve", "low=3", curve.getFullPathName(), "inf", "--log", "LOG" },
          "\"inf\" is not a frequency.",
          {} },
        { "a frequency of 1e308",
          { "--eq-curve", "low=3", curve.getFullPathName(), "1e308", "--log", "LOG" },
          "\"1e308\" is not a frequency.",
          {} },
        { "a frequency above half the sample rate",
          { "--eq-curve", "low=3", curve.getFullPathName(), "30000", "--log", "LOG" },
          "\"30000\" is not a frequency.",
          {} },
        { "a frequency of 0",
          { "--eq-curve", "low=3", curve.getFullPathName(), "0", "--log", "LOG" },
          "\"0\" is not a frequency.",
          {} },
        { "a header that claims gigabytes",
          { "--eq-render", huge.getFullPathName(), out.getFullPathName(), "low=3", "--log", "LOG" },
          "the file is damaged (its header promises more sound than the file holds).",
          {} },
        { "a rendered file over a folder",
          { "--eq-render", good.getFullPathName(), folder.getFullPathName(), "low=3", "--log", "LOG" },
          "a folder is a folder. Give the name of a file to write.",
          folder },
        { "a curve over a folder",
          { "--log", "LOG", "--eq-curve", "low=3", folder.getFullPathName() },
          "a folder is a folder. Give the name of a file to write.",
          folder },
        { "a report over a folder",
          { "--eq-test", folder.getFullPathName(), "--log", "LOG" },
          "a folder is a folder. Give the name of a file to write.",
          folder },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto log = home / "tool.log";
        auto arguments = c.arguments;
        arguments.set (arguments.indexOf ("LOG"), log.getFullPathName());

        const auto started = juce::Time::getMillisecondCounter();
        // Each case is allowed 30 s but must finish within 20 s. The damaged header, for example,
        // must be refused without reading four gigabytes.
        EXPECT_EQ (run (arguments, 30000), 2) << c.name;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u) << c.name;

        EXPECT_TRUE (log.loadFileAsString().contains (c.message)) << c.name << ": " << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().endsWith ("\r\n")) << c.name;
        EXPECT_TRUE (lastError.contains (c.message)) << c.name << ": " << lastError;
        EXPECT_FALSE (out.exists()) << c.name;
        // If a curve file was written at all, it must hold an error rather than a curve.
        if (curve.exists())
        {
            EXPECT_TRUE (curve.loadFileAsString().startsWith ("ERROR ")) << c.name;
        }
        if (c.untouched != juce::File())
        {
            EXPECT_TRUE (c.untouched.isDirectory()) << c.name << ": the folder is still there";
        }

        // Clearing the log and the curve file keeps one case's output from satisfying the next
        // case's checks.
        log.deleteFile();
        curve.deleteFile();
        folder.deleteRecursively();
    }
}

TEST_F (EqTools, RenderCanWriteOverItsOwnInput)
{
    // 96007 frames, with the same path given as input and output.
    const auto file = makeWav ("in place.wav", 48000.0, 1, 48000 * 2 + 7);
    ASSERT_EQ (run ({ "--eq-render", file.getFullPathName(), file.getFullPathName(), "low=-6" }), 0) << lastError;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 48000 * 2 + 7);
    juce::AudioBuffer<float> audio (2, 48000);
    // Reads one second starting at frame 48000. The 0.3 threshold sits below the input's 0.5 peak
    // and far above the silence that an output overwriting its own unread input would leave.
    reader->read (&audio, 0, 48000, 48000, true, true);
    EXPECT_GT (audio.getMagnitude (0, 0, 48000), 0.3f)
        << "the sound itself, not the silence of a file read as it was written";
}
