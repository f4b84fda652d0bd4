// Going live, renaming and ending, through a real engine against the local listening service.
#include "base/BoothLog.h"
#include "base/Folders.h"
#include "broadcast/SegmentUploader.h"
#include "broadcast/ServiceClient.h"
#include "engine/Engine.h"
#include "engine/EngineRig.h"
#include "support/FixedReplyServer.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
// The booth code given to every start call. In the refusal case below, the service's message
// echoes it, and the expected sentence shows it replaced by "[code]".
const juce::String code = "DEMO2024";

// Each test gets its own log capture, its own local listening service, a temporary folder and a
// real Engine. Members are built in declaration order, so the service already exists when the
// engine's options lambda reads its base URL. The engine is destroyed first, before the service it
// talks to.
class GoLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the service did not come up, every later check would fail for an unrelated reason, so
        // the test stops here.
        ASSERT_TRUE (service.running());
        // Points the backlog folder at a subfolder of this test's own temporary folder instead of
        // a place other tests could share.
        setBacklogFolder (folder / "waiting");
    }

    LogCapture log;
    ListeningService service;
    TempFolder folder;
    // The lambda runs at once, so the options are filled in before Engine's constructor sees them.
    // It can read service only because service is declared above engine.
    Engine engine{ [this]
                   {
                       Engine::Options options;
                       options.serviceOrigin = service.baseUrl();
                       return options;
                   }() }; // the real mixer thread, making silence with no device open
};

TEST_F (GoLive, StartsTheSessionTheEncoderAndTheLogLines)
{
    // An empty return means the commands were taken. Only the microphone and listener strips are
    // changed, so only they should get tone lines.
    ASSERT_EQ (engine.applyEqCommands ("mic:low=3;out:lowcut=100"), "");
    // The padded title is expected to come back trimmed as the air name.
    EXPECT_EQ (engine.goLive (code, "demo", "  Morning worship  "), "");
    EXPECT_TRUE (engine.isLive());
    EXPECT_EQ (engine.uploader().airName(), "Morning worship");

    // The expected text is built from the strip's own describe(), so the check follows whatever
    // wording the EQ uses.
    EXPECT_EQ (log.count ("MICROPHONE tone: " + engine.strip (Engine::microphone).eq.describe()), 1);
    EXPECT_EQ (log.count ("TO LISTENERS tone: " + engine.strip (Engine::toListeners).eq.describe()), 1);
    EXPECT_EQ (log.count (" tone: "), 2) << "flat strips are left out";
    // With no device open, both inputs are logged as none.
    EXPECT_EQ (log.count ("GO LIVE (192 kbps) as demo, name \"Morning worship\". MICROPHONE: none | SOUND BOARD: none"),
               1);
    // At this point nothing has been cut or sent, so both counters read zero.
    EXPECT_TRUE (engine.statusLine().endsWith (" | LIVE sent 0 pieces, 0 s behind"));

    // The second call still returns success, but it reaches neither the service nor the log.
    EXPECT_EQ (engine.goLive (code, "demo", "Again"), "") << "a second GO LIVE while live does nothing";
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/start").size(), 1);
    EXPECT_EQ (log.count ("GO LIVE"), 1);

    // A segment holds 6 s of audio, so the first upload cannot finish before about 6 s of live
    // time. On a timeout, the message prints the uploader's pending count and problem.
    ASSERT_TRUE (waitUntil ([&] { return engine.uploader().sent() == 1; }, 20000))
        << "one segment is 6 s; pending " << engine.uploader().pending() << ", problem " << engine.uploader().problem();
    // One full 6 s segment has gone out, so at least 6000 ms of live time have passed.
    EXPECT_GE (engine.liveMillis(), 6000);
    // The first segment can be accepted within moments of its cut: let the last part hold some
    // audio before the end, or there is no last part to send.
    ASSERT_TRUE (waitUntil ([&] { return engine.liveMillis() >= 7000; }, 20000));
    // Ending resets liveMillis to 0 and takes the engine out of live.
    engine.endBroadcast();
    EXPECT_FALSE (engine.isLive());
    EXPECT_EQ (engine.liveMillis(), 0);
    EXPECT_EQ (log.count ("END BROADCAST after "), 1);
    // Only the piece count is checked here, because the seconds depend on timing.
    EXPECT_TRUE (log.text().contains (" s, 1 pieces sent"));

    // The last part and the stop call go out after endBroadcast returns. Requests are counted only
    // once the uploader reports it is done.
    ASSERT_TRUE (waitUntil ([&] { return engine.uploader().isDone(); }, 20000));
    EXPECT_EQ (service.requestsOf ("PUT", "/api/booth/demo/seg").size(), 2) << "the full segment and the last part";
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
}

