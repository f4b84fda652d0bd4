#pragma once

#include "broadcast/ServiceClient.h"

#include <functional>
#include <optional>

/** Who a booth is to the listening service: the booth code (the church's credential, sent with
    every call), the church's slug (the path of every call for it) and the church's name as the
    service gives it. An empty slug: not signed in. */
struct Church
{
    juce::String code, slug, name;

    bool operator== (const Church& other) const
    {
        return code == other.code && slug == other.slug && name == other.name;
    }
    bool operator!= (const Church& other) const { return ! operator== (other); }
};

/** What the sign-in call said. */
struct SignInReply
{
    int status = 0;
    juce::String slug, name; ///< the reply's "church" "slug" and "name"; only text counts

    /** A church without its slug cannot be called: that is no sign-in. */
    bool signedIn() const { return status == 200 && slug.isNotEmpty(); }
};

/** What the start call said. */
struct BroadcastStart
{
    bool started = false; ///< status 200 (the session id is still to be checked by the caller)
    juce::String session; ///< the reply's "session", whatever the outcome
    juce::String title;   ///< the name as listeners see it
    juce::String problem; ///< the sentence for the operator when not started
};

/** What the rename call said. */
struct BroadcastRename
{
    bool renamed = false;
    juce::String title;   ///< the name as listeners see it now
    juce::String problem; ///< the sentence for the operator when not renamed
};

/** What listeners hear, as the service found it by decoding a segment (the optional "heard" of
    a segment's reply; a service without it leaves known false). */
struct ListenersHeard
{
    bool known = false;
    int seq = -1;         ///< the segment it was found in
    double lufs = -100.0; ///< the segment's integrated loudness; -100 for no sound
    bool silent = false;  ///< listeners hear nothing in it
    bool clipped = false; ///< its samples reach full scale
    int silentRun = 0;    ///< silent segments in a row up to seq
};

/** The booth's own measure of a whole broadcast, sent with the stop call. */
struct BroadcastLoudness
{
    double lufs = 0.0;
    double truePeakDbtp = 0.0;
};

/** What the service said to one segment. */
struct SegmentReply
{
    int status = 0;
    int listeners = 0;    ///< on 200: listening now
    ListenersHeard heard; ///< on 200, when the service decodes what it takes
    juce::String body;    ///< the reply's text, for the log (it may hold the code: see withoutCode)
};

/** One chat message of a poll. */
struct ChatItem
{
    int n = 0; ///< its number, counting from 1
    juce::String name, text;
    bool booth = false; ///< sent from the booth
};

/** What one chat poll brought. */
struct ChatPoll
{
    bool answered = false;          ///< a 200 with a JSON object; anything else says nothing
    juce::Array<ChatItem> messages; ///< the newest that were asked to be kept, oldest first
    int newest = 0;                 ///< the highest message number in the reply, kept or not
    juce::Array<int> gone;          ///< numbers of removed messages
    bool chatOn = false;
    std::optional<int> hearts, peak; ///< absent when missing or not a count
};

/** What the list of earlier services said. */
struct RecordingList
{
    bool loaded = false;
    juce::var recordings; ///< the reply's "recordings", read item by item by whoever shows them
    juce::String problem; ///< the sentence for the operator when not loaded
};

/** What became of a problem report at the service. */
struct ReportReply
{
    bool sent = false;
    int status = 0;
    juce::String bodyStart;      ///< the first 200 characters of the reply, without the code
    juce::String notSentBecause; ///< the start of a sentence for the operator when not sent
};

/** Every call the booth makes to its listening service, one function each, with the church it
    is made for. A small value: copy it into each background job. Every call blocks and runs on
    a background thread, never on the message thread; it ends within about a second when its
    thread is asked to exit (ServiceClient). The texts for the operator are here too, beside the
    calls that give rise to them. */
class ServiceApi
{
public:
    explicit ServiceApi (ServiceClient client = ServiceClient(), Church church = {});

    const ServiceClient& client() const { return service; }
    const Church& church() const { return who; }
    /** The same service for another church (or another code, to sign in with). */
    ServiceApi withChurch (const Church& other) const { return ServiceApi (service, other); }

