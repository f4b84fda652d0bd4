// The uploader against our local listening service: order, retries, take-over, the stop call.
#include "broadcast/SegmentUploader.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "broadcast/AacEncoder.h"
#include "broadcast/BroadcastEncoder.h"
#include "broadcast/SegmentFormat.h"
#include "broadcast/ServiceClient.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// The booth code sent with every request; the redaction test further down checks that it never
// reaches the log or the problem text, where it reads as "[code]".
const juce::String code = "DEMO2024";

/** Real AAC frames of a tone, encoded once and reused by every test. */
const std::vector<juce::MemoryBlock>& toneFrames()
{
    // A function-local static, so the encoding runs once per test program, on first use, and every
    // later call returns the same frames.
    static const auto frames = []
    {
        std::vector<juce::MemoryBlock> result;
        AacEncoder encoder;
        encoder.openEncoder (128000);
        // 48000 * 7 samples, that is seven seconds at the 48000 Hz the duration arithmetic below
        // assumes.
        const auto tone = audiofiles::sine (1, 48000 * 7, 440.0, 0.25);
        juce::int16 pcm[960];
        // Blocks of 480 samples; the loop stops once fewer than 480 remain, so a tail shorter than
        // a block would be dropped (48000 * 7 divides evenly into 700 blocks).
        for (int start = 0; start + 480 <= tone.getNumSamples(); start += 480)
        {
            // The mono tone is copied into both channels of an interleaved stereo buffer, which is
            // why pcm holds 960 values for 480 sample frames.
            for (int i = 0; i < 480; ++i)
                pcm[2 * i] = pcm[2 * i + 1] = toPcm16 (tone.getSample (0, start + i));
            // The callback may run any number of times per block; each time it copies the n bytes
            // it is given into a frame of its own.
            encoder.encodeBlock (pcm, 480, [&] (const juce::uint8* b, int n) { result.emplace_back (b, (size_t) n); });
        }
        return result;
    }();
    return frames;
}

// Feeds count frames to the uploader in order, wrapping round to the first tone frame when count
// exceeds how many there are; for example, with 700 frames, call 701 writes frame 0 again.
void writeFrames (SegmentUploader& uploader, int count)
{
    const auto& frames = toneFrames();
    for (int i = 0; i < count; ++i)
    {
        // toneFrames() must not be empty here, or the modulo divides by zero.
        const auto& f = frames[(size_t) i % frames.size()];
        uploader.write (f.getData(), f.getSize());
    }
}

// Reads the value after "&key=" up to the next "&", or to the end of the path. A key that comes
// right after "?" (session) is not found this way, and an absent key gives an empty string. For
// ".../seg?session=X&seq=2&dur=6.016", the key "seq" gives "2".
juce::String queryValue (const juce::String& path, const juce::String& key)
{
    return path.fromFirstOccurrenceOf ("&" + key + "=", false, false).upToFirstOccurrenceOf ("&", false, false);
}

// The seq value of each recorded request, in the order the service logged them, so a test can
// compare them as one string such as "0,1,1,1,2,3".
juce::StringArray sequencesOf (const juce::Array<juce::var>& requests)
{
    juce::StringArray result;
    for (const auto& r : requests)
        result.add (queryValue (r["path"].toString(), "seq"));
    return result;
}

// Each test gets its own listening service, a client of it, a temporary folder and an uploader.
// Members are built in declaration order, so client reads the URL of a service that already
// exists, and uploader, declared last, is destroyed first.
class SegmentUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no test proceeds without the
        // service.
        ASSERT_TRUE (service.running());
        // Points the backlog at this test's temporary folder, so segments written by one test are
        // never seen by another.
        setBacklogFolder (folder / "waiting");
        // Encodes the tone now, so the encoding time falls outside every timing a test measures.
        toneFrames();
    }

    // The slug "demo" is what puts every request under /api/booth/demo; on failure out holds the
    // operator's message, which is printed with the failed expectation.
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
    // The padded title checks that the on-air name comes back trimmed.
    ASSERT_TRUE (startBroadcast ("  Sunday morning  "));
    EXPECT_EQ (uploader->airName(), "Sunday morning");
    const auto sessionFolder = uploader->sessionFolder();
    EXPECT_TRUE (sessionFolder.isDirectory());

    // 664 frames make two full segments of 282 frames and a last one of 100, which finish() sends.
    writeFrames (*uploader, 282 * 2 + 100);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 3);
    // 282 * 1024 / 48000 = 6.016 s, and 100 * 1024 / 48000 = 2.1333, written with three decimals
    // as 2.133.
    const char* durations[] = { "6.016", "6.016", "2.133" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (puts[i]["path"].toString(),
                   "/api/booth/demo/seg?session=" + session() + "&seq=" + juce::String (i) + "&dur=" + durations[i]);
    const auto stops = service.requestsOf ("POST", "/api/booth/demo/stop");
    ASSERT_EQ (stops.size(), 1);
    // "n" is compared as the service's request order: the stop call must come after the last
    // segment's PUT.
    EXPECT_GT ((int) stops[0]["n"], (int) puts[2]["n"]) << "the stop call comes last";

    EXPECT_EQ (uploader->sent(), 3);
    EXPECT_EQ (uploader->pending(), 0);
    EXPECT_FALSE (uploader->hadConflict());
    // After a clean finish, the session folder on disk is gone.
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
        // Bytes 65 to 72 of the 73-byte tag are the big-endian time stamp: 10 bytes of ID3 header,
        // 10 of PRIV frame header, 44 of owner text and its terminating zero come first.
        for (int b = 65; b < 73; ++b)
            stamp = (stamp << 8) | static_cast<const juce::uint8*> (segment.getData())[b];
        // 541440 = 282 frames * 1920 ticks each, so segment k starts at 541440 * k.
        EXPECT_EQ (stamp, 541440LL * k) << "segment " << k;
        ++k;
    }
    // All three uploaded segments are listed in the replay playlist, with no more and no fewer.
    EXPECT_EQ (k, 3);
}

