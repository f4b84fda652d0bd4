// The chat panel and its conversation with the real local listening service: listeners'
// messages arriving in order, the booth's reply, remove, block, the chat switch, messages that
// must stay plain text inside their rows, and polls that fail.
#include "support/FixedReplyServer.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"
#include "ui/BoothLook.h"
#include "ui/ChatLink.h"
#include "ui/ChatView.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr const char* code = "DEMO2024";
constexpr const char* slug = "demo";
constexpr int waitMs = 20000;

ui::ChatMessage message (int n, const juce::String& name, const juce::String& text, bool booth = false)
{
    ui::ChatMessage m;
    m.n = n;
    m.name = name;
    m.text = text;
    m.booth = booth;
    return m;
}

juce::StringArray textsOf (const ui::ChatView& view)
{
    juce::StringArray texts;
    for (const auto& m : view.getMessages())
        texts.add (m.text);
    return texts;
}

/** The view and its link to a running service with a live broadcast. */
struct ChatRig
{
    ListeningService service;
    ServiceClient client{ service.baseUrl() };
    ChurchSession session{ client };
    ui::ChatView view;
    ui::ChatLink link{ session, view };

    ChatRig()
    {
        look::BoothLook::installed();
        view.setSize (420, 560);
        session.setChurch ({ code, slug, "Demo Church" });
    }

    /** Starts a broadcast as the booth's GO LIVE does, and tells the view, as the screen does. */
    void goLive()
    {
        const auto reply = client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", "Morning" } }));
        ASSERT_EQ (reply.status, 200) << reply.body;
        view.setLive (true);
    }

    /** A listener's message as the listener page sends it; the HTTP status. */
    int listenerSays (const juce::String& listener, const juce::String& name, const juce::String& text) const
    {
        return client
            .postJson ("/api/listen/demo/chat", {},
                       jsonObject ({ { "listener", listener }, { "name", name }, { "text", text } }))
            .status;
    }

    /** One poll, waited for. */
    void pollNow()
    {
        link.poll();
        ASSERT_TRUE (link.pollInFlight());
        ASSERT_TRUE (waitUntil ([this] { return ! link.pollInFlight(); }, waitMs));
    }

    void switchChat (bool on)
    {
        view.chatSwitch().onClick();
        ASSERT_TRUE (waitUntil ([&] { return view.isChatOn() == on; }, waitMs));
    }

    int rowOf (const juce::String& text) const { return textsOf (view).indexOf (text); }
    int rowWidth() { return view.list().getVisibleRowWidth(); }
};
} // namespace

