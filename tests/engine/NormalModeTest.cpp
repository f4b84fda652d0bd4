// The normal-mode engine options, end to end: the program's STATUS lines show what
// "--test-input", "--mic-input", "--faders" and "--eq" did to the mix.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <regex>

namespace
{
juce::File toneWav (const juce::File& file, double hz, float level)
{
    constexpr double rate = 44100.0;
    const int frames = static_cast<int> (rate); // one second, looped by the engine
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i,
                          level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

/** The "peak" or "avg" figure of a strip section ("silent" gives -100). */
double figure (const juce::String& line, const char* label, const char* which)
{
    const std::regex pattern (std::string (R"(\| )") + label + R"( peak (\S+) avg (\S+) dBFS)");
    std::smatch match;
    const auto text = line.toStdString();
    if (! std::regex_search (text, match, pattern))
        return 1000.0;
    const auto value = match[std::string (which) == "peak" ? 1 : 2].str();
    return value == "silent" ? -100.0 : std::stod (value);
}
} // namespace

TEST (NormalMode, TestInputsFadersAndEqShapeTheMix)
{
    TempFolder folder;
    const auto board = toneWav (folder / "board.wav", 1000.0, 0.5f); // -6.0 dBFS peaks
    const auto mic = toneWav (folder / "hum.wav", 50.0, 0.5f);
    const auto data = folder / "data";
    const std::map<std::string, std::string> environment{
        { "XDG_CONFIG_HOME", (folder / "config").getFullPathName().toStdString() },
        { "XDG_STATE_HOME", (folder / "state").getFullPathName().toStdString() },
        { "XDG_DATA_HOME", (folder / "share").getFullPathName().toStdString() },
        { "LUMENHALL_AUDIO_SYSTEM", "virtual" }
    };

    auto program = ChildProgram::booth ({ "--data-dir", data.getFullPathName(), "--test-input", board.getFullPathName(),
                                          "--mic-input", mic.getFullPathName(), "--eq", "mic:lowcut=300", "--faders",
                                          "0,-6,0,-100" },
                                        environment);
    ASSERT_TRUE (program->started());

    // STATUS lines come every 10 s; the second one's meter window lies wholly after start-up,
    // when every option has taken effect.
    juce::String status;
    for (int waited = 0; waited < 40000 && status.isEmpty(); waited += 200)
    {
        juce::Thread::sleep (200);
        for (const auto& log : data.getChildFile ("logs").findChildFiles (juce::File::findFiles, false, "*.log"))
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            int seen = 0;
            for (const auto& line : lines)
                if (line.contains ("STATUS mixer ") && ++seen == 2)
                    status = line;
        }
    }
    program->sendSignal (SIGTERM);
    EXPECT_EQ (program->waitForExit (20000), std::optional<int> (0));
    ASSERT_TRUE (status.isNotEmpty()) << program->standardError();

    // SOUND BOARD plays its file 6 dB down; the hum on MICROPHONE is mostly cut away by the low
    // cut; TO LISTENERS, at -100 dB, is silent.
    EXPECT_NEAR (figure (status, "BOARD", "peak"), -12.0, 0.15) << status;
    EXPECT_NEAR (figure (status, "BOARD", "avg"), -15.1, 0.15) << status; // a sine's RMS is 3 dB below its peak
    EXPECT_LT (figure (status, "MIC", "avg"), -25.0) << status;
    EXPECT_GT (figure (status, "MIC", "avg"), -99.0) << status;
    EXPECT_EQ (figure (status, "OUT", "peak"), -100.0) << status;
}