TEST_F (SegmentUploaderTest, OnePartialSegmentHasItsTrueDuration)
{
    ASSERT_TRUE (startBroadcast());
    // 100 frames, fewer than one segment, so the single segment exists only because finish()
    // flushes it.
    writeFrames (*uploader, 100);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 30000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 1);
    EXPECT_EQ (queryValue (puts[0]["path"].toString(), "dur"), "2.133");
    // addLevels is never called here, so there are no digits and the lv parameter is left out of
    // the request.
    EXPECT_FALSE (puts[0]["path"].toString().contains ("&lv=")) << "no whole second was measured";
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
    EXPECT_FALSE (uploader->sessionFolder().exists());
}

TEST_F (SegmentUploaderTest, LevelDigitsTravelWithTheirSegmentAtMostTwoHundredForty)
{
    ASSERT_TRUE (startBroadcast());
    // Seventy copies of "7603" make 280 digits, more than one segment carries.
    uploader->addLevels (juce::String::repeatedString ("7603", 70)); // 280 digits
    writeFrames (*uploader, 282);
    uploader->addLevels ("8801");
    writeFrames (*uploader, 50);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 30000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    // Segment 0 carries only the first 240 digits (60 copies of "7603"), and segment 1 carries
    // only "8801", so the 40 digits over the limit are not passed on to the next segment.
    EXPECT_EQ (queryValue (puts[0]["path"].toString() + "&", "lv"), juce::String::repeatedString ("7603", 60));
    EXPECT_EQ (queryValue (puts[1]["path"].toString() + "&", "lv"), "8801");
}

TEST_F (SegmentUploaderTest, FailedUploadsAreRetriedAfterOneTwoFourEightEightSeconds)
{
    // The service answers the first five segment PUTs with 500, so a sixth attempt is the first to
    // be accepted.
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 5 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 6);
    // The wait doubles from one second and stops growing at eight: 1, 2, 4, 8, 8.
    const int expectedGapMs[] = { 1000, 2000, 4000, 8000, 8000 };
    for (int i = 1; i < puts.size(); ++i)
    {
        const auto gap = (int) ((juce::int64) puts[i]["time"] - (juce::int64) puts[i - 1]["time"]);
        // The margins allow 50 ms early and up to 1.5 s late, room for request and scheduling
        // time.
        EXPECT_GE (gap, expectedGapMs[i - 1] - 50) << "wait before attempt " << i;
        EXPECT_LT (gap, expectedGapMs[i - 1] + 1500) << "wait before attempt " << i;
        EXPECT_EQ (queryValue (puts[i]["path"].toString(), "seq"), "0") << "the same segment again";
    }
    EXPECT_EQ ((int) puts[5]["status"], 200);
    EXPECT_EQ (uploader->sent(), 1);
    // The last error text stays in problem() even after a later upload succeeds.
    EXPECT_EQ (uploader->problem(), "500 {\"error\":\"Injected fault (status 500).\"}") << "kept after the success";
}