// While live, startSoundCheck leaves the sound check idle and logs nothing. Once the broadcast has
// ended, the same call starts capturing.
TEST_F (GoLive, ASoundCheckCannotStartWhileLive)
{
    ASSERT_EQ (engine.goLive (code, "demo", "Evening"), "");
    engine.startSoundCheck();
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);
    EXPECT_EQ (log.count ("Sound check: recording"), 0);
    engine.endBroadcast();

    engine.startSoundCheck();
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::capturing) << "after the broadcast it starts";
    // The capture is stopped before the test returns, so it is not still running when the fixture
    // is destroyed.
    engine.endSoundCheck();
}

// A title of spaces trims to empty. The air name then comes from the service, so the test reads it
// back and checks that the log used that same name.
TEST_F (GoLive, AnEmptyTitleGoesOutEmptyAndTheServiceNamesIt)
{
    EXPECT_EQ (engine.goLive (code, "demo", "   "), "");
    const auto airName = engine.uploader().airName();
    EXPECT_TRUE (airName.isNotEmpty()) << "the service gives an unnamed broadcast its own name";
    EXPECT_EQ (log.count ("name \"" + airName + "\""), 1);
    engine.endBroadcast();
}

// A broadcast ended at once rounds down to 0 s with nothing sent.
TEST_F (GoLive, ABroadcastUnderOneSecondEndsWithZeroSeconds)
{
    EXPECT_EQ (engine.goLive (code, "demo", "Short"), "");
    engine.endBroadcast();
    EXPECT_EQ (log.count ("END BROADCAST after 0 s, 0 pieces sent"), 1);
    // A second end does nothing and writes no second line.
    engine.endBroadcast();
    EXPECT_EQ (log.count ("END BROADCAST"), 1) << "ending twice writes one line";
    // Waits for the uploader to finish its stop before the fixture is torn down.
    ASSERT_TRUE (waitUntil ([&] { return engine.uploader().isDone(); }, 20000));
}

// The injected 503 on the start path turns into the sentence for service trouble. No GO LIVE is
// logged and the engine stays not live. No count is given for the fault, and the second attempt is
// expected to succeed.
TEST_F (GoLive, AStartTheServiceRefusesLeavesTheEngineReady)
{
    service.addFault (jsonObject ({ { "path", "/api/booth/demo/start" }, { "status", 503 } }));
    EXPECT_EQ (engine.goLive (code, "demo", "x"),
               "The service is having trouble right now. Wait a minute, then press Go Live again.");
    EXPECT_FALSE (engine.isLive());
    EXPECT_EQ (log.count ("GO LIVE"), 0);
    EXPECT_EQ (engine.goLive (code, "demo", "x"), "");
    engine.endBroadcast();
}

// The session with the service is started before the encoder refuses. That is why a stop request
// is expected but no segment PUT. The refusal is kept in encoderProblem and logged once.
TEST_F (GoLive, AnEncoderThatRefusesEndsTheSessionAndSaysWhy)
{
    engine.setQuality (64000); // a stored quality the encoder does not offer
    EXPECT_EQ (engine.goLive (code, "demo", "Evening"), "The AAC encoder refused that quality setting.");
    EXPECT_FALSE (engine.isLive());
    EXPECT_EQ (engine.encoderProblem(), "The AAC encoder refused that quality setting.");
    EXPECT_EQ (log.count ("ENCODER could not start: The AAC encoder refused that quality setting."), 1);
    EXPECT_EQ (log.count ("GO LIVE"), 0);

    // The service hears that the session ended, and the next GO LIVE works.
    ASSERT_TRUE (waitUntil ([&] { return engine.uploader().isDone(); }, 20000));
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
    EXPECT_EQ (service.requestsOf ("PUT", "/api/booth/demo/seg").size(), 0);
    // Nothing is live, so no END BROADCAST line is written.
    engine.endBroadcast(); // nothing to end
    EXPECT_EQ (log.count ("END BROADCAST"), 0);

    // Once a quality the encoder takes is stored, GO LIVE works again, encoderProblem is cleared,
    // and the log shows 128 kbps.
    engine.setQuality (128000);
    EXPECT_EQ (engine.goLive (code, "demo", "Evening"), "");
    EXPECT_EQ (engine.encoderProblem(), "");
    EXPECT_EQ (log.count ("GO LIVE (128 kbps)"), 1);
    engine.endBroadcast();
}

