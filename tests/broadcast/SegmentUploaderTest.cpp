// The uploader against our local listening service: order, retries, take-over, the stop call.
#include "broadcast/SegmentUploader.h"

#include "base/Folders.h"
#include "broadcast/AacEncoder.h"
#include "broadcast/BroadcastEncoder.h"
#include "broadcast/SegmentFormat.h"
#include "broadcast/ServiceClient.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
const juce::String code = "DEMO2024";

/** Real AAC frames of a tone, encoded once and reused by every test. */
const std::vector<juce::MemoryBlock>& toneFrames()
{
    static const auto frames = []
    {
        std::vector<juce::MemoryBlock> result;
        AacEncoder encoder;
        encoder.openEncoder (128000);
        const auto tone = audiofiles::sine (1, 48000 * 7, 440.0, 0.25);
        juce::int16 pcm[960];
        for (int start = 0; start + 480 <= tone.getNumSamples(); start += 480)
        {
            for (int i = 0; i < 480; ++i)
                pcm[2 * i] = pcm[2 * i + 1] = toPcm16 (tone.getSample (0, start + i));
            encoder.encodeBlock (pcm, 480, [&] (const juce::uint8* b, int n) { result.emplace_back (b, (size_t) n); });
        }
        return result;
    }();
    return frames;
}

void writeFrames (SegmentUploader& uploader, int count)
{
    const auto& frames = toneFrames();
    for (int i = 0; i < count; ++i)
    {
        const auto& f = frames[(size_t) i % frames.size()];
        uploader.write (f.getData(), f.getSize());
    }
}

juce::String queryValue (const juce::String& path, const juce::String& key)
{
    return path.fromFirstOccurrenceOf ("&" + key + "=", false, false).upToFirstOccurrenceOf ("&", false, false);
}

class SegmentUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        setBacklogFolder (folder / "waiting");
        toneFrames();
    }

    bool startBroadcast (const juce::String& title = "Morning")
    {
        juce::String out;
        const bool ok = uploader->start (code, "demo", title, out);
        EXPECT_TRUE (ok) << out;
        return ok;
    }

    juce::String session() const { return uploader->sessionId(); }

    ListeningService service;
    ServiceClient client{ service.baseUrl() };
    TempFolder folder;
    std::unique_ptr<SegmentUploader> uploader = std::make_unique<SegmentUploader> (client);
};

TEST_F (SegmentUploaderTest, SendsEverySegmentInOrderThenStopsAndCleansUp)
{
    ASSERT_TRUE (startBroadcast ("  Sunday morning  "));
    EXPECT_EQ (uploader->airName(), "Sunday morning");
    const auto sessionFolder = uploader->sessionFolder();
    EXPECT_TRUE (sessionFolder.isDirectory());

    writeFrames (*uploader, 282 * 2 + 100);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 3);
    const char* durations[] = { "6.016", "6.016", "2.133" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (puts[i]["path"].toString(),
                   "/api/booth/demo/seg?session=" + session() + "&seq=" + juce::String (i) + "&dur=" + durations[i]);
    const auto stops = service.requestsOf ("POST", "/api/booth/demo/stop");
    ASSERT_EQ (stops.size(), 1);
    EXPECT_GT ((int) stops[0]["n"], (int) puts[2]["n"]) << "the stop call comes last";

    EXPECT_EQ (uploader->sent(), 3);
    EXPECT_EQ (uploader->pending(), 0);
    EXPECT_FALSE (uploader->hadConflict());
    EXPECT_FALSE (sessionFolder.exists());

    // Each segment starts with its time stamp: 541440 ticks (282 frames) per full segment before it.
    juce::MemoryBlock playlist;
    ASSERT_TRUE (client.fetchPublic ("/replay/demo/" + session() + ".m3u8", playlist));
    int k = 0;
    for (const auto& line : juce::StringArray::fromLines (playlist.toString()))
    {
        if (! line.trim().startsWith ("/seg/"))
            continue;
        juce::MemoryBlock segment;
        ASSERT_TRUE (client.fetchPublic (line.trim(), segment));
        ASSERT_GT (segment.getSize(), 73u);
        juce::int64 stamp = 0;
        for (int b = 65; b < 73; ++b)
            stamp = (stamp << 8) | static_cast<const juce::uint8*> (segment.getData())[b];
        EXPECT_EQ (stamp, 541440LL * k) << "segment " << k;
        ++k;
    }
    EXPECT_EQ (k, 3);
}