TEST_F (SegmentUploaderTest, ThreeWaitingSegmentsAreWhenTheInternetWarningShows)
{
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 503 }, { "count", 1000 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282 * 2);
    // pending() counts a segment as soon as writeFrames returns, without waiting for any upload
    // attempt.
    EXPECT_EQ (uploader->pending(), 2);
    // Two segments of 6.016 s each give 12.032 s, reported as 12 whole seconds.
    EXPECT_EQ (uploader->secondsBehind(), 12);
    EXPECT_FALSE (uploader->internetTroubleWarning());
    writeFrames (*uploader, 282);
    EXPECT_EQ (uploader->pending(), 3);
    // The warning turns on at the third waiting segment, and not at the second.
    EXPECT_TRUE (uploader->internetTroubleWarning());

    // Clearing the faults lets the retries succeed; once all three are sent, the warning clears.
    service.reset(); // the internet is back
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 3; }, 30000));
    EXPECT_EQ (uploader->pending(), 0);
    EXPECT_FALSE (uploader->internetTroubleWarning());
}

TEST_F (SegmentUploaderTest, AnotherComputerTakingOverStopsItForGood)
{
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282);
    // Segment 0 is accepted before the other booth starts, so the refusal falls on segment 1.
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 1; }, 20000));
    const auto mySession = session();

    // Another booth of the same church goes live.
    ASSERT_EQ (client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", "Other" } })).status, 200);
    writeFrames (*uploader, 282);
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
    EXPECT_TRUE (uploader->hadConflict());
    EXPECT_FALSE (uploader->isActive());
    EXPECT_FALSE (uploader->sessionFolder().exists());

    // After the conflict, later frames and finish() cause no requests; the sleep gives any stray
    // request time to reach the service's log.
    writeFrames (*uploader, 282 * 2); // ignored: nothing more is kept or sent
    uploader->finish();
    juce::Thread::sleep (1500);
    int mine = 0;
    // Counts the requests that name this session (its two PUTs) plus any stop call; the other
    // booth's start names neither.
    for (const auto& r : service.requests())
        if (r["path"].toString().contains (mySession) || r["path"].toString().endsWith ("/stop"))
            ++mine;
    // Two means exactly segments 0 and 1 were sent, and no stop call was made.
    EXPECT_EQ (mine, 2) << "the accepted segment and the refused one; no stop call";
    EXPECT_FALSE (uploader->sessionFolder().exists());
}

TEST_F (SegmentUploaderTest, LeftoversOfAnUnfinishedSessionAreDroppedByTheNextStart)
{
    // A session folder left over from an earlier run, holding one segment file.
    const auto old = (folder / "waiting").getChildFile ("0000oldsession00");
    ASSERT_TRUE (old.createDirectory());
    ASSERT_TRUE (old.getChildFile ("000000.aac").replaceWithText ("old"));
    ASSERT_TRUE (startBroadcast());
    // A successful start removes that leftover folder before anything is sent.
    EXPECT_FALSE (old.exists());
    writeFrames (*uploader, 10);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
    // No request, before or after, sends anything from the old session.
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
    // Removes segment 1 with its side files (its length and its level digits), as if it had never
    // been written.
    for (const auto* name : { "000001.aac", "1.len", "1.lv" })
        folderNow.getChildFile (name).deleteFile();

    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 2; }, 30000));
    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    EXPECT_EQ (queryValue (puts[1]["path"].toString(), "seq"), "2");
    const auto waitedMs = (juce::int64) puts[1]["time"] - (juce::int64) puts[0]["time"];
    // The uploader waits at least gapWaitMs for the missing segment before moving on to segment 2;
    // the upper bound allows for the 1.5 s delay and scheduling time.
    EXPECT_GE (waitedMs, SegmentUploader::gapWaitMs);
    EXPECT_LT (waitedMs, SegmentUploader::gapWaitMs + 5000);
    // Skipping the missing segment leaves nothing counted as pending.
    EXPECT_EQ (uploader->pending(), 0);

    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 20000));
}

TEST_F (SegmentUploaderTest, TheLongestSessionIdNamesAShortFolder)
{
    // 120 bytes with characters no file name may hold: spelled out, its folder alone would take
    // 240 of the 260 characters Windows allows a whole path.
    const auto id = juce::String::repeatedString ("a/b:c\\d*", 15).substring (0, 120);
    ASSERT_EQ (id.getNumBytesAsUTF8(), 120u);
    // The fault makes the start reply hand out this id as the session.
    service.addFault (jsonObject ({ { "method", "POST" }, { "path", "/api/booth/demo/start" }, { "session", id } }));
    ASSERT_TRUE (startBroadcast());
    EXPECT_EQ (session(), id);
    const auto name = uploader->sessionFolder().getFileName();
    // Whatever the id holds, the folder name is 16 hex digits, directly inside the backlog folder.
    EXPECT_EQ (name.length(), 16) << name;
    EXPECT_TRUE (name.containsOnly ("0123456789abcdef")) << name;
    EXPECT_EQ (uploader->sessionFolder().getParentDirectory(), folder / "waiting");
    EXPECT_TRUE (uploader->sessionFolder().isDirectory());

    // 292 frames make one full segment and a 10-frame one, so two are sent.
    writeFrames (*uploader, 282 + 10);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));
    EXPECT_EQ (uploader->sent(), 2);
}

