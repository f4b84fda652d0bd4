// Every call of the booth's typed service client against our local listening service: what goes
// over the wire, what is read from the reply, and what the operator is told when it fails.
#include "broadcast/ServiceApi.h"

#include "broadcast/RecordedServices.h"
#include "support/ListeningService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
const juce::String code = "DEMO2024";

class ServiceApiCalls : public ::testing::Test
{
protected:
    // Each test stops at once if the local listening service did not start, since every call below
    // goes to it.
    void SetUp() override { ASSERT_TRUE (service.running()); }

    /** A listener's message on the church's page; its HTTP status. */
    int listenerSays (const juce::String& listener, const juce::String& text) const
    {
        // Posts as a listener straight through the raw client, not through the booth API, so tests
        // can fill the chat and check the service's own answer.
        return client
            .postJson ("/api/listen/demo/chat", {},
                       jsonObject ({ { "listener", listener }, { "name", "Ann" }, { "text", text } }))
            .status;
    }

    // Looks the id up in a fresh listing. It returns a void var when the list is missing or holds
    // no such id, which is how a deletion is confirmed.
    juce::var recordingById (const juce::String& id) const
    {
        const auto list = api.listRecordings();
        if (const auto* items = list.recordings.getArray())
            for (const auto& item : *items)
                if (item["id"].toString() == id)
                    return item;
        return {};
    }

    // Members are built in declaration order, so the service must come before the client that
    // takes its base URL, and the client before the API that uses it.
    ListeningService service;
    ServiceClient client{ service.baseUrl() };
    // The church starts fully known: booth code, slug "demo" and name, as after a sign-in.
    ServiceApi api{ client, { code, "demo", "Demo Church" } };
};
} // namespace

TEST_F (ServiceApiCalls, SignInNamesTheChurchOrSaysWhyNot)
{
    // A church with only its code must be completed by sign-in, which fills in the slug and the
    // name.
    const auto signedIn = api.withChurch ({ code, {}, {} }).signIn();
    EXPECT_TRUE (signedIn.signedIn());
    EXPECT_EQ (signedIn.slug, "demo");
    EXPECT_EQ (signedIn.name, "Demo Church");
    ASSERT_EQ (service.requestsOf ("POST", "/api/booth/login").size(), 1);
    // Sign-in sends the code without any request body.
    EXPECT_EQ ((int) service.requestsOf ("POST", "/api/booth/login")[0]["length"], 0) << "no body";

    const auto wrong = api.withChurch ({ "WRONG1", {}, {} }).signIn();
    EXPECT_FALSE (wrong.signedIn());
    EXPECT_EQ (wrong.status, 403);

    // A 200 reply whose text is not the expected JSON still counts as no sign-in, because no slug
    // can be read from it.
    service.addFault (jsonObject ({ { "path", "/api/booth/login" }, { "status", 200 }, { "text", "<html>" } }));
    const auto odd = api.signIn();
    EXPECT_EQ (odd.status, 200);
    EXPECT_FALSE (odd.signedIn()) << "a church without its slug is no sign-in";

    const struct
    {
        int status;
        const char* text;
    } cases[] = {
        { 0, "Could not reach the service. Check the internet." },
        { 200, "The service did not answer as it should. Try again in a minute." },
        { 403, "That booth code is not right." },
        { 401, "That booth code is not right." },
        { 429, "Too many wrong codes were tried from this computer. Wait a minute, then try again." },
        { 503, "The service is having trouble right now. Wait a minute, then try again." },
    };
    // Status 0 stands for no answer at all and 200 for an answer that could not be read. 401 and
    // 403 both mean a wrong code.
    for (const auto& c : cases)
        EXPECT_EQ (ServiceApi::signInProblem (c.status), c.text) << c.status;
}

