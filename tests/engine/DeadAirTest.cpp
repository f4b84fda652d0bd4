// Dead air on a stepped engine that is live against the local listening service: silence on
// TO LISTENERS for the set time raises the alarm, the operator hears a beep in the headphones
// (and listeners and the recording do not), and sound ends it.
#include "base/Folders.h"
#include "engine/DeadAirBeep.h"
#include "engine/EngineRig.h"
#include "engine/LoudnessMeter.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"

namespace
{
class DeadAir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        setBacklogFolder (folder / "waiting");
        rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.0f, 0.0f));
        ASSERT_EQ (rig.engine->setHeadphones (ManualRig::phones), "");
        rig.prime();
        stepAndListen (20);
    }

    const LoudnessMeter& meter() const { return rig.engine->loudness(); }

    /** Makes blocks, reads the headphones as a device would play them, and lets the meter
        measure every block. Returns the largest sample TO LISTENERS carried. */
    float stepAndListen (int blocks)
    {
        float mixPeak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            rig.step();
            mixPeak = std::max ({ mixPeak, peakOf (rig.outLeft), peakOf (rig.outRight) });
            std::vector<float> left, right;
            rig.pullPhones (Engine::blockFrames, left, right);
            phonesLeft.insert (phonesLeft.end(), left.begin(), left.end());
            if ((b + 1) % 100 == 0 || b + 1 == blocks)
            {
                EXPECT_TRUE (
                    waitUntil ([this] { return meter().blocksMeasured() == rig.engine->blocksMade(); }, 30000));
            }
        }
        return mixPeak;
    }

    LogCapture log;
    ListeningService service;
    TempFolder folder;
    ManualRig rig{ [this] (Engine::Options& options)
                   {
                       options.serviceOrigin = service.baseUrl();
                       options.musicFolder = folder.get();
                   } };
    std::vector<float> phonesLeft;
};
} // namespace

TEST_F (DeadAir, SilenceRaisesTheAlarmBeepsInTheHeadphonesOnlyAndSoundEndsIt)
{
    ASSERT_EQ (rig.engine->startRecording(), "");
    ASSERT_EQ (rig.engine->goLive ("DEMO2024", "demo", "Evening"), "");
    phonesLeft.clear();

    EXPECT_EQ (stepAndListen (1400), 0.0f);
    EXPECT_FALSE (meter().deadAir()) << "14 s of silence is not yet dead air";
    EXPECT_EQ (meter().deadAirSinceMs(), 0);
    EXPECT_EQ (log.count ("Dead air"), 0);

    EXPECT_EQ (stepAndListen (100), 0.0f);
    ASSERT_TRUE (meter().deadAir()) << "15 s is";
    const auto sinceMs = juce::Time::currentTimeMillis() - meter().deadAirSinceMs();
    EXPECT_GE (sinceMs, 15000);
    EXPECT_LT (sinceMs, 60000);
    EXPECT_EQ (log.count ("Dead air: TO LISTENERS has been silent for 15 s"), 1);
    EXPECT_EQ (peakOf (phonesLeft), 0.0f) << "no beep before the alarm";

    const size_t alarmAt = phonesLeft.size();
    EXPECT_EQ (stepAndListen (150), 0.0f) << "listeners never hear the beep";
    const juce::AudioBuffer<float> heard (std::vector<float*>{ phonesLeft.data() }.data(), 1,
                                          static_cast<int> (phonesLeft.size()));
    const int alarmFrames = static_cast<int> (phonesLeft.size() - alarmAt);
    // One beep in these 1.5 s: the 880 Hz part of the window is the beep's level times the
    // share of the window it fills (its fades count half).
    const double share = (DeadAirBeep::beepFrames - DeadAirBeep::fadeFrames) / static_cast<double> (alarmFrames);
    EXPECT_NEAR (audiofiles::amplitudeAt (heard, 0, static_cast<int> (alarmAt), alarmFrames, DeadAirBeep::hz),
                 DeadAirBeep::level * share, DeadAirBeep::level * share * 0.1)
        << "the headphones beep";
    EXPECT_EQ (stepAndListen (150), 0.0f) << "listeners never hear the beep";
    EXPECT_TRUE (meter().deadAir());

    rig.setSignal (0, ManualRig::sine (0.1f, 440.0));
    stepAndListen (100);
    EXPECT_FALSE (meter().deadAir()) << "sound ends it";
    EXPECT_EQ (meter().deadAirSinceMs(), 0);
    EXPECT_EQ (log.count ("Dead air: listeners heard silence for 18 s"), 1);
    const size_t soundAt = phonesLeft.size();
    stepAndListen (300);
    const juce::AudioBuffer<float> after (std::vector<float*>{ phonesLeft.data() }.data(), 1,
                                          static_cast<int> (phonesLeft.size()));
    EXPECT_LT (audiofiles::amplitudeAt (after, 0, static_cast<int> (soundAt),
                                        static_cast<int> (phonesLeft.size() - soundAt), DeadAirBeep::hz),
               0.001)
        << "the beep stops with the alarm";

    rig.engine->endBroadcast();
    rig.engine->stopRecording();
    const auto recorded = audiofiles::readAudio (juce::File (rig.engine->recordingPath()));
    ASSERT_GT (recorded.getNumSamples(), 48000 * 19);
    // The recording is silent until the sound came back after 18 s: a beep would have shown
    // from 15 s on.
    int firstSound = 0;
    while (firstSound < recorded.getNumSamples() && recorded.getSample (0, firstSound) == 0.0f)
        ++firstSound;
    EXPECT_GT (firstSound, 48000 * 17) << "the recording holds the silence, no beep";
    EXPECT_NEAR (audiofiles::amplitudeAt (recorded, 0, firstSound, 48000, 440.0), 0.1, 0.01) << "and then the sound";
}

