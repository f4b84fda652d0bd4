#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The booth's side of every call to the online listening service. Every call blocks and runs on
// a background thread, never on the message thread. The booth code is the church's credential:
// it travels only in the "x-booth-code" header, only to the service's own origin, never over
// plain http to another machine, and never into the log.

/** The result of one call. status is 0 when no connection could be made, no whole reply came in
    time, the reply was too large, or the call was refused before anything was sent. */
struct ServiceReply
{
    int status = 0;
    juce::var json; ///< the body parsed as JSON; void when empty, not JSON or nested too deeply
    juce::String body;
    juce::String refusal; ///< why nothing was sent, in words for the operator; empty when it was
};

/** The calls to one listening service, by its address. A small value: copy it into each
    background job. Every call blocks and runs on a background thread; no retry.

    Every call has a deadline for the whole exchange (connecting, sending, the reply) and a cap on
    the size of the reply, and ends within about a second when its thread is asked to exit: a
    service that trickles its answer or sends without end never holds a thread. The calls go
    through the HTTP transport (HttpTransport.h), the same on every platform. */
class ServiceClient
{
public:
    /** The service at origin (scheme and host, optionally a port; a trailing "/" is dropped).
        Empty: the compiled-in address. */
    explicit ServiceClient (const juce::String& origin = {});

    const juce::String& origin() const { return base; }

    /** Sends one request: method "GET", "POST" or "PUT" to origin + path (the path may hold a
        query, kept byte for byte), with the booth code (also when empty) and the content type
        (none when empty) as headers and the body exactly as given (none when absent, also for
        "POST"). Follows at most three redirects, and only within the service's own origin.
        deadlineMs bounds the whole exchange, redirects included; a reply over maxApiReplyBytes is
        refused. */
    ServiceReply request (const juce::String& method, const juce::String& path, const juce::String& code,
                          const std::optional<juce::MemoryBlock>& body, const juce::String& contentType,
                          int deadlineMs) const;

    /** POSTs a JSON value (written on one line) with a 20000 ms deadline. */
    ServiceReply postJson (const juce::String& path, const juce::String& code, const juce::var& value) const;

    /** Fetches a public file of the service (no booth code) into out: up to five attempts 1500 ms
        apart, each with a 30000 ms deadline and at most maxPublicReplyBytes; only a 200 reply
        with a body counts. */
    bool fetchPublic (const juce::String& path, juce::MemoryBlock& out) const;

    /** The deadline of every call of the service's API but the segments' uploads. */
    static constexpr int jsonTimeoutMs = 20000;

    static constexpr size_t maxApiReplyBytes = 1 << 20;     ///< an API reply is a few hundred bytes
    static constexpr size_t maxPublicReplyBytes = 16 << 20; ///< a segment or a playlist

    /** The sentence for an address that may not carry the booth code. */
    static constexpr const char* needsHttps = "The service address must start with https://";

private:
    juce::String base;
};

/** True when a URL may carry the booth code: https, or any scheme to a loopback host (the
    church's own machine, where there is nobody to listen in). */
bool mayCarryBoothCode (const juce::String& url);

/** A text field of a reply object; empty when it is missing or not text (an object or a list
    is never shown as "Object 0x..." or "[Array]"). */
juce::String replyText (const juce::var& object, const juce::Identifier& name);

/** text with every copy of the booth code replaced by "[code]" (also in its URL-escaped form,
    and whatever its case), for anything of a reply that is logged or shown. */
juce::String withoutCode (const juce::String& text, const juce::String& code);