    //==============================================================================
    /** Signs in with the church's code. */
    SignInReply signIn() const;
    /** The sign-in card's sentence for a sign-in that did not succeed, by its status. */
    static juce::String signInProblem (int status);

    //==============================================================================
    /** The start call with the title trimmed. A refusal is told with the service's reason, 413
        as too large, 5xx as trouble at the service; no answer (or an odd one) as the internet. */
    BroadcastStart startBroadcast (const juce::String& title) const;
    /** Renames the broadcast session (title trimmed). */
    BroadcastRename renameBroadcast (const juce::String& session, const juce::String& title) const;
    /** One segment of the session: its number, duration in seconds with three decimals and level
        digits (sent only when whole groups of four). */
    SegmentReply sendSegment (const juce::String& session, int number, const juce::String& duration,
                              const juce::String& levelDigits, const juce::MemoryBlock& bytes) const;
    /** The stop call, with the broadcast's loudness when the booth measured it; true when the
        service took it (200). */
    bool stopBroadcast (const juce::String& session, const std::optional<BroadcastLoudness>& loudness = {}) const;

    //==============================================================================
    /** The messages after number after; newest keeps that many of the newest messages at most,
        however long the reply. */
    ChatPoll pollChat (int after, int newest) const;
    /** Turns the chat on or off; the chat's state as the service has it now, nothing on failure. */
    std::optional<bool> setChatOn (bool on) const;
    /** Sends the booth's message; empty on success, else the sentence to show under the box. */
    juce::String sendChat (const juce::String& text) const;
    void removeChatMessage (int n) const;
    void blockChatSender (int n) const;

    //==============================================================================
    RecordingList listRecordings() const;
    /** The changes of one earlier service: empty on success, else the sentence for the operator. */
    juce::String renameRecording (const juce::String& id, const juce::String& title) const;
    juce::String hideRecording (const juce::String& id, bool hidden) const;
    juce::String keepRecording (const juce::String& id, bool keep) const;
    juce::String deleteRecording (const juce::String& id) const;
    /** Saves one earlier service as one sound file (see saveServiceToFile): empty on success,
        else why not, for the log. */
    juce::String downloadRecording (const juce::String& id, bool singleFile, const juce::File& target,
                                    const std::function<void (int percent)>& progress) const;
    /** The link to one earlier service, for listeners. */
    juce::String linkToRecording (const juce::String& id) const;
    /** The church's web page on the service. */
    juce::String churchPage() const;

    //==============================================================================
    /** Sends a problem report (note, log, the screenshot as PNG, with the program's version and
        the machine). Not signed in: nothing is sent. */
    ReportReply sendReport (const juce::String& note, const juce::String& log, const juce::MemoryBlock& png) const;

    //==============================================================================
    static constexpr const char* couldNotStart =
        "Could not reach the service. Check the internet and press Go Live again.";
    static constexpr const char* refusedToStart =
        "The service refused to start the broadcast. Check the stream name, then press Go Live again.";
    /** Followed by the service's own reason. */
    static constexpr const char* refusedBecause = "The service refused to start the broadcast: ";
    static constexpr const char* tooLargeToStart =
        "The service found the stream name too large. Make it shorter, then press Go Live again.";
    static constexpr const char* troubleToStart =
        "The service is having trouble right now. Wait a minute, then press Go Live again.";
    static constexpr const char* nameNotSaved = "The name did not save.";
    static constexpr const char* nameNotSavedNoAnswer =
        "The name did not save. Check the internet and press Save name again.";
    static constexpr const char* didNotSend = "That did not send.";
    static constexpr const char* couldNotLoadList = "Could not load the list. Check the internet, then press Refresh.";
    static constexpr const char* didNotSave = "Did not save. Check the internet and try again.";

private:
    juce::String apiPath (const juce::String& call) const;
    juce::String changeRecording (const juce::String& id, const juce::String& key, const juce::var& value) const;

    ServiceClient service;
    Church who;
};