TEST_F (ServiceApiCalls, ABroadcastStartsIsRenamedCarriesSegmentsAndStops)
{
    // Spaces around the title are expected to be trimmed before sending, and the reply carries the
    // saved title.
    const auto started = api.startBroadcast ("  Morning  ");
    ASSERT_TRUE (started.started) << started.problem;
    EXPECT_TRUE (started.session.isNotEmpty());
    EXPECT_EQ (started.title, "Morning") << "sent trimmed";

    const auto renamed = api.renameBroadcast (started.session, " Evening ");
    EXPECT_TRUE (renamed.renamed);
    EXPECT_EQ (renamed.title, "Evening");

    // One second of AAC frames must give more than ten frames, so the first ten can form one
    // segment.
    const auto frames = recorded::aacFrames (1.0);
    ASSERT_GT (frames.size(), 10);
    const auto segment = recorded::segmentOf (frames, 0, 10);
    EXPECT_EQ (api.sendSegment (started.session, 0, "0.213", "09000900", segment).status, 200);
    // Level digits go out only in whole groups of four.
    EXPECT_EQ (api.sendSegment (started.session, 1, "0.213", "090", segment).status, 200);
    const auto puts = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_EQ (puts.size(), 2);
    // The session id is put into the query escaped, so the expected path has to escape it the same
    // way.
    const auto escaped = juce::URL::addEscapeChars (started.session, true);
    EXPECT_EQ (puts[0]["path"].toString(), "/api/booth/demo/seg?session=" + escaped + "&seq=0&dur=0.213&lv=09000900");
    // "090" holds no whole group of four digits, so the lv parameter is left off entirely.
    EXPECT_EQ (puts[1]["path"].toString(), "/api/booth/demo/seg?session=" + escaped + "&seq=1&dur=0.213");
    EXPECT_EQ (puts[0]["contentType"].toString(), "audio/aac");
    EXPECT_EQ ((int) puts[0]["length"], (int) segment.getSize());

    EXPECT_TRUE (api.stopBroadcast (started.session));
    // The stopped broadcast is listed under its session id, with the title from the rename.
    EXPECT_EQ (recordingById (started.session)["title"].toString(), "Evening");

    // The session is over: the service refuses its segments, and a rename says why.
    EXPECT_EQ (api.sendSegment (started.session, 2, "0.213", {}, segment).status, 409);
}

TEST_F (ServiceApiCalls, FailuresAreToldInTheOperatorsWords)
{
    const auto error = [] (int status, const juce::String& text) {
        // An error reply carries a JSON body whose "error" text is what the operator may be shown.
        return jsonObject ({ { "status", status }, { "body", jsonObject ({ { "error", text } }) } });
    };
    // A rule that closes the connection gives no reply, so each expected text for it is the
    // no-answer message.
    const auto closed = jsonObject ({ { "close", true } });
    const auto fault = [this] (const juce::String& path, juce::var rule)
    {
        // Every fault path is under the church's booth prefix, so callers pass only the last part,
        // such as "/start".
        rule.getDynamicObject()->setProperty ("path", "/api/booth/demo" + path);
        service.addFault (rule);
    };

    // Going live
    const struct
    {
        juce::var rule;
        juce::String text;
    } starts[] = {
        { error (400, "Names may not hold DEMO2024."),
          juce::String (ServiceApi::refusedBecause) + "Names may not hold [code]." },
        { jsonObject ({ { "status", 422 }, { "text", "no" } }), ServiceApi::refusedToStart },
        { error (413, "Too large."), ServiceApi::tooLargeToStart },
        { error (502, "Down."), ServiceApi::troubleToStart },
        { closed, ServiceApi::couldNotStart },
    };
    for (const auto& c : starts)
    {
        fault ("/start", c.rule);
        const auto started = api.startBroadcast ("x");
        EXPECT_FALSE (started.started);
        EXPECT_EQ (started.problem, c.text);
    }

    // Renaming on the air
    fault ("/title", error (404, "No such session for DEMO2024."));
    // The booth code is masked in rename problems just as it is in start problems.
    EXPECT_EQ (api.renameBroadcast ("s", "x").problem, "No such session for [code].");
    fault ("/title", jsonObject ({ { "status", 500 }, { "text", "" } }));
    EXPECT_EQ (api.renameBroadcast ("s", "x").problem, ServiceApi::nameNotSaved);
    fault ("/title", closed);
    EXPECT_EQ (api.renameBroadcast ("s", "x").problem, ServiceApi::nameNotSavedNoAnswer);

    // Chat
    fault ("/chat", error (400, "Too long."));
    EXPECT_EQ (api.sendChat ("x"), "Too long.");
    fault ("/chat", closed);
    EXPECT_EQ (api.sendChat ("x"), ServiceApi::didNotSend);
    fault ("/settings", error (500, "Down."));
    // A failed settings change yields an empty optional, not a false value.
    EXPECT_FALSE (api.setChatOn (true).has_value());
    fault ("/chat", jsonObject ({ { "status", 503 } }));
    EXPECT_FALSE (api.pollChat (0, 10).answered);
    fault ("/chat", jsonObject ({ { "status", 200 }, { "text", "<html>" } }));
    EXPECT_FALSE (api.pollChat (0, 10).answered) << "a reply that is not a JSON object says nothing";

    // Earlier services
    const struct
    {
        juce::var rule;
        juce::String list, change;
    } recordings[] = {
        { closed, ServiceApi::couldNotLoadList, ServiceApi::didNotSave },
        { error (403, "Not yours."), "Could not load the list: Not yours. Then press Refresh.",
          "Did not save: Not yours. Try again." },
        { jsonObject ({ { "status", 404 }, { "text", "" } }),
          "Could not load the list: the service refused it. Then press Refresh.",
          "Did not save: the service refused it. Try again." },
        { error (413, "Big."), "Could not load the list: the service found it too large. Then press Refresh.",
          "Did not save: the service found it too large. Try again." },
        { error (500, "Down."),
          "Could not load the list: the service is having trouble. Wait a minute. Then press Refresh.",
          "Did not save: the service is having trouble. Wait a minute. Try again." },
    };
    for (const auto& c : recordings)
    {
        // The same fault is aimed at the list path and then at the single-recording path, so each
        // status is checked for both kinds of call.
        fault ("/recordings", c.rule);
        const auto list = api.listRecordings();
        EXPECT_FALSE (list.loaded);
        EXPECT_EQ (list.problem, c.list);
        fault ("/recording", c.rule);
        EXPECT_EQ (api.keepRecording ("x", true), c.change);
    }

    // Problem reports
    const struct
    {
        juce::var rule;
        juce::String because;
    } reports[] = {
        { closed, "Could not reach the service" },
        { error (413, "Big."), "The report was too large for the service" },
        { error (400, "Not a PNG."), "The service did not take the report (Not a PNG)" },
        { error (500, "Down."), "The service is having trouble" },
    };
    for (const auto& c : reports)
    {
        fault ("/report", c.rule);
        const auto report = api.sendReport ("note", "log", {});
        EXPECT_FALSE (report.sent);
        EXPECT_EQ (report.notSentBecause, c.because);
    }
}