TEST (Chat, ListenersReplyRemoveAndBlockThroughTheService)
{
    ChatRig rig;
    ASSERT_TRUE (rig.service.running());
    rig.goLive();
    rig.switchChat (true);
    EXPECT_EQ (rig.view.chatSwitch().getButtonText(), "Turn chat off");
    EXPECT_EQ (rig.view.stateLabel().getText(), "Chat is on while you're live.");

    ASSERT_EQ (rig.listenerSays ("ann", "Ann", "one"), 200);
    ASSERT_EQ (rig.listenerSays ("bob", "Bob", "two"), 200);
    ASSERT_EQ (rig.listenerSays ("ann", "Ann", "three"), 200);
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "one", "two", "three" }));
    EXPECT_EQ (rig.view.getMessages()[1].name, "Bob");
    EXPECT_FALSE (rig.view.getMessages()[1].booth);
    EXPECT_EQ (rig.link.cursor(), rig.view.getMessages().getLast().n);
    EXPECT_EQ (rig.session.hearts(), 0);

    // The operator's reply shows once a poll brings it back, as the booth's own.
    rig.view.messageBox().setText ("  Welcome, everyone  ");
    rig.view.sendButton().onClick();
    EXPECT_TRUE (rig.view.messageBox().isEmpty());
    ASSERT_TRUE (
        waitUntil ([&] { return rig.service.requestsOf ("POST", "/api/booth/demo/chat").size() == 1; }, waitMs));
    rig.pollNow();
    ASSERT_EQ (rig.view.getMessages().size(), 4);
    EXPECT_EQ (rig.view.getMessages()[3].text, "Welcome, everyone");
    EXPECT_TRUE (rig.view.getMessages()[3].booth);
    EXPECT_EQ (rig.view.getSendStatus(), "");

    // Remove "two": it goes when a poll lists it as gone.
    const auto w = rig.rowWidth();
    rig.view.clickRow (rig.rowOf ("two"), w - 100, w);
    ASSERT_TRUE (
        waitUntil ([&] { return rig.service.requestsOf ("POST", "/api/booth/demo/chat").size() == 2; }, waitMs));
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "one", "three", "Welcome, everyone" }));

    // Block Ann (two clicks): her messages go and her later ones are refused.
    rig.view.clickRow (rig.rowOf ("three"), w - 30, w);
    EXPECT_EQ (rig.view.getPendingBlock(), rig.view.getMessages()[rig.rowOf ("three")].n);
    rig.view.clickRow (rig.rowOf ("three"), w - 30, w);
    ASSERT_TRUE (
        waitUntil ([&] { return rig.service.requestsOf ("POST", "/api/booth/demo/chat").size() == 3; }, waitMs));
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "Welcome, everyone" }));
    EXPECT_EQ (rig.listenerSays ("ann", "Ann", "four"), 403);
    // The block holds Ann's address too for this broadcast; every listener of this test sends
    // from this computer, so Bob is held with her (the service's own tests cover other addresses).
    EXPECT_EQ (rig.listenerSays ("bob", "Bob", "five"), 403);
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "Welcome, everyone" }));
}

TEST (Chat, ChatOffRefusesListenersAndASendWhenNotLiveSaysWhy)
{
    ChatRig rig;
    rig.goLive();
    rig.switchChat (true);
    rig.switchChat (false);
    EXPECT_EQ (rig.view.chatSwitch().getButtonText(), "Turn chat on");
    EXPECT_EQ (rig.view.stateLabel().getText(), "Chat is off. Listeners can't send messages.");
    EXPECT_EQ (rig.listenerSays ("ann", "Ann", "hello?"), 403);
    rig.pollNow();
    EXPECT_TRUE (rig.view.getMessages().isEmpty());
    EXPECT_FALSE (rig.view.isChatOn());

    // The service's own words come back under the box when a message cannot go out.
    const auto stop = rig.client.postJson (
        "/api/booth/demo/stop", code,
        jsonObject ({ { "session", rig.service.admin ("GET", "/state")["churches"][0]["session"] } }));
    ASSERT_EQ (stop.status, 200);
    rig.view.messageBox().setText ("anyone there?");
    rig.view.sendButton().onClick();
    ASSERT_TRUE (waitUntil ([&] { return rig.view.getSendStatus().isNotEmpty(); }, waitMs));
    EXPECT_EQ (rig.view.getSendStatus(), "Messages go out while you are live.");
}

TEST (Chat, AFailedPollLeavesTheViewAndTheNextOneRecovers)
{
    ChatRig rig;
    rig.goLive();
    rig.switchChat (true);
    ASSERT_EQ (rig.listenerSays ("ann", "Ann", "first"), 200);
    rig.pollNow();
    ASSERT_EQ (textsOf (rig.view), juce::StringArray ({ "first" }));
    const auto cursor = rig.link.cursor();
    ASSERT_EQ (rig.listenerSays ("ann", "Ann", "second"), 200);

    // A refusal, a connection closed without an answer, and a reply that is not JSON.
    const juce::var faults[] = {
        jsonObject ({ { "method", "GET" }, { "path", "/api/booth/demo/chat" }, { "status", 503 } }),
        jsonObject ({ { "method", "GET" }, { "path", "/api/booth/demo/chat" }, { "close", true } }),
        jsonObject (
            { { "method", "GET" }, { "path", "/api/booth/demo/chat" }, { "status", 200 }, { "text", "<html>" } }),
    };
    for (const auto& fault : faults)
    {
        rig.service.addFault (fault);
        rig.pollNow();
        EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "first" })) << juce::JSON::toString (fault, true);
        EXPECT_EQ (rig.link.cursor(), cursor);
        EXPECT_TRUE (rig.view.isChatOn());
    }

    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "first", "second" }));

    // The service gone altogether: the view stays as it was.
    rig.service.stop();
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "first", "second" }));
    EXPECT_TRUE (rig.view.isChatOn());
}