TEST_F (SegmentUploaderTest, AReplyWithoutAFindingTakesBackWhatListenersWereSaidToHear)
{
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282 * 2);
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == 2; }, 60000));
    // Adds a segment about every two seconds, up to six more times, until a reply reports what
    // listeners hear; target is captured by value so each wait checks its own count.
    for (int more = 0; ! uploader->heard().known && more < 6; ++more)
    {
        // The service decodes what it took on a thread of its own; its finding comes with a
        // later reply, as it does every six seconds on the air.
        juce::Thread::sleep (2000);
        writeFrames (*uploader, 282);
        ASSERT_TRUE (waitUntil ([&, target = 3 + more] { return uploader->sent() == target; }, 60000));
    }
    ASSERT_TRUE (uploader->heard().known) << "the service decoded what it took";

    // The service takes the next segment but can no longer say what listeners hear.
    service.addFault (jsonObject ({ { "method", "PUT" },
                                    { "path", "/api/booth/demo/seg" },
                                    { "status", 200 },
                                    { "body", jsonObject ({ { "listeners", 3 } }) } }));
    const auto before = uploader->sent();
    writeFrames (*uploader, 282);
    ASSERT_TRUE (waitUntil ([&] { return uploader->sent() == before + 1; }, 60000));
    // The earlier finding is cleared rather than kept, while the listener count from the same
    // reply is taken.
    EXPECT_FALSE (uploader->heard().known) << "no claim the service cannot back";
    EXPECT_EQ (uploader->listeners(), 3);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));
}

TEST_F (SegmentUploaderTest, ClosingWhileSendingKeepsTheFilesAndMakesNoStopCall)
{
    // Every attempt is refused, so the uploader is still inside its back-off when it is destroyed.
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 100 } }));
    ASSERT_TRUE (startBroadcast());
    // 302 frames: one full segment and a 20-frame one flushed by finish().
    writeFrames (*uploader, 282 + 20);
    uploader->finish();
    const auto sessionFolder = uploader->sessionFolder();
    juce::Thread::sleep (300);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    uploader.reset();
    // Destruction returns within 3 s, well before a long back-off wait would end.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 3000.0) << "leaving does not wait out the back-off";
    // Both unsent segments stay on disk for a later run, and the unfinished broadcast gets no stop
    // call.
    EXPECT_TRUE (sessionFolder.getChildFile ("000000.aac").existsAsFile());
    EXPECT_TRUE (sessionFolder.getChildFile ("000001.aac").existsAsFile());
    EXPECT_TRUE (service.requestsOf ("POST", "/api/booth/demo/stop").isEmpty());
}

TEST_F (SegmentUploaderTest, StartFailsOnAnyReplyWithoutAUsableSession)
{
    const struct
    {
        const char* name;
        // The fault the service applies to the next start request.
        juce::var fault;
        // Text the single new log line must contain, or an empty string when nothing may be
        // logged.
        const char* logged;
    } cases[] = {
        { "server error", jsonObject ({ { "path", "/api/booth/demo/start" }, { "status", 500 } }),
          "The service did not start the broadcast: \"{\"error\":\"Injected fault (status 500).\"}\" (status 500)." },
        { "no session",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "title", "x" } }) } }),
          "(it is missing or not text)" },
        { "not JSON", jsonObject ({ { "path", "/api/booth/demo/start" }, { "status", 200 }, { "text", "ok" } }),
          "(it is missing or not text)" },
        { "session with a control character",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", "ab\ncd" }, { "title", "x" } }) } }),
          "(it holds control characters)" },
        { "session too long to name a folder",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", juce::String::repeatedString ("a", 121) } }) } }),
          "(it is longer than 120 bytes)" },
        { "session that is not text",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "session", jsonObject ({ { "id", "x" } }) } }) } }),
          "(it is missing or not text)" },
        { "deeply nested reply",
          jsonObject ({ { "path", "/api/booth/demo/start" },
                        { "status", 200 },
                        { "text", juce::String::repeatedString ("[", 300000) } }),
          "(it is missing or not text)" },
        { "no answer", jsonObject ({ { "path", "/api/booth/demo/start" }, { "close", true } }), "" },
    };
    // A folder in the backlog that a successful start would remove; each failed start must leave
    // it alone.
    ASSERT_TRUE ((folder / "waiting").getChildFile ("keep").createDirectory());
    const LogCapture log;
    for (const auto& c : cases)
    {
        // Lines logged before this case, so only the lines this case adds are counted.
        const auto linesBefore = juce::StringArray::fromLines (log.text().trimEnd()).size();
        service.addFault (c.fault);
        juce::String out;
        EXPECT_FALSE (uploader->start (code, "demo", "x", out)) << c.name;
        // Only the 500 case gets the message for trouble starting; every other failure, including
        // a dropped connection, gets the "could not start" message. A fault without a status reads
        // as an empty string here.
        EXPECT_EQ (out,
                   juce::String (c.fault["status"]) == "500" ? ServiceApi::troubleToStart : ServiceApi::couldNotStart)
            << c.name;
        EXPECT_FALSE (uploader->isActive()) << c.name;
        EXPECT_TRUE ((folder / "waiting").getChildFile ("keep").isDirectory())
            << c.name << ": nothing changes on failure";
        const auto lines = juce::StringArray::fromLines (log.text().trimEnd());
        const auto newLines = lines.size() - linesBefore;
        // An empty logged text means this case must add no log line; any other case must add
        // exactly one, with that text in the last line.
        if (c.logged[0] == 0)
            EXPECT_EQ (newLines, 0) << c.name;
        else
            EXPECT_TRUE (newLines == 1 && lines[lines.size() - 1].contains (c.logged))
                << c.name << ": " << lines[lines.size() - 1];
    }
}