TEST_F (ServiceApiCalls, ChatGoesBothWaysWithHeartsAndPeak)
{
    const auto started = api.startBroadcast ("Morning");
    ASSERT_TRUE (started.started);
    EXPECT_EQ (api.setChatOn (true), std::optional<bool> (true));
    // Two listener messages, one heart and one booth message give a known chat state, with the
    // booth message last.
    ASSERT_EQ (listenerSays ("ann", "one"), 200);
    ASSERT_EQ (listenerSays ("bob", "two"), 200);
    ASSERT_EQ (client.postJson ("/api/listen/demo/heart", {}, jsonObject ({ { "listener", "ann" } })).status, 200);
    EXPECT_EQ (api.sendChat ("Welcome"), "");

    auto poll = api.pollChat (0, 500);
    ASSERT_TRUE (poll.answered);
    ASSERT_EQ (poll.messages.size(), 3);
    EXPECT_EQ (poll.messages[0].text, "one");
    EXPECT_EQ (poll.messages[0].name, "Ann");
    EXPECT_FALSE (poll.messages[0].booth);
    EXPECT_EQ (poll.messages[2].text, "Welcome");
    EXPECT_TRUE (poll.messages[2].booth);
    // The newest number is the n of the last message returned.
    EXPECT_EQ (poll.newest, poll.messages[2].n);
    EXPECT_TRUE (poll.chatOn);
    EXPECT_EQ (poll.hearts, std::optional<int> (1));
    // Hearts count the single heart sent above, and a peak value must be present.
    EXPECT_TRUE (poll.peak.has_value());

    // Only the newest asked for are kept; the newest number counts them all.
    const auto two = api.pollChat (0, 2);
    ASSERT_EQ (two.messages.size(), 2);
    EXPECT_EQ (two.messages[0].text, "two");
    // Cutting the list to two does not lower the newest number.
    EXPECT_EQ (two.newest, poll.newest);

    api.removeChatMessage (poll.messages[0].n);
    api.blockChatSender (poll.messages[1].n);
    // Asking only after the newest message still reports both the removed message and the blocked
    // sender's message as gone.
    const auto after = api.pollChat (poll.newest, 500);
    ASSERT_TRUE (after.answered);
    EXPECT_TRUE (after.gone.contains (poll.messages[0].n));
    EXPECT_TRUE (after.gone.contains (poll.messages[1].n));
    // Blocking stops that listener's next post with 403.
    EXPECT_EQ (listenerSays ("bob", "again"), 403) << "the blocked sender";
    // The poll after a given number goes as a GET with an after= query, and this one was sent
    // exactly once.
    EXPECT_EQ (service.requestsOf ("GET", "/api/booth/demo/chat?after=" + juce::String (poll.newest)).size(), 1);

    EXPECT_EQ (api.setChatOn (false), std::optional<bool> (false));
    api.stopBroadcast (started.session);
}

