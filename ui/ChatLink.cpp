/*
 * Connects the chat view to the listening service. The constructor takes over the view's three
 * callbacks and listens to the session. Each request, and each poll the owner asks for, goes
 * through launch, which runs the service call on a background thread and brings the result back to
 * the message thread. A generation counter and an in-flight flag keep one current poll at a time
 * and drop replies from before a restart, and the cursor only moves forward.
 */
#include "ui/ChatLink.h"

namespace ui
{
ChatLink::ChatLink (ChurchSession& churchSession, ChatView& chatView)
    : session (churchSession)
    , view (&chatView)
{
    chatView.onToggle = [this] (bool on) { toggle (on); };
    chatView.onSend = [this] (const juce::String& text) { sendText (text); };
    chatView.onRemove = [this] (int n, bool block) { remove (n, block); };
    session.addListener (this);
}

ChatLink::~ChatLink()
{
    // Unregistering comes first, so no session event reaches the link while stopAll waits for
    // calls still running. The view's callbacks are cleared afterwards, if the view still exists,
    // so they cannot reach a destroyed link.
    session.removeListener (this);
    calls.stopAll();
    if (view != nullptr)
    {
        view->onToggle = nullptr;
        view->onSend = nullptr;
        view->onRemove = nullptr;
    }
}

template <typename Result>
void ChatLink::launch (std::function<Result (const ServiceApi&)> call,
                       std::function<void (ChatLink&, const Result&)> done)
{
    juce::WeakReference<ChatLink> self (this);
    // The service is copied when the call is launched, so the thread never touches the session.
    // done is copied rather than moved into the thread's lambda because the fallback below still
    // needs it.
    const auto launched = calls.run ("Chat",
                                     [self, service = session.service(), call = std::move (call), done]() mutable
                                     {
                                         auto result = std::make_shared<Result> (call (service));
                                         juce::MessageManager::callAsync (
                                             [self, result, done = std::move (done)]
                                             {
                                                 // self is empty once the link is destroyed, and the
                                                 // result is then dropped.
                                                 if (auto* link = self.get())
                                                     done (*link, *result);
                                             });
                                     });
    if (! launched)
        done (*this, Result{}); // no thread to spare: as if the call found no service
}

void ChatLink::liveChanged()
{
    if (view != nullptr)
        view->setLive (session.isLive());
}

void ChatLink::poll()
{
    if (inFlight || ! session.isSignedIn())
        return;
    inFlight = true;
    const auto after = chatCursor;
    // The cursor and generation are read when the poll goes out, not when it answers.
    const auto asked = generation;
    launch<ChatPoll> ([after] (const ServiceApi& service) { return service.pollChat (after, ChatView::maxMessages); },
                      [asked] (ChatLink& link, const ChatPoll& poll) { link.pollAnswered (asked, poll); });
}

void ChatLink::restart()
{
    ++generation;
    inFlight = false;
    chatCursor = 0;
    if (view != nullptr)
        view->clearMessages();
}

void ChatLink::pollAnswered (int askedGeneration, const ChatPoll& poll)
{
    if (askedGeneration != generation)
        return; // asked before the broadcast restarted; a new poll may already be out
    // A poll that got no answer only clears the flag; the cursor stays, so the next poll asks for
    // the same messages.
    inFlight = false;
    if (! poll.answered || view == nullptr)
        return;

    // jmax keeps the cursor from moving back if an answer reports an older newest.
    chatCursor = juce::jmax (chatCursor, poll.newest);
    juce::Array<ChatMessage> added;
    for (const auto& item : poll.messages)
    {
        ChatMessage m;
        m.n = item.n;
        m.name = item.name;
        m.text = item.text;
        m.booth = item.booth;
        added.add (m);
    }
    view->addMessages (added, poll.gone);
    view->setChatOn (poll.chatOn);
    // Any count the poll left out keeps its current session value.
    session.setCounts (poll.hearts.value_or (session.hearts()), poll.peak.value_or (session.peak()));
}

void ChatLink::toggle (bool on)
{
    if (! session.isSignedIn())
        return;
    launch<std::optional<bool>> ([on] (const ServiceApi& service) { return service.setChatOn (on); },
                                 [] (ChatLink& link, const std::optional<bool>& chatOn)
                                 {
                                     // The view changes only when the service answers with the new
                                     // state; otherwise the switch stays as it was.
                                     if (chatOn.has_value() && link.view != nullptr)
                                         link.view->setChatOn (*chatOn);
                                 });
}

void ChatLink::sendText (const juce::String& text)
{
    if (! session.isSignedIn())
    {
        if (view != nullptr)
            view->setSendStatus (ServiceApi::didNotSend);
        return;
    }
    // A call that could not be made reads as no answer.
    struct Sent
    {
        juce::String problem = ServiceApi::didNotSend;
    };
    launch<Sent> ([text] (const ServiceApi& service) { return Sent{ service.sendChat (text) }; },
                  [] (ChatLink& link, const Sent& sent)
                  {
                      if (link.view != nullptr)
                          link.view->setSendStatus (sent.problem);
                  });
}

void ChatLink::remove (int n, bool block)
{
    if (! session.isSignedIn())
        return;
    struct Done
    {
    };
    // Remove and block report nothing back; the view changes only through the removed numbers in
    // later polls.
    launch<Done> (
        [n, block] (const ServiceApi& service)
        {
            if (block)
                service.blockChatSender (n);
            else
                service.removeChatMessage (n);
            return Done{};
        },
        [] (ChatLink&, const Done&) {});
}
} // namespace ui