TEST_F (SegmentUploaderTest, RenamingOnTheAir)
{
    juce::String out;
    // Retitling before going live fails with a message and sends no request.
    EXPECT_FALSE (uploader->retitle ("Evening", out));
    EXPECT_EQ (out, "Not on the air right now. The name will go out when you press GO LIVE.");
    EXPECT_TRUE (service.requests().isEmpty()) << "no request when not live";

    ASSERT_TRUE (startBroadcast());
    // The new name is trimmed, as the start title is.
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
    // Each failure leaves the on-air name as it was: a 400 shows the service's error text, a 500
    // without one shows a general message, and a dropped connection adds advice to check the
    // internet.
    for (const auto& f : failures)
    {
        service.addFault (f.fault);
        EXPECT_FALSE (uploader->retitle ("Late", out));
        EXPECT_EQ (out, f.message);
        EXPECT_EQ (uploader->airName(), "Evening praise");
    }
}

TEST_F (SegmentUploaderTest, ASessionIdOfAnotherFormIsSentAsTheServiceGaveIt)
{
    // Another service's ids may hold dots, colons and tildes; ours hands one out for the test.
    const juce::String odd = "live.2024:sunday~1";
    // The start reply hands out an id holding a dot, a colon and a tilde.
    service.addFault (jsonObject ({ { "method", "POST" }, { "path", "/api/booth/demo/start" }, { "session", odd } }));
    ASSERT_TRUE (startBroadcast());
    EXPECT_EQ (uploader->sessionId(), odd);
    // Its folder is named by a digest of the id: 16 hex digits, the same for the same id.
    const auto name = uploader->sessionFolder().getFileName();
    EXPECT_EQ (name.length(), 16) << name;
    EXPECT_TRUE (name.containsOnly ("0123456789abcdef")) << name;
    EXPECT_TRUE (uploader->sessionFolder().isDirectory());

    writeFrames (*uploader, 282 + 50);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 30000));
    EXPECT_EQ (uploader->sent(), 2);
    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // The colon is sent as %3A, while the dot and tilde go out unchanged.
        EXPECT_TRUE (puts[i]["path"].toString().startsWith (
            "/api/booth/demo/seg?session=live.2024%3Asunday~1&seq=" + juce::String (i) + "&"))
            << puts[i]["path"].toString();
        EXPECT_EQ ((int) puts[i]["status"], 200);
    }
    const auto stops = service.requestsOf ("POST", "/api/booth/demo/stop");
    ASSERT_EQ (stops.size(), 1);
    // A 200 for the stop call shows the service matched the id it was sent.
    EXPECT_EQ ((int) stops[0]["status"], 200) << "the stop call names the id as given";
    EXPECT_FALSE (uploader->sessionFolder().exists());
}

TEST_F (SegmentUploaderTest, AnAddressThatIsNotHttpsTellsTheOperatorWhy)
{
    SegmentUploader offsite{ ServiceClient ("http://listen.example.org") };
    juce::String out;
    EXPECT_FALSE (offsite.start (code, "demo", "x", out));
    EXPECT_EQ (out, "The service address must start with https://");
    EXPECT_FALSE (offsite.isActive());
}

