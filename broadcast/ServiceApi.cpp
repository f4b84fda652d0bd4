/*
 * Builds the booth's requests to the service through a ServiceClient and reads each reply into a
 * plain result struct. Every call except sign-in goes under the church's slug via apiPath and
 * carries the booth code as its credential. Failed calls become sentences for the operator:
 * failureOf sorts a reply into no connection, too large, refused or service trouble, and a refusal
 * carries the service's own reason. A segment is a PUT of raw AAC bytes with its own deadline.
 * Nothing is kept between calls beyond the client and church given at construction.
 */
#include "broadcast/ServiceApi.h"

#include "base/BoothLog.h"
#include "base/BuildInfo.h"
#include "base/Json.h"
#include "broadcast/ServiceDownload.h"
#include "broadcast/ServiceReason.h"

#include <cmath>
#include <limits>

namespace
{
// The deadline for a segment upload, used in place of ServiceClient::jsonTimeoutMs because its
// body is audio.
constexpr int segmentDeadlineMs = 20000;
constexpr int maxBodyCharacters = 200; ///< of a reply, in the log and on screen
constexpr int maxRecordingTitleLength = 80;
// Held as int64 so it can bound json::wholeNumber; a value inside that range casts to int without
// overflow.
constexpr juce::int64 largestInt = std::numeric_limits<int>::max();

// Builds a JSON object from name/value pairs; the returned var holds the new DynamicObject by
// reference count.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

/** {"session": ..., "title": ...} with the title trimmed; no "session" when it is empty. */
juce::var titleBody (const juce::String& session, const juce::String& title)
{
    auto* o = new juce::DynamicObject();
    // The start call passes an empty session, so its body carries only the title.
    if (session.isNotEmpty())
        o->setProperty ("session", session);
    o->setProperty ("title", title.trim());
    return juce::var (o);
}

/** A message number as the service gives it (counting from 1); nothing for anything else. */
std::optional<int> messageNumber (const juce::var& value)
{
    // The range 1 to largestInt is passed to json::wholeNumber, so zero, negatives and oversized
    // numbers give nothing.
    if (const auto n = json::wholeNumber (value, 1, largestInt))
        return (int) *n;
    return std::nullopt;
}

// Like messageNumber but counting from 0, for the hearts and peak totals of a chat poll.
std::optional<int> countOf (const juce::var& value)
{
    if (const auto n = json::wholeNumber (value, 0, largestInt))
        return (int) *n;
    return std::nullopt;
}

/** What to say when a call about earlier services failed: the internet only when nothing came
    back; a refusal with the service's reason; trouble at the service as such. */
juce::String failureText (const ServiceReply& reply, const juce::String& code, const juce::String& noAnswer,
                          const juce::String& start, const juce::String& next)
{
    // For a refusal with reason "Title too long.", start "Did not save" and next "Try again.", the
    // result is "Did not save: Title too long. Try again."; none, no connection and unexpected all
    // fall through to noAnswer.
    switch (failureOf (reply))
    {
        case ServiceFailure::tooLarge:
            return start + ": the service found it too large. " + next;
        case ServiceFailure::refused:
        {
            // Trailing full stops are cut so the ". " added after the reason does not double them.
            const auto reason = serviceReason (reply, code).trimCharactersAtEnd (".");
            return start + ": " + (reason.isNotEmpty() ? reason : juce::String ("the service refused it")) + ". " +
                   next;
        }
        case ServiceFailure::serviceTrouble:
            return start + ": the service is having trouble. Wait a minute. " + next;
        case ServiceFailure::none:
        case ServiceFailure::noConnection:
        case ServiceFailure::unexpected:
            break;
    }
    return noAnswer;
}

/** Why a report was not sent, as the start of a sentence for the operator. */
juce::String reportNotSentBecause (const ServiceReply& reply, const juce::String& code)
{
    switch (failureOf (reply))
    {
        case ServiceFailure::tooLarge:
            return "The report was too large for the service";
        case ServiceFailure::refused:
        {
            const auto reason = serviceReason (reply, code).trimCharactersAtEnd (".");
            // The reason goes in parentheses only when the service gave one, e.g. "The service did
            // not take the report (note too long)".
            return "The service did not take the report" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
        }
        case ServiceFailure::serviceTrouble:
            return "The service is having trouble";
        case ServiceFailure::none:
        case ServiceFailure::noConnection:
        case ServiceFailure::unexpected:
            break;
    }
    // Reached for none, no connection and unexpected replies.
    return "Could not reach the service";
}
} // namespace

