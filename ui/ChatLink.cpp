#include "ui/ChatLink.h"

#include "base/Json.h"

#include <limits>

namespace ui
{
namespace
{
constexpr int jsonTimeoutMs = 20000;
constexpr juce::int64 largestInt = std::numeric_limits<int>::max();

/** A message number as the service gives it (counting from 1); nothing for anything else. */
std::optional<int> messageNumber (const juce::var& value)
{
    if (const auto n = json::wholeNumber (value, 1, largestInt))
        return (int) *n;
    return std::nullopt;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}
} // namespace

ChatLink::ChatLink (const ServiceClient& serviceToUse, Getter codeGetter, Getter slugGetter, ChatView& chatView)
    : service (serviceToUse)
    , code (std::move (codeGetter))
    , slug (std::move (slugGetter))
    , view (&chatView)
{
    chatView.onToggle = [this] (bool on) { toggle (on); };
    chatView.onSend = [this] (const juce::String& text) { sendText (text); };
    chatView.onRemove = [this] (int n, bool block) { remove (n, block); };
}

ChatLink::~ChatLink()
{
    calls.stopAll();
    if (view != nullptr)
    {
        view->onToggle = nullptr;
        view->onSend = nullptr;
        view->onRemove = nullptr;
    }
}

void ChatLink::launch (
    std::function<ServiceReply (const ServiceClient&, const juce::String& code, const juce::String& slug)> call,
    std::function<void (ChatLink&, const ServiceReply&)> done)
{
    juce::WeakReference<ChatLink> self (this);
    const auto launched = calls.run ("Chat",
                                     [self, service = service, code = code ? code() : juce::String(),
                                      slug = slug ? slug() : juce::String(), call = std::move (call), done]() mutable
                                     {
                                         auto reply = std::make_shared<ServiceReply> (call (service, code, slug));
                                         juce::MessageManager::callAsync (
                                             [self, reply, done = std::move (done)]
                                             {
                                                 if (auto* link = self.get())
                                                     done (*link, *reply);
                                             });
                                     });
    if (! launched)
        done (*this, ServiceReply{}); // no thread to spare: as if the call found no service
}

void ChatLink::poll()
{
    if (inFlight || ! slug || slug().isEmpty())
        return;
    inFlight = true;
    const auto after = chatCursor;
    const auto asked = generation;
    launch (
        [after] (const ServiceClient& s, const juce::String& c, const juce::String& sl)
        {
            return s.request ("GET", "/api/booth/" + sl + "/chat?after=" + juce::String (after), c, std::nullopt,
                              "application/json", jsonTimeoutMs);
        },
        [asked] (ChatLink& link, const ServiceReply& reply) { link.pollAnswered (asked, reply); });
}

void ChatLink::restart()
{
    ++generation;
    inFlight = false;
    chatCursor = 0;
    if (view != nullptr)
        view->clearMessages();
}

void ChatLink::pollAnswered (int askedGeneration, const ServiceReply& reply)
{
    if (askedGeneration != generation)
        return; // asked before the broadcast restarted; a new poll may already be out
    inFlight = false;
    // A 200 that is not a JSON object (a proxy's page, a cut reply) says nothing: read as one
    // it would switch the chat off on screen and zero the hearts.
    if (reply.status != 200 || ! reply.json.isObject() || view == nullptr)
        return;

    // A reply is read item by item: an entry that is not a message object, or whose number is
    // not a whole number the booth can count with, is skipped and the rest is used. Only the
    // newest messages the view keeps are made at all, however long the reply.
    juce::Array<ChatMessage> added;
    if (const auto* msgs = reply.json["msgs"].getArray())
    {
        for (const auto& item : *msgs)
        {
            const auto n = item.isObject() ? messageNumber (item["n"]) : std::nullopt;
            if (! n.has_value())
                continue;
            ChatMessage m;
            m.n = *n;
            m.name = replyText (item, "name");
            m.text = replyText (item, "text");
            m.booth = (bool) item["booth"];
            chatCursor = juce::jmax (chatCursor, m.n);
            added.add (m);
            if (added.size() > 2 * ChatView::maxMessages)
                added.removeRange (0, added.size() - ChatView::maxMessages);
        }
    }
    if (added.size() > ChatView::maxMessages)
        added.removeRange (0, added.size() - ChatView::maxMessages);
    juce::Array<int> gone;
    if (const auto* numbers = reply.json["gone"].getArray())
        for (const auto& n : *numbers)
            if (const auto number = messageNumber (n))
                gone.add (*number);

    view->addMessages (added, gone);
    view->setChatOn ((bool) reply.json["on"]);
    if (const auto h = json::wholeNumber (reply.json["hearts"], 0, largestInt))
        heartCount = (int) *h;
    if (const auto p = json::wholeNumber (reply.json["peak"], 0, largestInt))
        peakCount = (int) *p;
    if (onCounts)
        onCounts (heartCount, peakCount);
}

void ChatLink::toggle (bool on)
{
    if (! slug || slug().isEmpty())
        return;
    launch (
        [on] (const ServiceClient& s, const juce::String& c, const juce::String& sl) {
            return s.postJson ("/api/booth/" + sl + "/settings", c, object ({ { "chatOn", on } }));
        },
        [] (ChatLink& link, const ServiceReply& reply)
        {
            if (reply.status == 200 && link.view != nullptr)
                link.view->setChatOn ((bool) reply.json["chatOn"]);
        });
}

void ChatLink::sendText (const juce::String& text)
{
    if (! slug || slug().isEmpty())
    {
        if (view != nullptr)
            view->setSendStatus ("That did not send.");
        return;
    }
    launch (
        [text] (const ServiceClient& s, const juce::String& c, const juce::String& sl) {
            return s.postJson ("/api/booth/" + sl + "/chat", c, object ({ { "text", text } }));
        },
        [] (ChatLink& link, const ServiceReply& reply)
        {
            if (link.view == nullptr)
                return;
            const auto error = withoutCode (replyText (reply.json, "error"), link.code ? link.code() : juce::String());
            link.view->setSendStatus (reply.status == 200  ? juce::String()
                                      : error.isNotEmpty() ? error
                                                           : juce::String ("That did not send."));
        });
}

void ChatLink::remove (int n, bool block)
{
    if (! slug || slug().isEmpty())
        return;
    launch (
        [n, block] (const ServiceClient& s, const juce::String& c, const juce::String& sl) {
            return s.postJson ("/api/booth/" + sl + "/chat", c,
                               object ({ { "n", n }, { block ? "block" : "remove", true } }));
        },
        [] (ChatLink&, const ServiceReply&) {});
}
} // namespace ui