TEST (Chat, OnlyOnePollIsInFlightAndARestartDropsTheOldOne)
{
    ChatRig rig;
    rig.goLive();
    rig.switchChat (true);
    ASSERT_EQ (rig.listenerSays ("ann", "Ann", "before"), 200);
    rig.service.reset();
    rig.service.addFault (
        jsonObject ({ { "method", "GET" }, { "path", "/api/booth/demo/chat" }, { "delayMs", 1500 } }));

    rig.link.poll();
    rig.link.poll();
    rig.link.poll();
    ASSERT_TRUE (
        waitUntil ([&] { return rig.service.requestsOf ("GET", "/api/booth/demo/chat").size() == 1; }, waitMs));
    // A new broadcast starts while that slow poll is out: its old messages must not land in
    // the new broadcast's empty list.
    rig.link.restart();
    EXPECT_FALSE (rig.link.pollInFlight());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);
    EXPECT_EQ (rig.service.requestsOf ("GET", "/api/booth/demo/chat").size(), 1);
    EXPECT_TRUE (rig.view.getMessages().isEmpty());
    EXPECT_EQ (rig.link.cursor(), 0);
}

TEST (Chat, RowClicksRemoveBlockOnlyOnTheSecondClickAndIgnoreTheBoothsOwn)
{
    look::BoothLook::installed();
    ui::ChatView view;
    view.setSize (420, 560);
    std::vector<std::pair<int, bool>> asked;
    view.onRemove = [&] (int n, bool block) { asked.push_back ({ n, block }); };
    view.addMessages ({ message (1, "Ann", "a"), message (2, "Bob", "b"), message (3, "", "mine", true) }, {});
    const int w = 400;

    struct Click
    {
        int row, x;
        int pendingAfter;
        std::vector<std::pair<int, bool>> askedAfter;
    };
    const Click clicks[] = {
        { 0, 10, 0, {} },                                 // the text: nothing
        { 0, w - 134, 0, { { 1, false } } },              // Remove, left edge
        { 0, w - 73, 0, { { 1, false }, { 1, false } } }, // Remove, right edge
        { 0, w - 71, 0, { { 1, false }, { 1, false } } }, // the gap between
        { 0, w - 70, 1, { { 1, false }, { 1, false } } }, // Block once: "Sure?"
        { 1, w - 10, 2, { { 1, false }, { 1, false } } }, // another row takes the question
        { 0, w - 10, 1, { { 1, false }, { 1, false } } }, // and back
        { 2, w - 10, 1, { { 1, false }, { 1, false } } }, // the booth's own: nothing
        { 2, w - 100, 1, { { 1, false }, { 1, false } } },
        { 0, w - 1, 0, { { 1, false }, { 1, false }, { 1, true } } }, // second click blocks
    };
    for (const auto& c : clicks)
    {
        view.clickRow (c.row, c.x, w);
        EXPECT_EQ (view.getPendingBlock(), c.pendingAfter) << "row " << c.row << " x " << c.x;
        EXPECT_EQ (asked, c.askedAfter) << "row " << c.row << " x " << c.x;
    }
}

TEST (Chat, MessagesInBothListsShowNothingAndSpacesSendNothing)
{
    look::BoothLook::installed();
    ui::ChatView view;
    view.setSize (420, 560);
    int sent = 0;
    view.onSend = [&] (const juce::String&) { ++sent; };

    view.addMessages ({ message (5, "Ann", "kept"), message (6, "Ann", "removed at once") }, { 6 });
    EXPECT_EQ (textsOf (view), juce::StringArray ({ "kept" }));
    view.addMessages ({}, { 5, 99 });
    EXPECT_TRUE (view.getMessages().isEmpty());

    view.messageBox().setText ("   ");
    view.sendButton().onClick();
    EXPECT_EQ (sent, 0);
    EXPECT_EQ (view.messageBox().getText(), "   ");
}