TEST_F (SegmentUploaderTest, OnePartialSegmentHasItsTrueDuration)
{
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 100);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 30000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 1);
    EXPECT_EQ (queryValue (puts[0]["path"].toString(), "dur"), "2.133");
    EXPECT_FALSE (puts[0]["path"].toString().contains ("&lv=")) << "no whole second was measured";
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
    EXPECT_FALSE (uploader->sessionFolder().exists());
}

TEST_F (SegmentUploaderTest, LevelDigitsTravelWithTheirSegmentAtMostTwoHundredForty)
{
    ASSERT_TRUE (startBroadcast());
    uploader->addLevels (juce::String::repeatedString ("7603", 70)); // 280 digits
    writeFrames (*uploader, 282);
    uploader->addLevels ("8801");
    writeFrames (*uploader, 50);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 30000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    EXPECT_EQ (queryValue (puts[0]["path"].toString() + "&", "lv"), juce::String::repeatedString ("7603", 60));
    EXPECT_EQ (queryValue (puts[1]["path"].toString() + "&", "lv"), "8801");
}

TEST_F (SegmentUploaderTest, FailedUploadsAreRetriedAfterOneTwoFourEightEightSeconds)
{
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 5 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 6);
    const int expectedGapMs[] = { 1000, 2000, 4000, 8000, 8000 };
    for (int i = 1; i < puts.size(); ++i)
    {
        const auto gap = (int) ((juce::int64) puts[i]["time"] - (juce::int64) puts[i - 1]["time"]);
        EXPECT_GE (gap, expectedGapMs[i - 1] - 50) << "wait before attempt " << i;
        EXPECT_LT (gap, expectedGapMs[i - 1] + 1500) << "wait before attempt " << i;
        EXPECT_EQ (queryValue (puts[i]["path"].toString(), "seq"), "0") << "the same segment again";
    }
    EXPECT_EQ ((int) puts[5]["status"], 200);
    EXPECT_EQ (uploader->sent(), 1);
    EXPECT_EQ (uploader->problem(), "500 {\"error\":\"Injected fault (status 500).\"}") << "kept after the success";
}

TEST_F (SegmentUploaderTest, ThreeWaitingSegmentsAreWhenTheInternetWarningShows)
{
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 503 }, { "count", 1000 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282 * 2);
    EXPECT_EQ (uploader->pending(), 2);
    EXPECT_EQ (uploader->secondsBehind(), 12);
    EXPECT_FALSE (uploader->internetTroubleWarning());
    writeFrames (*uploader, 282);
    EXPECT_EQ (uploader->pending(), 3);
    EXPECT_TRUE (uploader->internetTroubleWarning());

    service.reset(); // the internet is back
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 3; }, 30000));
    EXPECT_EQ (uploader->pending(), 0);
    EXPECT_FALSE (uploader->internetTroubleWarning());
}

TEST_F (SegmentUploaderTest, AnotherComputerTakingOverStopsItForGood)
{
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282);
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 1; }, 20000));
    const auto mySession = session();

    // Another booth of the same church goes live.
    ASSERT_EQ (client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", "Other" } })).status, 200);
    writeFrames (*uploader, 282);
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
    EXPECT_TRUE (uploader->hadConflict());
    EXPECT_FALSE (uploader->isActive());
    EXPECT_FALSE (uploader->sessionFolder().exists());

    writeFrames (*uploader, 282 * 2); // ignored: nothing more is kept or sent
    uploader->finish();
    juce::Thread::sleep (1500);
    int mine = 0;
    for (const auto& r : service.requests())
        if (r["path"].toString().contains (mySession) || r["path"].toString().endsWith ("/stop"))
            ++mine;
    EXPECT_EQ (mine, 2) << "the accepted segment and the refused one; no stop call";
    EXPECT_FALSE (uploader->sessionFolder().exists());
}

TEST_F (SegmentUploaderTest, LeftoversOfAnUnfinishedSessionAreDroppedByTheNextStart)
{
    const auto old = (folder / "waiting").getChildFile ("0000oldsession00");
    ASSERT_TRUE (old.createDirectory());
    ASSERT_TRUE (old.getChildFile ("000000.aac").replaceWithText ("old"));
    ASSERT_TRUE (startBroadcast());
    EXPECT_FALSE (old.exists());
    writeFrames (*uploader, 10);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
    for (const auto& r : service.requests())
        EXPECT_FALSE (r["path"].toString().contains ("oldsession"));
}

