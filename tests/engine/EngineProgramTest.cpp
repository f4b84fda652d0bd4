/*
 * Runs the built program as a child process through runBooth, giving it arguments, environment
 * variables, 60000 as runBooth's time limit, and optional strings that capture its output and
 * errors. The tests cover the device listing, the choice of audio system by option or environment,
 * the refusal of an unknown system, and --devtest. A --devtest run writes its lines to the --log
 * file and to the program's own log. Each run gets a TempFolder for its data directory, and
 * onlyLog finds the one .log file under data/logs.
 */
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The program as users and scripts start it, on the virtual devices.

namespace
{
juce::StringArray lines (const juce::File& file)
{
    juce::StringArray result;
    // Blank lines are dropped, so a final line break does not count as a line.
    result.addLines (file.loadFileAsString());
    result.removeEmptyStrings();
    return result;
}

juce::File onlyLog (const TempFolder& folder)
{
    const auto logs = (folder / "data").getChildFile ("logs").findChildFiles (juce::File::findFiles, false, "*.log");
    // Zero or several log files give an empty File, so a test that reads it gets empty text and
    // its contains checks fail.
    return logs.size() == 1 ? logs[0] : juce::File();
}
} // namespace

TEST (EngineProgram, ListDevicesPrintsInputsThenOutputs)
{
    juce::String out;
    ASSERT_EQ (runBooth ({ "--list-devices", "--audio-system", "virtual" }, {}, 60000, &out), 0);
    juce::StringArray printed;
    printed.addLines (out.trimEnd());
    ASSERT_GE (printed.size(), 4);
    EXPECT_EQ (printed[0], "inputs:");
    // The first input listed is the 48000 Hz tone device.
    EXPECT_EQ (printed[1], "Virtual Tone 48000 Hz");
    const int outputsAt = printed.indexOf ("outputs:");
    ASSERT_GT (outputsAt, 1);
    EXPECT_TRUE (printed.contains ("Virtual Left-Only Tone"));
    // The left-only tone is an input, so it is listed before "outputs:".
    EXPECT_LT (printed.indexOf ("Virtual Left-Only Tone"), outputsAt);
    EXPECT_GT (printed.indexOf ("Virtual Headphones 48000 Hz"), outputsAt);

    // The environment chooses the back end when the option does not.
    juce::String fromEnvironment;
    // LUMENHALL_AUDIO_SYSTEM gives exactly the same listing as the --audio-system option.
    ASSERT_EQ (runBooth ({ "--list-devices" }, { { "LUMENHALL_AUDIO_SYSTEM", "virtual" } }, 60000, &fromEnvironment),
               0);
    EXPECT_EQ (fromEnvironment, out);
}

TEST (EngineProgram, UnknownAudioSystemIsRefusedWithTheChoices)
{
    juce::String err;
    // Exits with a non-zero code and names the accepted systems in the error text.
    EXPECT_NE (runBooth ({ "--list-devices", "--audio-system", "pulse" }, {}, 60000, nullptr, &err), 0);
    EXPECT_TRUE (err.contains ("Unknown audio system \"pulse\". Use alsa, jack or virtual.")) << err;
}

TEST (EngineProgram, DevTestWritesOpenFiveStatusLinesAndDone)
{
    TempFolder folder;
    const auto out = folder / "devtest.txt";
    ASSERT_EQ (runBooth ({ "--devtest", "Virtual Tone 48000 Hz", "5", "--log", out.getFullPathName(), "--audio-system",
                           "virtual", "--data-dir", (folder / "data").getFullPathName() },
                         {}, 60000),
               0);

    const auto written = lines (out);
    // Seven lines: the open report, one STATUS line per count given (5 here), and "done".
    ASSERT_EQ (written.size(), 7) << written.joinIntoString ("\n");
    EXPECT_EQ (written[0],
               "open \"Virtual Tone 48000 Hz\" opened at 48000 Hz, buffer 480 samples, 32-bit, using 2 of 2 "
               "input channels (Left, Right), input latency 480 samples");
    for (int i = 1; i <= 5; ++i)
    {
        EXPECT_TRUE (written[i].startsWith ("STATUS mixer ")) << written[i];
        EXPECT_TRUE (written[i].contains ("| MIC in ")) << written[i];
    }
    EXPECT_TRUE (written[5].contains ("blocks/s (want 100), late>20ms 0")) << written[5];
    EXPECT_EQ (written[6], "done");
    // The file is written with CRLF line ends.
    EXPECT_TRUE (out.loadFileAsString().contains ("\r\n"));

    const auto log = onlyLog (folder).loadFileAsString();
    // Each line also goes to the program log, after "  devtest: ".
    for (const auto& line : written)
        EXPECT_TRUE (log.contains ("  devtest: " + line)) << line;
}

TEST (EngineProgram, DevTestOnAMissingDeviceFails)
{
    struct Case
    {
        const char* device;
        std::map<std::string, std::string> environment;
    };
    // A name nobody has, and a virtual device made to vanish through the environment.
    for (const auto& c :
         { Case{ "Nothing Here", {} },
           Case{ "Virtual Silence", { { "LUMENHALL_VIRTUAL_VANISHED", "Virtual Mono Tone|Virtual Silence" } } } })
    {
        TempFolder folder;
        const auto out = folder / "devtest.txt";
        EXPECT_EQ (runBooth ({ "--devtest", c.device, "5", "--log", out.getFullPathName(), "--audio-system", "virtual",
                               "--data-dir", (folder / "data").getFullPathName() },
                             c.environment, 60000),
                   1);
        // Exit code 1, and the file holds only the failure line, with no status lines and no
        // "done".
        EXPECT_EQ (lines (out), juce::StringArray ({ juce::String ("open FAILED Could not find ") + c.device + "." }));
    }

    juce::String listed;
    ASSERT_EQ (runBooth ({ "--list-devices", "--audio-system", "virtual" },
                         { { "LUMENHALL_VIRTUAL_VANISHED", "Virtual Mono Tone|Virtual Silence" } }, 60000, &listed),
               0);
    // Vanished devices are also left out of the listing, while the others stay.
    EXPECT_FALSE (listed.contains ("Virtual Silence"));
    EXPECT_FALSE (listed.contains ("Virtual Mono Tone"));
    EXPECT_TRUE (listed.contains ("Virtual Left-Only Tone"));
}

TEST (EngineProgram, DevTestStallsLongerThanThreeSecondsMakeTheWatchdogRestartTheDevice)
{
    TempFolder folder;
    const auto out = folder / "devtest.txt";
    // A 5 s stall stays above the 3 s limit for two of the watchdog's once-a-second looks.
    ASSERT_EQ (runBooth ({ "--devtest", "Virtual Tone 48000 Hz", "9", "--log", out.getFullPathName(), "--stall-every",
                           "6000", "--stall-for", "5000", "--audio-system", "virtual", "--data-dir",
                           (folder / "data").getFullPathName() },
                         {}, 60000),
               0);
    const auto log = onlyLog (folder).loadFileAsString();
    EXPECT_TRUE (log.contains ("MICROPHONE device Virtual Tone 48000 Hz stopped sending sound for ")) << log;
    EXPECT_TRUE (log.contains (" s. Restarting it.")) << log;
    // The reopen must be logged after the restart message, not just anywhere in the log.
    EXPECT_EQ (log.fromFirstOccurrenceOf ("Restarting it.", false, false)
                   .contains ("MICROPHONE source: \"Virtual Tone 48000 Hz\" opened at"),
               true)
        << log;
    // The run still finishes normally after the restart.
    EXPECT_EQ (lines (out).strings.getLast(), "done");
}