// Both are moved in; who.code authenticates every call and who.slug places most of them under the
// church's path.
ServiceApi::ServiceApi (ServiceClient client, Church church)
    : service (std::move (client))
    , who (std::move (church))
{
}

juce::String ServiceApi::apiPath (const juce::String& call) const
{
    // With slug "grace" and call "/start" this gives "/api/booth/grace/start"; the slug goes in
    // unescaped.
    return "/api/booth/" + who.slug + call;
}

//==============================================================================
SignInReply ServiceApi::signIn() const
{
    // Uses the fixed login path rather than apiPath, since the slug is what sign-in learns; no
    // body is sent, only the code as credential.
    const auto reply = service.request ("POST", "/api/booth/login", who.code, std::nullopt, "application/json",
                                        ServiceClient::jsonTimeoutMs);
    const auto church = reply.json["church"];
    SignInReply result;
    result.status = reply.status;
    result.slug = replyText (church, "slug");
    result.name = replyText (church, "name");
    return result;
}

// Checked in order: 0 is no answer, a 200 reaching here is an unusable reply, 429 is too many
// tries, 500 and above is the service's fault; every other status, such as 401, is read as a wrong
// code.
juce::String ServiceApi::signInProblem (int status)
{
    if (status == 0)
        return "Could not reach the service. Check the internet.";
    if (status == 200)
        return "The service did not answer as it should. Try again in a minute.";
    if (status == 429)
        return "Too many wrong codes were tried from this computer. Wait a minute, then try again.";
    if (status >= 500)
        return "The service is having trouble right now. Wait a minute, then try again.";
    return "That booth code is not right.";
}

//==============================================================================
BroadcastStart ServiceApi::startBroadcast (const juce::String& title) const
{
    const auto reply = service.postJson (apiPath ("/start"), who.code, titleBody ({}, title));
    BroadcastStart result;
    // Read before any check, so the session is filled from whatever JSON came back even when the
    // start failed.
    result.session = replyText (reply.json, "session");

    // A refusal found by the client wins over the status and is passed on unchanged.
    if (reply.refusal.isNotEmpty())
    {
        result.problem = reply.refusal; // already logged by the client
        return result;
    }
    if (reply.status != 200)
    {
        // Status 0 has no body to log; any other body is logged with the code removed and cut to
        // maxBodyCharacters.
        if (reply.status != 0)
            logLine ("The service did not start the broadcast: " +
                     withoutCode (reply.body, who.code).substring (0, maxBodyCharacters).quoted() + " (status " +
                     juce::String (reply.status) + ").");
        // Only a call that got no answer is the internet's fault; a refusal says what the
        // service said, so the operator does not look for a fault where there is none.
        switch (failureOf (reply))
        {
            case ServiceFailure::tooLarge:
                result.problem = tooLargeToStart;
                break;
            case ServiceFailure::refused:
            {
                const auto reason = serviceReason (reply, who.code);
                result.problem =
                    reason.isEmpty() ? juce::String (refusedToStart) : juce::String (refusedBecause) + reason;
                break;
            }
            case ServiceFailure::serviceTrouble:
                result.problem = troubleToStart;
                break;
            case ServiceFailure::none:
            case ServiceFailure::noConnection:
            case ServiceFailure::unexpected:
                result.problem = couldNotStart;
                break;
        }
        return result;
    }
    // Started only on a 200; the title kept is the one in the reply, not the one sent.
    result.started = true;
    result.title = replyText (reply.json, "title");
    return result;
}

BroadcastRename ServiceApi::renameBroadcast (const juce::String& session, const juce::String& title) const
{
    // Only a 200 renames; no answer gets its own sentence, and any other status shows the
    // service's error with the code removed, or a general sentence when it gave none.
    const auto reply = service.postJson (apiPath ("/title"), who.code, titleBody (session, title));
    BroadcastRename result;
    if (reply.status == 200)
    {
        result.renamed = true;
        result.title = replyText (reply.json, "title");
        return result;
    }
    const auto error = replyText (reply.json, "error");
    if (reply.status == 0)
        result.problem = nameNotSavedNoAnswer;
    else
        result.problem = error.isNotEmpty() ? withoutCode (error, who.code) : juce::String (nameNotSaved);
    return result;
}