TEST (Chat, MessagesStayPlainTextInsideTheirRows)
{
    look::BoothLook::installed();
    const auto font = look::font (15.0f);
    const auto longWord = juce::String::repeatedString ("W", 5000);
    const juce::String markup = "<b>bold</b> &amp; <script>alert(1)</script> {\\rtf1} **not bold**";
    const juce::String rtl =
        juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d "
                                "\xf0\x9f\x99\x8f\xf0\x9f\x99\x8f");
    const auto manyLines = juce::String ("line one\nline two\r\nline three\nline four");
    const auto longWords = juce::String::repeatedString ("Hallelujah ", 400) + longWord;

    struct Case
    {
        juce::String text;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        { longWord, 2, true },  { markup, 2, false },  { rtl, 1, false },   { manyLines, 2, true },
        { longWords, 2, true }, { "short", 1, false }, { "   ", 0, false },
    };
    for (const auto width : { 30.0f, 246.0f, 700.0f })
    {
        for (const auto& c : cases)
        {
            const auto lines = ui::ChatView::textLines (c.text, font, width);
            const auto label = c.text.substring (0, 20) + " at " + juce::String (width);
            if (width == 246.0f)
            {
                EXPECT_EQ (lines.size(), c.lines) << label;
                EXPECT_EQ (lines.joinIntoString ("").endsWith (juce::String::charToString (0x2026)), c.cut) << label;
            }
            EXPECT_LE (lines.size(), 2) << label;
            for (const auto& line : lines)
                EXPECT_LE (font.getStringWidthFloat (line), width) << label;
        }
    }

    // Markup is shown as typed, not read.
    const auto markupLines = ui::ChatView::textLines (markup, font, 700.0f);
    EXPECT_EQ (markupLines.joinIntoString (" "), markup);
    EXPECT_EQ (ui::ChatView::textLines (manyLines, font, 700.0f),
               juce::StringArray (juce::String ("line one"), "line two" + juce::String::charToString (0x2026)));

    // Drawn: nothing of a message's own colour outside its text box (the Remove and Block
    // column and the rows below stay clean), however long its word.
    ui::ChatView view;
    view.setSize (420, 400);
    view.addMessages ({ message (1, juce::String::repeatedString ("N", 300), longWord), message (2, "Bob", markup),
                        message (3, "Eve", longWords), message (4, "", longWord, true) },
                      {});
    const auto rowWidth = view.list().getVisibleRowWidth();
    juce::Image picture (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (look::colour (look::disabledBlend));
        view.paintEntireComponent (g, true);
    }
    const auto listOrigin = view.list().getPosition() + view.list().getViewport()->getPosition();
    int creamInside = 0;
    for (int row = 0; row < 4; ++row)
    {
        const auto& m = view.getMessages()[row];
        const auto box = ui::ChatView::textBox (m, rowWidth).expanded (1.0f, 3.0f);
        for (int y = 0; y < ui::ChatView::rowHeight; ++y)
        {
            for (int x = 0; x < rowWidth; ++x)
            {
                const auto p = picture.getPixelAt (listOrigin.x + x, listOrigin.y + row * ui::ChatView::rowHeight + y);
                const bool cream = std::abs (p.getRed() - look::colour (look::text).getRed()) < 12 &&
                                   std::abs (p.getGreen() - look::colour (look::text).getGreen()) < 12 &&
                                   std::abs (p.getBlue() - look::colour (look::text).getBlue()) < 12;
                if (! cream)
                    continue;
                if (box.contains ((float) x, (float) y))
                    ++creamInside;
                else
                    ADD_FAILURE() << "message text drawn outside its box in row " << row << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GT (creamInside, 200);
}

TEST (Chat, NothingIsAskedBeforeSigningIn)
{
    ListeningService service;
    look::BoothLook::installed();
    ui::ChatView view;
    ChurchSession session (ServiceClient (service.baseUrl()));
    session.setChurch ({ code, {}, {} });
    ui::ChatLink link (session, view);
    link.poll();
    EXPECT_FALSE (link.pollInFlight());
    view.chatSwitch().onClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (service.requests().isEmpty());

    session.setChurch ({ code, slug, {} });
    link.poll();
    EXPECT_TRUE (link.pollInFlight());
    ASSERT_TRUE (waitUntil ([&] { return ! link.pollInFlight(); }, waitMs));
    EXPECT_EQ (service.requestsOf ("GET", "/api/booth/demo/chat?after=0").size(), 1);
}

TEST (Chat, APollStillOutWhenTheLinkGoesIsStoppedNotLeftRunning)
{
    // While live a poll goes out every few seconds, so the program often closes with one out;
    // left running it would still be inside the network library while the program ends.
    ListeningService service;
    service.addFault (jsonObject ({ { "method", "GET" }, { "path", "/api/booth/demo/chat" }, { "delayMs", 20000 } }));
    look::BoothLook::installed();
    ui::ChatView view;
    ChurchSession session (ServiceClient (service.baseUrl()));
    session.setChurch ({ code, slug, {} });
    auto link = std::make_unique<ui::ChatLink> (session, view);
    const auto chatThreads = []
    {
        int n = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            n += task.getChildFile ("comm").loadFileAsString().trim() == "Chat" ? 1 : 0;
        return n;
    };
    link->poll();
    ASSERT_TRUE (
        waitUntil ([&] { return service.requestsOf ("GET", "/api/booth/demo/chat?after=0").size() == 1; }, waitMs));
    EXPECT_GE (chatThreads(), 1); // the call's, and the watch over its deadline it started

    const auto before = juce::Time::getMillisecondCounterHiRes();
    link.reset();
    // Stopped, not sat out: the reply was 20 s away (and a thread that will not stop is
    // killed after 10 s, which is no way to end a network call either).
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);
    EXPECT_EQ (chatThreads(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the stopped poll's answer finds no link
}

TEST (Chat, NewMessagesScrollTheLastIntoView)
{
    look::BoothLook::installed();
    ui::ChatView view;
    view.setSize (420, 560);
    juce::Array<ui::ChatMessage> many;
    for (int n = 1; n <= 40; ++n)
        many.add (message (n, "Listener", "message " + juce::String (n)));
    view.addMessages (many, {});
    auto* viewport = view.list().getViewport();
    const auto visible = viewport->getViewArea();
    EXPECT_GE (visible.getBottom(), 40 * ui::ChatView::rowHeight);
    EXPECT_GT (visible.getY(), 0);

    // Removing messages does not scroll.
    viewport->setViewPosition (0, 0);
    view.addMessages ({}, { 40 });
    EXPECT_EQ (viewport->getViewArea().getY(), 0);
}

namespace
{
/** The view and its link to a server that answers every poll with one fixed reply. */
struct FixedChatRig
{
    FixedReplyServer server;
    ChurchSession session{ ServiceClient (server.baseUrl()) };
    ui::ChatView view;
    ui::ChatLink link{ session, view };

    explicit FixedChatRig (const juce::String& reply)
        : server (200, reply)
    {
        look::BoothLook::installed();
        view.setSize (420, 560);
        session.setChurch ({ code, slug, "Demo Church" });
    }

    void pollNow()
    {
        link.poll();
        ASSERT_TRUE (link.pollInFlight());
        ASSERT_TRUE (waitUntil ([this] { return ! link.pollInFlight(); }, waitMs));
    }
};

/** A poll reply of n messages numbered 1 to n (with no text, to keep the reply small). */
juce::String flood (int n)
{
    juce::MemoryOutputStream out;
    out << "{\"on\": true, \"msgs\": [";
    for (int i = 1; i <= n; ++i)
        out << (i > 1 ? "," : "") << "{\"n\":" << i << "}";
    out << "]}";
    return out.toString();
}
} // namespace

TEST (Chat, OneNulCharacterCostsOnlyItsOwnMessage)
{
    FixedChatRig rig (R"({"msgs": [{"n": 1, "name": "A\u0000nn", "text": "hello"},
                                   {"n": 2, "name": "Bob", "text": "bad\u0000 text"},
                                   {"n": 3, "name": "Cy", "text": "fine"}],
                          "gone": [], "on": true, "hearts": 5, "peak": 9})");
    ASSERT_TRUE (rig.server.running());
    rig.pollNow();
    const auto nul = juce::String::charToString (0xfffd);
    EXPECT_EQ (textsOf (rig.view).joinIntoString ("|"), "hello|bad" + nul + " text|fine");
    ASSERT_EQ (rig.view.getMessages().size(), 3);
    EXPECT_EQ (rig.view.getMessages()[0].name, "A" + nul + "nn") << "the volunteer sees the message to remove it";
    EXPECT_EQ (rig.link.cursor(), 3);
    EXPECT_TRUE (rig.view.isChatOn());
    EXPECT_EQ (rig.session.hearts(), 5);
    EXPECT_EQ (rig.session.peak(), 9);

    // Later polls go on being read.
    rig.server.setReply (200, R"({"msgs": [{"n": 4, "name": "Di", "text": "next"}], "on": true, "hearts": 6})");
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view).joinIntoString ("|"), "hello|bad" + nul + " text|fine|next");
    EXPECT_EQ (rig.session.hearts(), 6);
}