// Every segment PUT is answered with 500, up to 100 times, so the first segment stays unsent. The
// status line shows it as 6 s behind, followed by the status and body of the failed reply.
TEST_F (GoLive, TheStatusLineCarriesTheUploadProblem)
{
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 100 } }));
    EXPECT_EQ (engine.goLive (code, "demo", "x"), "");
    ASSERT_TRUE (waitUntil ([&] { return engine.uploader().problem().isNotEmpty(); }, 20000));
    EXPECT_TRUE (engine.statusLine().endsWith (
        " | LIVE sent 0 pieces, 6 s behind, problem: 500 {\"error\":\"Injected fault (status 500).\"}"));
}
} // namespace

namespace
{
/** The start call of GO LIVE (what Engine::goLive returns when it fails), against another
    service; the sentence for the operator. */
juce::String startAt (const juce::String& origin, const juce::String& title)
{
    // Builds a bare uploader against the given origin, without an engine. On failure, said holds
    // the operator sentence. On success it is overwritten with "started", so a success is never
    // mistaken for an empty message.
    SegmentUploader uploader{ ServiceClient (origin) };
    juce::String said;
    if (uploader.start (code, "demo", title, said))
        said = "started";
    return said;
}
} // namespace

// Each case sets the fixed server's reply and checks the sentence startAt gives back. A readable
// string error follows the refusal prefix. A body that is not JSON, or a non-string error, falls
// back to refusedToStart. 413 and the 5xx codes get their own sentences. In the 403 case, the
// control characters are dropped and the booth code is masked as "[code]".
TEST_F (GoLive, EachKindOfFailureIsToldForWhatItIs)
{
    const struct
    {
        int status;
        const char* body;
        juce::String said;
    } cases[] = {
        { 400, R"({"error": "Names cannot hold control characters."})",
          "The service refused to start the broadcast: Names cannot hold control characters." },
        { 403, R"({"error": "Wrong\u001b[2J code \u0007DEMO2024."})",
          "The service refused to start the broadcast: Wrong[2J code [code]." },
        { 400, "not json", ServiceApi::refusedToStart },
        { 422, R"({"error": 42})", ServiceApi::refusedToStart },
        { 413, R"({"error": "Too large."})", ServiceApi::tooLargeToStart },
        { 500, R"({"error": "boom"})", ServiceApi::troubleToStart },
        { 502, "", ServiceApi::troubleToStart },
    };
    // One server serves every case; its reply is swapped before each call.
    FixedReplyServer server (200, "{}");
    ASSERT_TRUE (server.running());
    for (const auto& c : cases)
    {
        server.setReply (c.status, c.body);
        const auto said = startAt (server.baseUrl(), "x");
        EXPECT_EQ (said, c.said) << c.status << " " << c.body;
        // Every case got an HTTP reply, even the empty 502, so the connection worked and no
        // sentence may blame the internet.
        EXPECT_FALSE (said.contains ("internet")) << "a reply is no sign of a lost connection";
    }

    // A 200 whose body has no session still counts as a failure and gives couldNotStart.
    server.setReply (200, R"({"title": "x"})");
    EXPECT_EQ (startAt (server.baseUrl(), "x"), ServiceApi::couldNotStart) << "a start without a session";
}

TEST_F (GoLive, ANameWithAControlCharacterGoesOutAsJsonAnyReaderTakes)
{
    FixedReplyServer server (400, R"({"error": "Names cannot hold control characters."})");
    ASSERT_TRUE (server.running());
    // In C++ source "\\a" is a backslash and the letter a, not the bell.
    const auto title = "Morning" + juce::String::charToString (7) + "\\a service";
    EXPECT_EQ (startAt (server.baseUrl(), title),
               "The service refused to start the broadcast: Names cannot hold control characters.");
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);

    TempFolder temp;
    const auto sent = temp / "sent.json";
    // The body is written byte for byte, so Python reads exactly what went out on the wire.
    ASSERT_TRUE (sent.replaceWithData (requests[0].body.getData(), requests[0].body.getSize()));
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray{
        "python3", "-c", "import json, sys\nprint(json.dumps(json.load(open(sys.argv[1], 'rb'))['title']))",
        sent.getFullPathName() }));
    // readAllProcessOutput reads until the process ends, so out holds the complete printed line.
    const auto out = python.readAllProcessOutput().trim();
    EXPECT_EQ (out, R"("Morning\u0007\\a service")") << requests[0].body.toString();
}