TEST_F (SegmentUploaderTest, ReplyFieldsThatAreNotTextReadAsMissing)
{
    const struct
    {
        const char* name;
        juce::var title;
    } cases[] = {
        { "object", jsonObject ({ { "name", "x" } }) },
        { "list", juce::var (juce::Array<juce::var>{ "x" }) },
        { "number", 7 },
        { "true", true },
        { "text", "Sunday" },
    };
    for (const auto& c : cases)
    {
        service.addFault (jsonObject ({ { "path", "/api/booth/demo/start" },
                                        { "status", 200 },
                                        { "body", jsonObject ({ { "session", "abc" }, { "title", c.title } }) } }));
        ASSERT_TRUE (startBroadcast()) << c.name;
        // Only a text title becomes the on-air name; any other JSON type reads as an empty name.
        EXPECT_EQ (uploader->airName(), c.title.isString() ? c.title.toString() : juce::String()) << c.name;
    }

    service.addFault (jsonObject ({ { "path", "/api/booth/demo/title" },
                                    { "status", 400 },
                                    { "body", jsonObject ({ { "error", jsonObject ({ { "text", "x" } }) } }) } }));
    juce::String out;
    EXPECT_FALSE (uploader->retitle ("Late", out));
    EXPECT_EQ (out, "The name did not save.");
    service.addFault (jsonObject ({ { "path", "/api/booth/demo/title" },
                                    { "status", 200 },
                                    { "body", jsonObject ({ { "title", jsonObject ({}) } }) } }));
    EXPECT_TRUE (uploader->retitle ("Late", out));
    EXPECT_EQ (uploader->airName(), "");
}