TEST (Chat, NumbersNoServiceCouldMeanAreSkipped)
{
    FixedChatRig rig (R"({"msgs": [{"n": 1e300, "text": "huge"}, {"n": -4, "text": "negative"},
                                   {"n": 2.5, "text": "fraction"}, {"n": "7", "text": "text"}, "not a message",
                                   {"n": 3, "text": "ok"}],
                          "gone": [1e300, "3x"], "on": true, "hearts": 1e300, "peak": -2})");
    rig.session.setCounts (4, 7);
    rig.pollNow();
    EXPECT_EQ (textsOf (rig.view), juce::StringArray ({ "ok" }));
    EXPECT_EQ (rig.link.cursor(), 3) << "the next poll asks after the last real number";
    EXPECT_EQ (rig.session.hearts(), 4) << "counts that make no sense leave the last ones";
    EXPECT_EQ (rig.session.peak(), 7);
}

TEST (Chat, AFloodKeepsTheNewestAndALongGoneListIsCheap)
{
    // Sixty thousand messages in one poll (under the size a reply may have).
    constexpr int sent = 60000;
    const auto reply = flood (sent);
    ASSERT_LT ((size_t) reply.getNumBytesAsUTF8(), ServiceClient::maxApiReplyBytes);
    FixedChatRig rig (reply);
    rig.pollNow();
    ASSERT_EQ (rig.view.getMessages().size(), ui::ChatView::maxMessages);
    EXPECT_EQ (rig.view.getMessages().getFirst().n, sent - ui::ChatView::maxMessages + 1);
    EXPECT_EQ (rig.view.getMessages().getLast().n, sent);
    EXPECT_EQ (rig.link.cursor(), sent);
    EXPECT_EQ (rig.view.getNumRows(), ui::ChatView::maxMessages);

    // A hundred thousand removed numbers, two of them shown.
    juce::MemoryOutputStream gone;
    gone << "{\"on\": true, \"msgs\": [], \"gone\": [";
    for (int i = 1; i <= 100000; ++i)
        gone << (i > 1 ? "," : "") << (i == 1 ? sent : i == 2 ? sent - 1 : 100000 + i);
    gone << "]}";
    rig.server.setReply (200, gone.toString());
    rig.pollNow();
    EXPECT_EQ (rig.view.getMessages().size(), ui::ChatView::maxMessages - 2);
    EXPECT_EQ (rig.view.getMessages().getLast().n, sent - 2);
}
