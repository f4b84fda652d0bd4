// The loudness of TO LISTENERS as a loudness meter reads it: reference signals made with the
// ffmpeg command line, played into MICROPHONE of a stepped engine and measured after the whole
// mixer path (strip, master fader at 0 dB, safety limiter, which these levels do not reach).
#include "engine/EngineRig.h"
#include "engine/LoudnessMeter.h"
#include "support/AudioFiles.h"
#include "support/WaitUntil.h"

#include <cmath>

namespace
{
/** A stereo file made by ffmpeg from an expression of t (seconds), the same on both sides. */
juce::AudioBuffer<float> makeSignal (const TempFolder& folder, const juce::String& expression, double seconds)
{
    const auto file = folder / "signal.wav";
    juce::String errors;
    // Quoted, so that the commas of the expression do not split the filter graph.
    const auto source = "aevalsrc='" + expression + "|" + expression + "':s=48000:d=" + juce::String (seconds, 3);
    const int exitCode = audiofiles::ffmpeg (
        { "-f", "lavfi", "-i", source, "-c:a", "pcm_f32le", file.getFullPathName() }, 120000, &errors);
    EXPECT_EQ (exitCode, 0) << errors;
    return audiofiles::readAudio (file);
}

/** The gain of a level in dBFS, as ffmpeg's expression text. */
juce::String amplitude (double dbfs)
{
    return juce::String (std::pow (10.0, dbfs / 20.0), 9);
}

/** A 1 kHz sine whose level steps through (dBFS, seconds) stretches. */
juce::String steppedSine (const std::vector<std::pair<double, double>>& stretches, double& totalSeconds)
{
    juce::String gain = "0";
    totalSeconds = 0.0;
    for (auto it = stretches.rbegin(); it != stretches.rend(); ++it)
        totalSeconds += it->second;
    double end = totalSeconds;
    for (auto it = stretches.rbegin(); it != stretches.rend(); ++it)
    {
        end -= it->second;
        gain = "if(lt(t," + juce::String (end + it->second, 3) + ")," + amplitude (it->first) + "," + gain + ")";
    }
    return "(" + gain + ")*sin(2*PI*1000*t)";
}

/** A stepped engine that plays a buffer into MICROPHONE (silence after its end). */
class Player
{
public:
    explicit Player (juce::AudioBuffer<float> sound)
        : audio (std::move (sound))
    {
        rig.open (Engine::microphone, ManualRig::mic,
                  [this] (juce::int64 frame, float& l, float& r)
                  {
                      const bool inside = frame < audio.getNumSamples();
                      l = inside ? audio.getSample (0, static_cast<int> (frame)) : 0.0f;
                      r = inside ? audio.getSample (1, static_cast<int> (frame)) : 0.0f;
                  });
        rig.prime();
    }

    const LoudnessMeter& meter() const { return rig.engine->loudness(); }

    /** Makes blocks and waits until the meter has measured every one of them. */
    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            rig.step();
            if ((b + 1) % 100 == 0 || b + 1 == blocks)
                drain();
        }
    }

    void drain()
    {
        ASSERT_TRUE (waitUntil (
            [this] { return meter().blocksMeasured() + meter().blocksDropped() == rig.engine->blocksMade(); }, 30000));
        ASSERT_EQ (meter().blocksDropped(), 0);
    }

    int blocksOfSound() const { return audio.getNumSamples() / Engine::blockFrames + 1; }

    ManualRig rig;
    juce::AudioBuffer<float> audio;
};
} // namespace