SegmentReply ServiceApi::sendSegment (const juce::String& session, int number, const juce::String& duration,
                                      const juce::String& levelDigits, const juce::MemoryBlock& bytes) const
{
    // Level digits go only in whole groups of four: 8 digits are sent, 6 are dropped and the
    // segment still goes without them.
    const auto levelPart =
        levelDigits.isNotEmpty() && levelDigits.length() % 4 == 0 ? "&lv=" + levelDigits : juce::String();
    // The id goes out as the service gave it, escaped as a query value.
    const auto path = apiPath ("/seg?session=" + juce::URL::addEscapeChars (session, true) +
                               "&seq=" + juce::String (number) + "&dur=" + duration + levelPart);
    // Status and body are copied for every reply so the caller can tell an accepted segment from a
    // retry or a conflict.
    const auto reply = service.request ("PUT", path, who.code, bytes, "audio/aac", segmentDeadlineMs);
    SegmentReply result;
    result.status = reply.status;
    result.body = reply.body;
    if (reply.status == 200)
    {
        // Read only on a 200; "heard" counts as known only when it is an object, and fields
        // missing inside it read as 0 or false.
        result.listeners = (int) reply.json["listeners"];
        if (const auto& found = reply.json["heard"]; found.isObject())
        {
            result.heard.known = true;
            result.heard.seq = (int) found["seq"];
            result.heard.lufs = (double) found["lufs"];
            result.heard.silent = (bool) found["silent"];
            result.heard.clipped = (bool) found["clipped"];
            result.heard.silentRun = (int) found["silentRun"];
        }
    }
    return result;
}

// Success means a 200 and nothing else.
bool ServiceApi::stopBroadcast (const juce::String& session, const std::optional<BroadcastLoudness>& loudness) const
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("session", session);
    if (loudness.has_value())
    {
        // Kept with the recording; tenths are all a listing shows.
        body->setProperty ("lufs", std::round (loudness->lufs * 10.0) / 10.0);
        body->setProperty ("truePeakDbtp", std::round (loudness->truePeakDbtp * 10.0) / 10.0);
    }
    return service.postJson (apiPath ("/stop"), who.code, juce::var (body)).status == 200;
}

//==============================================================================
ChatPoll ServiceApi::pollChat (int after, int newest) const
{
    // Asks only for messages numbered after `after`; `newest` caps how many are kept.
    const auto reply = service.request ("GET", apiPath ("/chat?after=" + juce::String (after)), who.code, std::nullopt,
                                        "application/json", ServiceClient::jsonTimeoutMs);
    ChatPoll poll;
    // A 200 that is not a JSON object (a proxy's page, a cut reply) says nothing: read as one
    // it would switch the chat off on screen and zero the hearts.
    if (reply.status != 200 || ! reply.json.isObject())
        return poll;
    // Set only here, so any failed or non-object reply leaves the poll unanswered with nothing
    // else filled.
    poll.answered = true;

    // A reply is read item by item: an entry that is not a message object, or whose number is
    // not a whole number the booth can count with, is skipped and the rest is used. Only the
    // newest messages asked for are made at all, however long the reply.
    if (const auto* msgs = reply.json["msgs"].getArray())
    {
        for (const auto& item : *msgs)
        {
            const auto n = item.isObject() ? messageNumber (item["n"]) : std::nullopt;
            if (! n.has_value())
                continue;
            ChatItem m;
            m.n = *n;
            m.name = replyText (item, "name");
            m.text = replyText (item, "text");
            m.booth = (bool) item["booth"];
            poll.newest = juce::jmax (poll.newest, m.n);
            poll.messages.add (m);
            // Keeps the list at most twice `newest` long: with newest 50, reaching 101 items drops
            // the 51 oldest, leaving 50. poll.newest still counts items that were dropped.
            if (poll.messages.size() > 2 * newest)
                poll.messages.removeRange (0, poll.messages.size() - newest);
        }
    }
    // The loop can leave up to twice `newest`; this keeps only the last `newest` in reply order.
    if (poll.messages.size() > newest)
        poll.messages.removeRange (0, poll.messages.size() - newest);
    // Numbers of messages removed at the service; entries that are not valid message numbers are
    // skipped.
    if (const auto* numbers = reply.json["gone"].getArray())
        for (const auto& n : *numbers)
            if (const auto number = messageNumber (n))
                poll.gone.add (*number);

    // A missing "on" reads as off; hearts and peak stay unknown unless they are whole numbers of 0
    // or more.
    poll.chatOn = (bool) reply.json["on"];
    poll.hearts = countOf (reply.json["hearts"]);
    poll.peak = countOf (reply.json["peak"]);
    return poll;
}

