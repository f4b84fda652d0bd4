// What listeners hear, proved from their side: the main screen over a real engine broadcasting
// a tone to our local listening service, which decodes every segment with FFmpeg. The tone reads
// back at the loudness the booth measured; an encoder fed silence (the engine's test seam) while
// the booth's meters show sound raises the dead-air alarm from the service's side, and sound
// ends it. The broadcast's loudness goes to the service with the stop call.
#include "base/Folders.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/LoudnessMeter.h"
#include "support/ListeningService.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "ui/Booth.h"
#include "ui/BoothStatus.h"

#include <gtest/gtest.h>

namespace
{
class ListenerProof : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        ASSERT_EQ (chooseAudioSystem ("virtual"), "");
        setBacklogFolder (folder / "waiting");
        // MICROPHONE hears the virtual tone: 440 Hz at -12 dBFS.
        ASSERT_TRUE (settings.replaceWithText (
            R"({"code": "DEMO2024", "streamName": "Proof", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
               {}, {}, {}]}})"));
        Engine::Options options;
        options.serviceOrigin = service.baseUrl();
        options.musicFolder = folder / "music";
        engine = std::make_unique<Engine> (options);
    }

    void TearDown() override
    {
        booth.reset();
        engine.reset();
    }

    SegmentUploader::Heard heard() const { return engine->uploader().heard(); }

    LogCapture log;
    ListeningService service;
    TempFolder folder;
    juce::File settings = folder / "settings.json";
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Booth> booth;
};
} // namespace

TEST_F (ListenerProof, AToneReadsBackAtItsLoudnessAndSilenceInTheEncoderRaisesTheAlarm)
{
    booth = std::make_unique<Booth> (*engine, settings);
    ASSERT_TRUE (waitUntil ([this] { return booth->session().church().name == "Demo Church"; }, 20000));
    booth->broadcastCard().goLive.triggerClick();
    ASSERT_TRUE (waitUntil ([this] { return engine->isLive(); }, 30000));

    // The service's finding of the second segment (the first starts with the encoder's priming).
    ASSERT_TRUE (waitUntil ([this] { return heard().known && heard().seq >= 1; }, 60000));
    const auto found = heard();
    const auto measured = engine->loudness().broadcastReading();
    ASSERT_GT (measured.integratedLufs, -20.0) << "the tone is on the air";
    EXPECT_NEAR (found.lufs, measured.integratedLufs, 0.5) << "listeners get what the booth measured";
    EXPECT_FALSE (found.silent);
    EXPECT_FALSE (found.clipped);
    EXPECT_EQ (found.silentRun, 0);
    ASSERT_TRUE (waitUntil (
        [this] { return booth->onAirLoudness().heardShown().startsWith ("Listeners hear: sound, "); }, 5000));
    EXPECT_EQ (booth->onAirLoudness().soFarShown(), ui::OnAirLoudness::soFarText (static_cast<float> (
                                                        engine->loudness().broadcastReading().integratedLufs)));
    EXPECT_FALSE (booth->isDeadAirAlarmed());
    std::printf ("[ figures  ] the booth measured %.2f LUFS, the service heard %.2f LUFS in segment %d\n",
                 measured.integratedLufs, found.lufs, found.seq);

    // The sound is lost on its way to listeners: the booth's own meters cannot tell.
    engine->feedEncoderSilenceForTest (true);
    ASSERT_TRUE (waitUntil ([this] { return booth->isDeadAirAlarmed(); }, 60000));
    EXPECT_GE (heard().silentRun, booth::DeadAirAlarm::silentSegmentsForAlarm);
    EXPECT_FALSE (engine->loudness().deadAir()) << "TO LISTENERS still shows sound";
    booth->tickForTest();
    EXPECT_EQ (booth->shownStatus().text, booth::deadAirText);
    EXPECT_EQ (booth->shownStatus().tone, ui::LcdTone::error);
    EXPECT_TRUE (booth->onAirSign().isAlarmed());
    EXPECT_EQ (booth->onAirLoudness().heardShown(), "Listeners hear: silence");
    EXPECT_EQ (log.count ("Dead air: the listening service hears silence in"), 1);

    engine->feedEncoderSilenceForTest (false);
    ASSERT_TRUE (waitUntil ([this] { return ! booth->isDeadAirAlarmed(); }, 60000)) << "sound ends it by itself";
    EXPECT_FALSE (booth->onAirSign().isAlarmed());
    EXPECT_NE (booth->shownStatus().text, booth::deadAirText);
    EXPECT_EQ (log.count ("as the listening service found"), 1);

    const auto broadcastId = engine->uploader().sessionId();
    const auto whole = engine->loudness().broadcastReading();
    booth->endBroadcast();
    ASSERT_TRUE (waitUntil ([this] { return engine->uploader().isDone(); }, 60000));
    EXPECT_EQ (log.count ("Broadcast loudness: "), 1);
    const auto report = service.admin ("GET", "/proof?slug=demo&id=" + broadcastId);
    EXPECT_NEAR (static_cast<double> (report["loudness"]["lufs"]), whole.integratedLufs, 0.1)
        << "the stop call carried the broadcast's loudness";
    EXPECT_NEAR (static_cast<double> (report["loudness"]["truePeakDbtp"]), whole.truePeakDbtp, 0.1);
}