TEST_F (SegmentUploaderTest, ASegmentTheServiceCallsMalformedIsSetAsideAfterThreeTries)
{
    const LogCapture log;
    ASSERT_TRUE (startBroadcast());
    // A proxy in the way refuses segment 1 and echoes the request, booth code and all.
    service.addFault (jsonObject (
        { { "method", "PUT" },
          { "path", "/api/booth/demo/seg?session=" + session() + "&seq=1&" },
          { "status", 400 },
          { "text", "Bad request. You sent: PUT /seg\r\nx-booth-code: " + code + "\r\nContent-Type: audio/aac" },
          { "count", 100 } }));
    writeFrames (*uploader, 282 * 4);
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    // A 400 counts as a malformed segment: three tries for segment 1, then the uploader goes on to
    // segments 2 and 3.
    EXPECT_EQ (sequencesOf (puts).joinIntoString (","), "0,1,1,1,2,3");
    EXPECT_EQ (uploader->sent(), 3);
    EXPECT_EQ (uploader->pending(), 0);
    EXPECT_EQ (uploader->setAside(), 1);
    EXPECT_EQ (uploader->notTaken(), 1);
    // The set-aside segment's 6.016 s is reported as 7 whole seconds.
    EXPECT_EQ (uploader->secondsSetAside(), 7) << "6.016 s, rounded up";
    EXPECT_EQ (log.count ("The service refused broadcast segment 1 3 times (status 400: "), 1) << log.text();
    EXPECT_EQ (log.count ("Listeners miss its 6.0 s; it is kept in " + uploader->setAsideFolder().getFullPathName()), 1)
        << log.text();

    // Kept whole beside the backlog, which the next broadcast empties; the rest is cleaned up.
    const auto kept = uploader->setAsideFolder();
    // Set-aside segments go to "set aside", beside "waiting", so emptying the backlog leaves them
    // be.
    EXPECT_EQ (kept.getParentDirectory(), (folder / "set aside"));
    EXPECT_GT (kept.getChildFile ("000001.aac").getSize(), 1000);
    // The segment is kept whole: audio, length (282 frames) and level digits, three files in all.
    EXPECT_EQ (kept.getChildFile ("1.len").loadFileAsString(), "282");
    EXPECT_TRUE (kept.getChildFile ("1.lv").existsAsFile());
    EXPECT_EQ (kept.getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_FALSE (uploader->sessionFolder().exists());
    // A new start keeps what was set aside and counts setAside() from zero again.
    ASSERT_TRUE (startBroadcast());
    EXPECT_TRUE (kept.getChildFile ("000001.aac").existsAsFile()) << "a new broadcast keeps it";
    EXPECT_EQ (uploader->setAside(), 0) << "counted per broadcast";
    // The proxy's echo is logged with the booth code replaced by "[code]", and the code appears
    // nowhere in the log or in problem().
    EXPECT_EQ (log.count ("x-booth-code: [code]"), 1) << log.text();
    EXPECT_FALSE (log.text().contains (code)) << log.text();
    EXPECT_TRUE (uploader->problem().startsWith ("400 Bad request.")) << uploader->problem();
    EXPECT_TRUE (uploader->problem().contains ("x-booth-code: [code]")) << uploader->problem();
    EXPECT_FALSE (uploader->problem().contains (code));
}

TEST_F (SegmentUploaderTest, AnswersThatMayChangeAreRetriedPastThreeTries)
{
    const struct
    {
        int status;
    } cases[] = { { 401 }, { 403 }, { 404 }, { 407 }, { 408 }, { 429 }, { 500 }, { 503 } };
    for (const auto& c : cases)
    {
        // Clears the faults and the request log, so each status is counted on its own; the same
        // uploader starts again after each finish.
        service.reset();
        ASSERT_TRUE (startBroadcast());
        service.addFault (jsonObject (
            { { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", c.status }, { "count", 3 } }));
        writeFrames (*uploader, 282);
        uploader->finish();
        ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000)) << c.status;
        // Three refusals, then success on the fourth try, with no setting aside after the third.
        EXPECT_EQ (sequencesOf (service.requestsOf ("PUT", "/api/booth/demo/seg")).joinIntoString (","), "0,0,0,0")
            << c.status;
        EXPECT_EQ (uploader->sent(), 1) << c.status;
    }
}

TEST_F (SegmentUploaderTest, DestroyingItDuringATricklingReplyReturnsPromptly)
{
    // The reply trickles faster than curl's stall limit, for about a minute.
    service.addFault (jsonObject ({ { "method", "PUT" },
                                    { "path", "/api/booth/demo/seg" },
                                    { "status", 200 },
                                    { "text", juce::String::repeatedString ("x", 12000) },
                                    { "trickleMs", 5 } }));
    ASSERT_TRUE (startBroadcast());
    writeFrames (*uploader, 282);
    const auto sessionFolder = uploader->sessionFolder();
    ASSERT_TRUE (waitUntil ([&] { return service.requestsOf ("PUT", "/api/booth/demo/seg").size() == 1; }, 20000));
    // The extra second makes sure the uploader is in the middle of reading that reply when it is
    // destroyed.
    juce::Thread::sleep (1000);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    uploader.reset();
    // Destruction interrupts the request instead of waiting for the reply to finish.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 2500.0);
    EXPECT_TRUE (sessionFolder.getChildFile ("000000.aac").existsAsFile()) << "kept for the next run";
    EXPECT_TRUE (service.requestsOf ("POST", "/api/booth/demo/stop").isEmpty());
}

TEST_F (SegmentUploaderTest, OnlySegmentsOfThisSessionAreSentAndAGapIsLoggedOnce)
{
    const LogCapture log;
    // Nothing is accepted at first, so every segment waits on disk.
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 503 }, { "count", 1000 } }));
    ASSERT_TRUE (startBroadcast());
    const auto folderNow = uploader->sessionFolder();
    // Files that are not ours: one named like a far segment, one like the next but one.
    ASSERT_TRUE (folderNow.getChildFile ("999999.aac").replaceWithText ("stray"));
    ASSERT_TRUE (folderNow.getChildFile ("000005.aac").replaceWithText ("stray"));
    ASSERT_TRUE (folderNow.getChildFile ("5.len").replaceWithText ("282"));

    writeFrames (*uploader, 282 * 4);
    // Segments 1 and 2 vanish while every upload is still being refused, leaving a gap between 0
    // and 3.
    for (const auto* name : { "000001.aac", "1.len", "1.lv", "000002.aac", "2.len", "2.lv" })
        ASSERT_TRUE (folderNow.getChildFile (name).deleteFile()) << name;
    service.reset();
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));

    juce::StringArray accepted;
    for (const auto& r : service.requestsOf ("PUT", "/api/booth/demo/seg"))
        if ((int) r["status"] == 200)
            accepted.add (queryValue (r["path"].toString(), "seq"));
    // Only 0 and 3 are accepted; finish() writes no segment 4, so the stray 5 and 999999 are never
    // sent.
    EXPECT_EQ (accepted.joinIntoString (","), "0,3");
    EXPECT_EQ (uploader->sent(), 2);
    EXPECT_EQ (log.count ("never saved"), 1) << log.text();
    // The gap is logged once as one range, not once per missing segment.
    EXPECT_EQ (log.count ("Broadcast segments 1 to 2 were never saved"), 1) << log.text();
}