std::optional<bool> ServiceApi::setChatOn (bool on) const
{
    // Nothing on any failure; otherwise the state the service reports, which need not be the one
    // asked for.
    const auto reply = service.postJson (apiPath ("/settings"), who.code, object ({ { "chatOn", on } }));
    if (reply.status != 200)
        return std::nullopt;
    return (bool) reply.json["chatOn"];
}

juce::String ServiceApi::sendChat (const juce::String& text) const
{
    const auto reply = service.postJson (apiPath ("/chat"), who.code, object ({ { "text", text } }));
    // An empty string means the message was sent.
    if (reply.status == 200)
        return {};
    const auto error = withoutCode (replyText (reply.json, "error"), who.code);
    return error.isNotEmpty() ? error : juce::String (didNotSend);
}

void ServiceApi::removeChatMessage (int n) const
{
    // The reply is not looked at; removing and blocking give the operator no result.
    service.postJson (apiPath ("/chat"), who.code, object ({ { "n", n }, { "remove", true } }));
}

void ServiceApi::blockChatSender (int n) const
{
    service.postJson (apiPath ("/chat"), who.code, object ({ { "n", n }, { "block", true } }));
}

//==============================================================================
RecordingList ServiceApi::listRecordings() const
{
    const auto reply = service.request ("GET", apiPath ("/recordings"), who.code, std::nullopt, "application/json",
                                        ServiceClient::jsonTimeoutMs);
    RecordingList list;
    // Loaded only for a 200 whose body is an object; the recordings value is passed on without
    // checking its shape.
    if (reply.status == 200 && reply.json.isObject())
    {
        list.loaded = true;
        list.recordings = reply.json["recordings"];
    }
    else
        list.problem =
            failureText (reply, who.code, couldNotLoadList, "Could not load the list", "Then press Refresh.");
    return list;
}

juce::String ServiceApi::changeRecording (const juce::String& id, const juce::String& key, const juce::var& value) const
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("id", id);
    body->setProperty (key, value);
    const auto reply = service.postJson (apiPath ("/recording"), who.code, juce::var (body));
    if (reply.status == 200)
        return {};
    return failureText (reply, who.code, didNotSave, "Did not save", "Try again.");
}

juce::String ServiceApi::renameRecording (const juce::String& id, const juce::String& title) const
{
    // The title is trimmed and cut to maxRecordingTitleLength characters before it is sent.
    return changeRecording (id, "title", title.trim().substring (0, maxRecordingTitleLength));
}

juce::String ServiceApi::hideRecording (const juce::String& id, bool hidden) const
{
    return changeRecording (id, "hidden", hidden);
}

juce::String ServiceApi::keepRecording (const juce::String& id, bool keep) const
{
    return changeRecording (id, "keep", keep);
}

juce::String ServiceApi::deleteRecording (const juce::String& id) const
{
    return changeRecording (id, "remove", true);
}

juce::String ServiceApi::downloadRecording (const juce::String& id, bool singleFile, const juce::File& target,
                                            const std::function<void (int percent)>& progress) const
{
    return saveServiceToFile (service, who.slug, id, singleFile, target, progress);
}

juce::String ServiceApi::linkToRecording (const juce::String& id) const
{
    // The id is appended to the query unescaped.
    return service.origin() + "/c/" + who.slug + "?r=" + id;
}

juce::String ServiceApi::churchPage() const
{
    // The booth page does not depend on the slug.
    return service.origin() + "/booth";
}

//==============================================================================
ReportReply ServiceApi::sendReport (const juce::String& note, const juce::String& log,
                                    const juce::MemoryBlock& png) const
{
    ReportReply result;
    // Without a slug there is no church path to post to, so no request is made.
    if (who.slug.isEmpty())
    {
        result.notSentBecause = "Not signed in";
        return result;
    }
    // The screenshot travels as base64 inside the JSON, with the build version and machine summary
    // beside the note and log.
    const auto body = object ({ { "note", note },
                                { "log", log },
                                { "png", juce::Base64::toBase64 (png.getData(), png.getSize()) },
                                { "version", buildinfo::version },
                                { "windows", machineSummary() } });
    const auto reply = service.postJson (apiPath ("/report"), who.code, body);
    result.status = reply.status;
    result.sent = reply.status == 200;
    // Kept for any status, cut to maxBodyCharacters with the code removed, so it can be shown or
    // logged.
    result.bodyStart = withoutCode (reply.body.substring (0, maxBodyCharacters), who.code);
    if (! result.sent)
        result.notSentBecause = reportNotSentBecause (reply, who.code);
    return result;
}
