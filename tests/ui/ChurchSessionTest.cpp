// The one church session of the console: who hears what, and when.
#include "ui/ChurchSession.h"

#include "ui/ChatLink.h"
#include "ui/ChatView.h"

#include <gtest/gtest.h>

namespace
{
/** Counts what a view hears. */
struct Heard : ChurchSession::Listener
{
    // Each override bumps only its own counter, so a test can read how many times the session
    // called each listener method since it was added.
    void churchChanged() override { ++church; }
    void broadcastStarted() override { ++started; }
    void liveChanged() override { ++live; }
    void countsChanged() override { ++counts; }
    int church = 0, started = 0, live = 0, counts = 0;
};
} // namespace

// One session goes through sign-in, stream name, counts, a broadcast and sign-out, and each step
// is checked to notify once, with a repeated identical call notifying nobody.
TEST (ChurchSession, ViewsHearEachChangeOnce)
{
    // Port 9 on the loopback address is only carried as the client's origin; the test reads it
    // back through service() and makes no call to it.
    ChurchSession session (ServiceClient ("http://127.0.0.1:9"));
    Heard heard;
    session.addListener (&heard);
    EXPECT_FALSE (session.isSignedIn());

    session.setChurch ({ "DEMO2024", "demo", "Demo Church" });
    session.setChurch ({ "DEMO2024", "demo", "Demo Church" });
    EXPECT_EQ (heard.church, 1) << "the same church again is no change";
    EXPECT_TRUE (session.isSignedIn());
    EXPECT_EQ (session.service().church().slug, "demo") << "its calls are the church's";
    EXPECT_EQ (session.service().client().origin(), "http://127.0.0.1:9");
    // serviceFor builds a service for a code other than the signed-in church's, and that church
    // carries only the code, with an empty slug.
    EXPECT_EQ (session.serviceFor ("OTHER1").church().code, "OTHER1");
    EXPECT_EQ (session.serviceFor ("OTHER1").church().slug, "") << "a code to sign in with names no church yet";

    EXPECT_TRUE (session.setStreamName ("Morning"));
    EXPECT_FALSE (session.setStreamName ("Morning"));

    session.setCounts (3, 5);
    session.setCounts (3, 5);
    EXPECT_EQ (heard.counts, 1);
    // After setCounts (3, 5), one broadcastStarted gives one start, one live change and one counts
    // change, because it zeroes the hearts and the peak.
    session.broadcastStarted();
    EXPECT_EQ (heard.started, 1);
    EXPECT_EQ (heard.live, 1);
    EXPECT_TRUE (session.isLive());
    EXPECT_EQ (session.hearts(), 0) << "a new broadcast counts from 0";
    EXPECT_EQ (session.peak(), 0);
    EXPECT_EQ (heard.counts, 2);
    // Setting live while already live must notify nobody, so only going off air moves the live
    // count from 1 to 2.
    session.setLive (true);
    session.setLive (false);
    EXPECT_EQ (heard.live, 2);

    // Signing out is a second church change, and it clears the code and the stream name.
    session.signOut();
    EXPECT_EQ (heard.church, 2);
    EXPECT_FALSE (session.isSignedIn());
    EXPECT_EQ (session.church().code, "");
    EXPECT_EQ (session.streamName(), "") << "the stream name was the church's";
    session.removeListener (&heard);
}

TEST (ChurchSession, TheChatFollowsTheBroadcast)
{
    // The link ties the view to the session, so a new broadcast empties the view and puts the
    // link's cursor back to 0.
    ChurchSession session (ServiceClient ("http://127.0.0.1:9"));
    ui::ChatView view;
    ui::ChatLink link (session, view);
    ui::ChatMessage m;
    m.n = 4;
    m.text = "from the broadcast before";
    view.addMessages ({ m }, {});
    ASSERT_EQ (view.getMessages().size(), 1);

    session.broadcastStarted();
    EXPECT_TRUE (view.getMessages().isEmpty()) << "a new broadcast starts an empty chat";
    EXPECT_EQ (link.cursor(), 0);
    EXPECT_EQ (view.stateLabel().getText(), "Chat is off. Listeners can't send messages.");
    // The label depends on both the chat switch and the live state: chat on while live gives one
    // sentence, and going off air with chat still on gives another.
    view.setChatOn (true);
    EXPECT_EQ (view.stateLabel().getText(), "Chat is on while you're live.");
    session.setLive (false);
    EXPECT_EQ (view.stateLabel().getText(), "Chat opens when you go live.");
}
