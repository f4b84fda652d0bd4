#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One HTTP exchange with limits that hold on every platform: a deadline for the whole exchange,
// a longest pause without progress, a cap on the reply's size, and an end as soon as the calling
// juce::Thread is asked to exit. The service client and the downloads go through it and through
// nothing else, so the same code carries those limits on Linux and on Windows.
//
// The transport adds nothing to a request that was not asked for: no content type, no
// "Expect: 100-continue" wait, no cookies, and it checks TLS certificates and host names.

namespace http
{
struct Request
{
    juce::String method = "GET"; ///< "GET", "POST", "PUT", ...
    juce::String url;            ///< absolute; sent as written (a query stays, nothing is re-encoded)

    /** Header lines without their line ends: "Name: value", or "Name;" to send Name with an
        empty value. "Name:" with nothing after it removes a header the transport would send. */
    juce::StringArray headers;

    const juce::MemoryBlock* body = nullptr; ///< sent exactly as given; none when null (also for "POST")

    int deadlineMs = 0;            ///< connecting, sending and the whole reply; 0: no deadline
    int stallMs = 0;               ///< longest time in which nothing moves either way; 0: no limit
    juce::int64 maxReplyBytes = 0; ///< the reply body may hold at most this many bytes; 0: no cap

    /** Redirects the transport follows by itself, to any http or https address. Only for requests
        that carry nothing private: a caller with a credential follows redirects itself. */
    int redirectsToFollow = 0;
};

enum class Outcome
{
    answered,       ///< a whole reply came in (whatever its status)
    noConnection,   ///< no connection, or it broke before the reply was whole
    deadlinePassed, ///< the deadline passed first
    stalled,        ///< nothing moved for stallMs
    exitAsked,      ///< the calling thread was asked to exit
    tooLarge,       ///< the reply is larger than maxReplyBytes (ended as soon as that showed)
    refused         ///< the receiver of the body declined it
};

struct Response
{
    Outcome outcome = Outcome::noConnection;
    int status = 0;          ///< the status line of the last reply heard, 0 when none arrived
    juce::String redirectTo; ///< for a redirect not followed: the absolute address it points to
    juce::String error;      ///< what went wrong, in the library's words (for the log; no credentials)
};

/** Takes the reply body block by block as it arrives, with the status of the reply it belongs
    to; returning false ends the exchange (Outcome::refused). Bodies of redirects the transport
    follows itself are not passed on. */
using BodyReceiver = std::function<bool (int status, const void* data, size_t size)>;

/** Makes one exchange. Blocks; call it from a background thread, never the message thread.
    Several calls may run at once on different threads. */
Response send (const Request& request, const BodyReceiver& receiveBody);
} // namespace http