TEST_F (SegmentUploaderTest, AMissingSegmentIsWaitedForTenSecondsThenPassed)
{
    // The first upload is slow, so segments 1 and 2 are on disk before it ends; segment 1 then
    // disappears, as if its file had never been written.
    service.addFault (jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "delayMs", 1500 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282 * 3);
    const auto folderNow = uploader->sessionFolder();
    for (const auto* name : { "000001.aac", "1.len", "1.lv" })
        folderNow.getChildFile (name).deleteFile();

    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 2; }, 30000));
    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    EXPECT_EQ (queryValue (puts[1]["path"].toString(), "seq"), "2");
    const auto waitedMs = (juce::int64) puts[1]["time"] - (juce::int64) puts[0]["time"];
    EXPECT_GE (waitedMs, SegmentUploader::gapWaitMs);
    EXPECT_LT (waitedMs, SegmentUploader::gapWaitMs + 5000);
    EXPECT_EQ (uploader->pending(), 0);

    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
}

TEST_F (SegmentUploaderTest, ClosingWhileSendingKeepsTheFilesAndMakesNoStopCall)
{
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 100 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282 + 20);
    uploader->finish();
    const auto sessionFolder = uploader->sessionFolder();
    juce::Thread::sleep (300);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    uploader.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 3000.0) << "leaving does not wait out the back-off";
    EXPECT_TRUE (sessionFolder.getChildFile ("000000.aac").existsAsFile());
    EXPECT_TRUE (sessionFolder.getChildFile ("000001.aac").existsAsFile());
    EXPECT_TRUE (service.requestsOf ("POST", "/api/booth/demo/stop").isEmpty());
}

TEST_F (SegmentUploaderTest, StartFailsOnAnyReplyWithoutAUsableSession)
{
    const struct
    {
        const char* name;
        juce::var fault;
    } cases[] = {
        { "server error", jsonObject ({ { "path", "/api/booth/demo/start" }, { "status", 500 } }) },
        { "no session", jsonObject ({ { "path", "/api/booth/demo/start" },
                                      { "status", 200 },
                                      { "body", jsonObject ({ { "title", "x" } }) } }) },
        { "not JSON", jsonObject ({ { "path", "/api/booth/demo/start" }, { "status", 200 }, { "text", "ok" } }) },
        { "session with a control character",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", "ab\ncd" }, { "title", "x" } }) } }) },
        { "session too long to name a folder",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", juce::String::repeatedString ("a", 121) } }) } }) },
        { "session that is not text",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", jsonObject ({ { "id", "x" } }) } }) } }) },
        { "deeply nested reply", jsonObject ({ { "path", "/api/booth/demo/start" },
                                               { "status", 200 },
                                               { "text", juce::String::repeatedString ("[", 300000) } }) },
        { "no answer", jsonObject ({ { "path", "/api/booth/demo/start" }, { "close", true } }) },
    };
    ASSERT_TRUE ((folder / "waiting").getChildFile ("keep").createDirectory());
    for (const auto& c : cases)
    {
        service.addFault (c.fault);
        juce::String out;
        EXPECT_FALSE (uploader->start (code, "demo", "x", out)) << c.name;
        EXPECT_EQ (out, "Could not reach the service. Check the internet and press Go Live again.") << c.name;
        EXPECT_FALSE (uploader->isActive()) << c.name;
        EXPECT_TRUE ((folder / "waiting").getChildFile ("keep").isDirectory())
            << c.name << ": nothing changes on failure";
    }
}

TEST_F (SegmentUploaderTest, RenamingOnTheAir)
{
    juce::String out;
    EXPECT_FALSE (uploader->retitle ("Evening", out));
    EXPECT_EQ (out, "Not on the air right now. The name will go out when you press GO LIVE.");
    EXPECT_TRUE (service.requests().isEmpty()) << "no request when not live";

    ASSERT_TRUE (startBroadcast());
    EXPECT_TRUE (uploader->retitle ("  Evening praise  ", out));
    EXPECT_EQ (uploader->airName(), "Evening praise");

    const struct
    {
        juce::var fault;
        const char* message;
    } failures[] = {
        { jsonObject ({ { "path", "/api/booth/demo/title" },
                        { "status", 400 },
                        { "body", jsonObject ({ { "error", "Names must be shorter." } }) } }),
          "Names must be shorter." },
        { jsonObject ({ { "path", "/api/booth/demo/title" }, { "status", 500 }, { "body", jsonObject ({}) } }),
          "The name did not save." },
        { jsonObject ({ { "path", "/api/booth/demo/title" }, { "close", true } }),
          "The name did not save. Check the internet and press Save name again." },
    };
    for (const auto& f : failures)
    {
        service.addFault (f.fault);
        EXPECT_FALSE (uploader->retitle ("Late", out));
        EXPECT_EQ (out, f.message);
        EXPECT_EQ (uploader->airName(), "Evening praise");
    }
}
} // namespace