TEST (Loudness, IntegratedLoudnessOfReferenceSignals)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> stretches; // (dBFS, seconds) of a 1 kHz sine
        double lufs;
    };
    const Case cases[] = {
        { "1 kHz at -23 dBFS", { { -23.0, 20.0 } }, -23.0 },
        { "1 kHz at -33 dBFS", { { -33.0, 20.0 } }, -33.0 },
        { "the relative gate leaves out the quiet ends", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
        { "the absolute gate leaves out near-silence",
          { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          -23.0 },
        { "steps within the gate are averaged", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 },
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        double seconds = 0.0;
        const auto expression = steppedSine (c.stretches, seconds);
        Player player (makeSignal (folder, expression, seconds));
        ASSERT_GT (player.audio.getNumSamples(), 0) << c.name;
        player.play (player.blocksOfSound() + 10);

        const auto reading = player.meter().overallReading();
        EXPECT_NEAR (reading.integratedLufs, c.lufs, 0.1) << c.name;
        EXPECT_EQ (player.rig.engine->takeLimiterReductionDb(), 0.0f) << c.name << ": the limiter stays out";
        std::printf ("[ figures  ] %s: integrated %.2f LUFS, true peak %.2f dBTP\n", c.name, reading.integratedLufs,
                     reading.truePeakDbtp);
        EXPECT_EQ (player.meter().broadcastReading().integratedLufs, LoudnessMeter::silentLufs)
            << "nothing is counted for a broadcast while not live";
    }
}

TEST (Loudness, MomentaryAndShortTermFollowTheirWindows)
{
    struct Case
    {
        const char* name;
        double loudSeconds, quietSeconds; // -20 dBFS, then -30 dBFS, repeated
        bool shortTerm;
    };
    // Each pattern repeats exactly once per window, so every window holds the same energy:
    // -23.0 LUFS from the end of the first window on.
    const Case cases[] = {
        { "momentary: 0.18 s loud, 0.22 s quiet", 0.18, 0.22, false },
        { "short-term: 1.34 s loud, 1.66 s quiet", 1.34, 1.66, true },
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        const double period = c.loudSeconds + c.quietSeconds;
        const auto expression = "if(lt(mod(t," + juce::String (period, 3) + ")," + juce::String (c.loudSeconds, 3) +
                                ")," + amplitude (-20.0) + "," + amplitude (-30.0) + ")*sin(2*PI*1000*t)";
        Player player (makeSignal (folder, expression, 20.0));
        ASSERT_GT (player.audio.getNumSamples(), 0) << c.name;

        player.play (static_cast<int> (period * 100.0) + 20); // one window and the inputs' delay
        double lowest = 0.0, highest = -200.0;
        for (int check = 0; check < 150; ++check)
        {
            player.play (7);
            const double lufs = c.shortTerm ? player.meter().shortTermLufs() : player.meter().momentaryLufs();
            lowest = std::min (lowest, lufs);
            highest = std::max (highest, lufs);
        }
        EXPECT_NEAR (lowest, -23.0, 0.1) << c.name;
        EXPECT_NEAR (highest, -23.0, 0.1) << c.name;
        std::printf ("[ figures  ] %s: %.2f to %.2f LUFS\n", c.name, lowest, highest);
    }
}

TEST (Loudness, TruePeakFindsThePeakBetweenSamples)
{
    // A 12 kHz sine at half scale whose samples fall off its crests (45 degrees in the file; the
    // input's resampler moves them a little): the samples read lower than the real peak of
    // -6.0 dBTP.
    TempFolder folder;
    Player player (makeSignal (folder, "0.5*sin(2*PI*12000*t+PI/4)", 5.0));
    ASSERT_GT (player.audio.getNumSamples(), 0);
    player.play (200);

    float samplePeak = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        player.rig.step();
        samplePeak = std::max ({ samplePeak, peakOf (player.rig.outLeft), peakOf (player.rig.outRight) });
    }
    player.drain();
    const auto reading = player.meter().overallReading();
    EXPECT_NEAR (reading.truePeakDbtp, -6.0, 0.2);
    EXPECT_GT (reading.truePeakDbtp, audio::gainToDb (samplePeak) + 0.3) << "the samples alone miss the peak";
    std::printf ("[ figures  ] true peak %.2f dBTP, sample peak %.2f dBFS\n", reading.truePeakDbtp,
                 audio::gainToDb (samplePeak));
}

TEST (Loudness, SilenceReadsAsTheFloor)
{
    ManualRig rig;
    rig.steps (100);
    ASSERT_TRUE (
        waitUntil ([&] { return rig.engine->loudness().blocksMeasured() == rig.engine->blocksMade(); }, 30000));
    EXPECT_EQ (rig.engine->loudness().momentaryLufs(), LoudnessMeter::silentLufs);
    EXPECT_EQ (rig.engine->loudness().shortTermLufs(), LoudnessMeter::silentLufs);
    EXPECT_EQ (rig.engine->loudness().overallReading().integratedLufs, LoudnessMeter::silentLufs);
    EXPECT_EQ (rig.engine->loudness().overallReading().truePeakDbtp, LoudnessMeter::silentLufs);
    EXPECT_EQ (rig.engine->loudness().hint(), "");
}