TEST_F (DeadAir, TheSettingChangesTheTimeAndZeroTurnsItOff)
{
    rig.engine->loadSettings (juce::JSON::parse (R"({"deadAirSeconds": 5})"));
    EXPECT_EQ (static_cast<int> (rig.engine->saveSettings()["deadAirSeconds"]), 5);
    ASSERT_EQ (rig.engine->goLive ("DEMO2024", "demo", "Evening"), "");
    stepAndListen (500);
    EXPECT_TRUE (meter().deadAir());
    EXPECT_EQ (log.count ("Dead air: TO LISTENERS has been silent for 5 s"), 1);

    rig.engine->loadSettings (juce::JSON::parse (R"({"deadAirSeconds": 0})"));
    stepAndListen (10);
    EXPECT_FALSE (meter().deadAir()) << "turned off, it ends";
    stepAndListen (2000);
    EXPECT_FALSE (meter().deadAir());
    EXPECT_EQ (log.count ("Dead air: TO LISTENERS has been silent"), 1);
    EXPECT_EQ (static_cast<int> (rig.engine->saveSettings()["deadAirSeconds"]), 0);
}

TEST_F (DeadAir, NothingWhileNotLive)
{
    stepAndListen (2000);
    EXPECT_FALSE (meter().deadAir());
    EXPECT_EQ (log.count ("Dead air"), 0);
}

TEST_F (DeadAir, TheBroadcastIsMeasuredFromGoingLive)
{
    rig.setSignal (0, ManualRig::sine (0.5f, 1000.0));
    stepAndListen (500);
    const auto before = meter().overallReading();
    EXPECT_EQ (meter().broadcastReading().integratedLufs, LoudnessMeter::silentLufs);

    rig.setSignal (0, ManualRig::sine (0.05f, 1000.0)); // 20 dB quieter
    stepAndListen (20);                                 // through the input's delay
    ASSERT_EQ (rig.engine->goLive ("DEMO2024", "demo", "Evening"), "");
    stepAndListen (500);
    const auto live = meter().broadcastReading();
    const auto overall = meter().overallReading();
    EXPECT_NEAR (live.integratedLufs, before.integratedLufs - 20.0, 0.2) << "only the broadcast's own sound";
    // A fresh meter starts in the middle of a wave, which its peak filter reads as a small step.
    EXPECT_GT (live.truePeakDbtp, before.truePeakDbtp - 20.1);
    EXPECT_LT (live.truePeakDbtp, before.truePeakDbtp - 19.0) << "the loud part before going live is not in it";
    EXPECT_GT (overall.integratedLufs, live.integratedLufs + 10.0) << "the whole run still holds the loud part";
    EXPECT_NEAR (overall.truePeakDbtp, before.truePeakDbtp, 0.05);
    std::printf ("[ figures  ] before going live %.2f LUFS, %.2f dBTP; the broadcast %.2f LUFS, %.2f dBTP\n",
                 before.integratedLufs, before.truePeakDbtp, live.integratedLufs, live.truePeakDbtp);
}

TEST_F (DeadAir, ListenersHearSilenceNotTheBeep)
{
    ASSERT_EQ (rig.engine->goLive ("DEMO2024", "demo", "Evening"), "");
    const auto broadcastId = rig.engine->uploader().sessionId();
    // 25 s of silence: the headphones beep from 15 s on, through the fourth segment (18 to 24 s).
    EXPECT_EQ (stepAndListen (2500), 0.0f);
    ASSERT_TRUE (meter().deadAir());
    const juce::AudioBuffer<float> heard (std::vector<float*>{ phonesLeft.data() }.data(), 1,
                                          static_cast<int> (phonesLeft.size()));
    ASSERT_GT (audiofiles::amplitudeAt (heard, 0, static_cast<int> (phonesLeft.size()) - 48000 * 8, 48000 * 8,
                                        DeadAirBeep::hz),
               0.001)
        << "the operator hears the beep";

    // The listening service decodes what was broadcast, as listeners get it.
    juce::var report;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            report = service.admin ("GET", "/proof?slug=demo&id=" + broadcastId);
            return report["segments"].size() >= 4;
        },
        60000));
    for (const auto& segment : *report["segments"].getArray())
    {
        EXPECT_TRUE (static_cast<bool> (segment["silent"])) << "segment " << (int) segment["seq"];
        EXPECT_EQ (static_cast<double> (segment["lufs"]), -100.0) << "segment " << (int) segment["seq"];
    }
    rig.engine->endBroadcast();
}
