#pragma once

#include "ui/BackgroundCalls.h"
#include "ui/ChatView.h"
#include "ui/ChurchSession.h"

#include <functional>
#include <memory>

namespace ui
{
/** The chat's conversation with the listening service, for the main screen: polls for new
    messages (the owner calls poll every 3 s while live, every 10 s otherwise), and turns the
    chat view's send, remove, block and on/off requests into service calls. Every call runs on a
    short-lived thread of its own with a copy of the session's service; its result comes back to
    the message thread and is dropped when this link is gone. Message thread only. */
class ChatLink : private ChurchSession::Listener
{
public:
    /** Talks to the service for the session's church at the time of each call (nothing is
        called while not signed in), hands each poll's hearts and most listeners to the session,
        starts again with each broadcast, and drives view, whose onToggle, onSend and onRemove it
        sets. Both must outlive the link. */
    ChatLink (ChurchSession& session, ChatView& view);
    ~ChatLink() override;

    /** Asks for messages newer than the cursor; nothing when a poll is still in flight or when
        not signed in. A poll that fails leaves everything as it was. */
    void poll();

    /** A broadcast starts: empties the view and polls from the start again. A poll still in
        flight for the broadcast before is dropped when it comes back. */
    void restart();

    bool pollInFlight() const { return inFlight; }
    int cursor() const { return chatCursor; }

private:
    void broadcastStarted() override { restart(); }
    void liveChanged() override;
    void pollAnswered (int generation, const ChatPoll& poll);
    void toggle (bool on);
    void sendText (const juce::String& text);
    void remove (int n, bool block);

    /** Runs call on a thread of calls and then done with its result on the message thread,
        unless this link is gone by then. */
    template <typename Result>
    void launch (std::function<Result (const ServiceApi&)> call, std::function<void (ChatLink&, const Result&)> done);

    ChurchSession& session;
    juce::Component::SafePointer<ChatView> view;
    int chatCursor = 0;
    bool inFlight = false;
    int generation = 0; ///< raised by restart: older polls' replies are stale
    /** Polls and sends still under way. A poll goes out every few seconds while live, so one is
        often in flight when the program closes: the link stops and waits for them as it goes. */
    BackgroundCalls calls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChatLink)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatLink)
};
} // namespace ui