TEST_F (ServiceApiCalls, EarlierServicesAreListedChangedAndDownloaded)
{
    // A seven-second broadcast is made through the raw client so that exactly one recording
    // exists.
    const auto id = recorded::broadcastFrames (client, "Morning", recorded::aacFrames (7.0));
    ASSERT_TRUE (id.isNotEmpty());
    const auto list = api.listRecordings();
    ASSERT_TRUE (list.loaded) << list.problem;
    ASSERT_EQ (list.recordings.size(), 1);
    EXPECT_EQ (list.recordings[0]["id"].toString(), id);

    // One hundred letters inside two spaces on each side; trimming leaves 100, which are then cut
    // to 80.
    const auto longName = "  " + juce::String::repeatedString ("a", 100) + "  ";
    EXPECT_EQ (api.renameRecording (id, longName), "");
    EXPECT_EQ (recordingById (id)["title"].toString(), juce::String::repeatedString ("a", 80))
        << "trimmed and cut to 80 characters";
    EXPECT_EQ (api.hideRecording (id, true), "");
    EXPECT_TRUE ((bool) recordingById (id)["hidden"]);
    // Keep is set and then cleared, to show that both values reach the service.
    EXPECT_EQ (api.keepRecording (id, true), "");
    EXPECT_TRUE ((bool) recordingById (id)["keep"]);
    EXPECT_EQ (api.keepRecording (id, false), "");
    EXPECT_FALSE ((bool) recordingById (id)["keep"]);

    TempFolder folder;
    const auto target = folder / "service.aac";
    // An empty string means success. The progress callback is not checked.
    EXPECT_EQ (api.downloadRecording (id, false, target, [] (int) {}), "");
    EXPECT_GT (target.getSize(), 10000) << "seven seconds of sound";

    // Links are built from the base URL: the recording link under /c/<slug> with r=<id>, and the
    // church page at /booth.
    EXPECT_EQ (api.linkToRecording (id), service.baseUrl() + "/c/demo?r=" + id);
    EXPECT_EQ (api.churchPage(), service.baseUrl() + "/booth");

    EXPECT_EQ (api.deleteRecording (id), "");
    EXPECT_TRUE (recordingById (id).isVoid());
    // A second delete gets the service's refusal text, wrapped in the "Did not save" wording.
    EXPECT_EQ (api.deleteRecording (id), "Did not save: There is no such service. Try again.");
}

TEST_F (ServiceApiCalls, AReportGoesOnlyWhenSignedIn)
{
    // Without a slug the report is refused before anything is sent, so the service sees no request
    // at all.
    const auto notSignedIn = api.withChurch ({ code, {}, {} }).sendReport ("note", "log", {});
    EXPECT_FALSE (notSignedIn.sent);
    EXPECT_EQ (notSignedIn.notSentBecause, "Not signed in");
    EXPECT_TRUE (service.requests().isEmpty());

    juce::MemoryOutputStream png;
    // A 4 by 4 RGB image written as a PNG serves as the attached picture.
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 4, 4, true), png);
    const auto sent = api.sendReport ("The sound cut out", "the log", png.getMemoryBlock());
    EXPECT_TRUE (sent.sent) << sent.status << " " << sent.bodyStart;
    EXPECT_EQ (sent.status, 200);
    ASSERT_EQ (service.requestsOf ("POST", "/api/booth/demo/report").size(), 1);
    // Even with a picture attached, the report goes as a single JSON body.
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/report")[0]["contentType"].toString(), "application/json");
}
