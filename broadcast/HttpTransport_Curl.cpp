// The HTTP exchange on libcurl's easy interface, the same code on Linux and on Windows. The
// platforms' own stacks under JUCE's URL do not hold a deadline or end a blocked read when asked
// (WinINet ignores its receive time-out and a cancel from another thread), so every limit lives
// here, inside curl: its own timer for the deadline, and the progress callback, which runs on
// the calling thread at least about once a second even while nothing arrives, for the exit
// request and the stall limit.
#include "base/BuildInfo.h"
#include "broadcast/HttpSystem.h"
#include "broadcast/HttpTransport.h"

#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace http
{
namespace
{
using Clock = std::chrono::steady_clock;

/** libcurl's process-wide set-up, made once before the first handle (thread-safe through the
    static). It is never undone: JUCE's own network code shares the library until the end. */
bool curlReady()
{
    static const bool ready = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct HandleDeleter
{
    void operator() (CURL* handle) const { curl_easy_cleanup (handle); }
};

struct ListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};

/** What the callbacks of one exchange share with it. */
struct Exchange
{
    const Request& request;
    const BodyReceiver& receiveBody;
    CURL* handle = nullptr;

    Clock::time_point lastMove = Clock::now();
    curl_off_t movedBefore = 0;
    juce::int64 received = 0;

    bool exitAsked = false, stalled = false, tooLarge = false, refused = false;
};

size_t onBody (char* data, size_t, size_t size, void* user)
{
    auto& x = *static_cast<Exchange*> (user);
    // Ended as soon as the cap is passed: nothing beyond it is taken in.
    if (x.request.maxReplyBytes > 0 && x.received + (juce::int64) size > x.request.maxReplyBytes)
    {
        x.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    x.received += (juce::int64) size;
    if (x.receiveBody)
    {
        long status = 0;
        curl_easy_getinfo (x.handle, CURLINFO_RESPONSE_CODE, &status);
        if (! x.receiveBody ((int) status, data, size))
        {
            x.refused = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return size;
}

int onProgress (void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& x = *static_cast<Exchange*> (user);
    if (juce::Thread::currentThreadShouldExit())
    {
        x.exitAsked = true;
        return 1;
    }
    const auto now = Clock::now();
    if (const auto moved = downloaded + uploaded; moved != x.movedBefore)
    {
        x.movedBefore = moved;
        x.lastMove = now;
    }
    else if (x.request.stallMs > 0 && now - x.lastMove >= std::chrono::milliseconds (x.request.stallMs))
    {
        x.stalled = true;
        return 1;
    }
    return 0;
}

bool isNamed (const juce::String& headerLine, const char* name)
{
    const auto nameLength = (int) std::strlen (name);
    return headerLine.startsWithIgnoreCase (name) && (headerLine[nameLength] == ':' || headerLine[nameLength] == ';');
}

/** The header list: the caller's, then the removal of what curl would add on its own. */
curl_slist* headerList (const Request& request)
{
    curl_slist* list = nullptr;
    const auto add = [&list] (const juce::String& line)
    {
        if (auto* longer = curl_slist_append (list, line.toRawUTF8()))
            list = longer;
    };
    bool typeGiven = false;
    for (const auto& line : request.headers)
    {
        add (line);
        typeGiven = typeGiven || isNamed (line, "Content-Type");
    }
    // A body sent without a type of its own would be labelled as a web form.
    if (! typeGiven)
        add ("Content-Type:");
    // Large bodies would first wait up to a second for a "100 Continue" many servers never send.
    add ("Expect:");
    return list;
}

void setMethodAndBody (CURL* handle, const Request& request)
{
    if (request.body != nullptr)
    {
        curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body->getSize());
        curl_easy_setopt (handle, CURLOPT_POSTFIELDS, request.body->getData());
    }
    else if (request.method == "GET")
    {
        curl_easy_setopt (handle, CURLOPT_HTTPGET, 1L);
        return;
    }
    else
    {
        // A request without a body still says so, with a length of 0.
        curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) 0);
        curl_easy_setopt (handle, CURLOPT_POSTFIELDS, "");
    }
    if (request.method != "POST")
        curl_easy_setopt (handle, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
}

Outcome outcomeOf (CURLcode result, const Exchange& x, Clock::duration took)
{
    switch (result)
    {
        case CURLE_OK:
        case CURLE_TOO_MANY_REDIRECTS: // the last redirect stands as the answer
            return Outcome::answered;
        case CURLE_ABORTED_BY_CALLBACK:
            return x.exitAsked ? Outcome::exitAsked : x.stalled ? Outcome::stalled : Outcome::noConnection;
        case CURLE_WRITE_ERROR:
            return x.tooLarge ? Outcome::tooLarge : x.refused ? Outcome::refused : Outcome::noConnection;
        case CURLE_FILESIZE_EXCEEDED: // the announced length alone is over the cap
            return Outcome::tooLarge;
        case CURLE_OPERATION_TIMEDOUT:
        {
            // Either the whole deadline, or connecting took longer than the stall limit.
            const bool deadlineUsed =
                x.request.deadlineMs > 0 && took >= std::chrono::milliseconds (x.request.deadlineMs);
            return deadlineUsed || x.request.stallMs <= 0 ? Outcome::deadlinePassed : Outcome::stalled;
        }
        default:
            return Outcome::noConnection;
    }
}
} // namespace

Response send (const Request& request, const BodyReceiver& receiveBody)
{
    Response response;
    if (juce::Thread::currentThreadShouldExit())
    {
        response.outcome = Outcome::exitAsked;
        return response;
    }
    if (! curlReady())
    {
        response.error = "The network library could not start.";
        return response;
    }
    const std::unique_ptr<CURL, HandleDeleter> handle (curl_easy_init());
    if (handle == nullptr)
    {
        response.error = "The network library could not start.";
        return response;
    }
    CURL* const h = handle.get();
    const std::unique_ptr<curl_slist, ListDeleter> headers (headerList (request));
    Exchange x{ request, receiveBody, h };
    char errorText[CURL_ERROR_SIZE] = {};
    const juce::String userAgent = juce::String ("Lumenhall-Booth/") + buildinfo::version;

    curl_easy_setopt (h, CURLOPT_URL, request.url.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L); // calls run on background threads
    curl_easy_setopt (h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt (h, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headers.get());
    setMethodAndBody (h, request);
    applySystemSettings (h, request.url);

    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &x);

    if (request.deadlineMs > 0)
        curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, (long) request.deadlineMs);
    if (request.stallMs > 0)
        curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) request.stallMs);
    if (request.maxReplyBytes > 0)
        curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxReplyBytes);
    if (request.redirectsToFollow > 0)
    {
        curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt (h, CURLOPT_MAXREDIRS, (long) request.redirectsToFollow);
        curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    const auto started = Clock::now();
    const auto result = curl_easy_perform (h);
    response.outcome = outcomeOf (result, x, Clock::now() - started);

    long status = 0;
    curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status);
    response.status = (int) status;
    if (response.outcome == Outcome::answered && status >= 300 && status < 400)
    {
        char* next = nullptr;
        if (curl_easy_getinfo (h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
            response.redirectTo = juce::String::fromUTF8 (next);
    }
    if (result != CURLE_OK)
        response.error = errorText[0] != 0 ? juce::String (errorText) : juce::String (curl_easy_strerror (result));
    return response;
}
} // namespace http