/** A small disk of its own (a tmpfs), so a test can fill it. */
class SmallDisk
{
public:
    // Mounting a 2 MiB tmpfs needs privileges the test may lack; on failure, why keeps the
    // system's reason for the skip message.
    explicit SmallDisk (const juce::File& where)
        : mountPoint (where)
    {
        mountPoint.createDirectory();
        if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=2m,mode=0700") == 0)
            mounted = true;
        else
            why = std::strerror (errno);
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const { return mounted; }
    const std::string& refusal() const { return why; }

    /** Fills the disk, then frees exactly freeBytes (whole pages); true when the disk then has
        that much room. */
    bool leaveFree (juce::int64 freeBytes)
    {
        const auto filler = mountPoint.getChildFile ("filler");
        filler.deleteFile();
        {
            juce::FileOutputStream out (filler);
            juce::HeapBlock<char> block (4096, true);
            // Writes zero-filled 4096-byte blocks, flushing each one so the write fails as soon as
            // the disk is full.
            while (out.write (block, 4096) && out.getStatus().wasOk())
                out.flush();
        }
        // Truncating frees the last freeBytes bytes; tmpfs frees whole pages, so the check below
        // only passes when freeBytes is a multiple of 4096.
        const auto size = filler.getSize() - freeBytes;
        if (size < 0 || ::truncate (filler.getFullPathName().toRawUTF8(), (off_t) size) != 0)
            return false;
        return freeSpace() == freeBytes;
    }

    void empty() { mountPoint.getChildFile ("filler").deleteFile(); }

    juce::int64 freeSpace() const
    {
        struct statvfs info
        {
        };
        ::statvfs (mountPoint.getFullPathName().toRawUTF8(), &info);
        // Free blocks available to unprivileged users, times the fragment size, gives bytes; info
        // starts zeroed.
        return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
    }

private:
    juce::File mountPoint;
    bool mounted = false;
    std::string why;
};

/** The size of a segment file of 282 frames starting at frame offset start of toneFrames(). */
juce::int64 segmentBytes (int start)
{
    // The tag size plus the sizes of 282 frames starting at start, wrapping round toneFrames() the
    // same way writeFrames does.
    juce::int64 bytes = segmentformat::id3TagBytes;
    for (int i = start; i < start + 282; ++i)
        bytes += (juce::int64) toneFrames()[(size_t) i % toneFrames().size()].getSize();
    return bytes;
}

TEST_F (SegmentUploaderTest, ASegmentThatDoesNotFitOnTheDiskIsLostAloneAndNeverSent)
{
    SmallDisk disk (folder / "disk");
    if (! disk.isMounted())
        GTEST_SKIP() << "a small disk could not be mounted here (" << disk.refusal() << ")";
    // Moves the backlog onto the small disk, so saving segments can run out of room.
    setBacklogFolder ((folder / "disk").getChildFile ("waiting"));
    const LogCapture log;

    // Nothing is accepted (so nothing is deleted) while the disk is filled.
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 503 }, { "count", 1000 } }));
    ASSERT_TRUE (startBroadcast());
    // Segment 0 is saved before the disk is filled, and stays pending because every PUT is
    // refused.
    writeFrames (*uploader, 282); // segment 0, saved

    const auto page = (juce::int64) 4096;
    const struct
    {
        const char* name;
        juce::int64 freeBytes;
    } cases[] = {
        { "a full disk", 0 },
        { "room for part of the segment", 4 * page },
        { "room for the segment but not its side files", (segmentBytes (0) + page - 1) / page * page },
    };
    int number = 1;
    for (const auto& c : cases)
    {
        // Each case leaves its room and then writes segment 1, 2 or 3 in turn.
        ASSERT_TRUE (disk.leaveFree (c.freeBytes)) << c.name << ": " << disk.freeSpace();
        writeFrames (*uploader, 282);
        const auto segmentFolder = uploader->sessionFolder();
        EXPECT_FALSE (segmentFolder.getChildFile (segmentformat::segmentFileName (number)).exists()) << c.name;
        // A segment that did not fit leaves no file under its own name or with a .tmp extension.
        EXPECT_FALSE (
            segmentFolder.getChildFile (segmentformat::segmentFileName (number)).withFileExtension ("tmp").exists())
            << c.name;
        EXPECT_EQ (log.count ("Could not save broadcast segment " + juce::String (number) + " in "), 1)
            << c.name << "\n"
            << log.text();
        // A lost segment is not counted as pending, so only segment 0 waits.
        EXPECT_EQ (uploader->pending(), 1) << c.name << ": only segment 0 waits";
        ++number;
    }

    disk.empty();
    // Once there is room again, saving works, and segment 4 is written.
    writeFrames (*uploader, 282); // segment 4, saved again
    service.reset();
    uploader->finish();
    ASSERT_TRUE (waitUntil ([&] { return uploader->isDone(); }, 60000));
    // Only the saved segments, 0 and 4, are ever sent.
    EXPECT_EQ (sequencesOf (service.requestsOf ("PUT", "/api/booth/demo/seg")).joinIntoString (","), "0,4");
    EXPECT_EQ (uploader->sent(), 2);
    EXPECT_EQ (log.count ("Its sound is lost; the broadcast goes on."), 3) << log.text();
    // The three lost segments are reported when they are lost, so they are not reported again as a
    // gap.
    EXPECT_EQ (log.count ("never saved"), 0) << "a lost segment is reported once, when it is lost";
}
} // namespace
