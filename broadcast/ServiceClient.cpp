#include "broadcast/ServiceClient.h"

#include "base/BoothLog.h"
#include "base/BuildInfo.h"
#include "base/Json.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
constexpr int maxRedirects = 3;
constexpr int jsonTimeoutMs = 20000;
constexpr int publicTimeoutMs = 30000;
constexpr int publicAttempts = 5;
constexpr int publicPauseMs = 1500;

struct Origin
{
    juce::String scheme, host;
    int port = 0;

    bool operator== (const Origin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

/** The scheme, host and port of an absolute URL. Written out here because JUCE's URL does not
    read bracketed IPv6 hosts. */
Origin originOf (const juce::String& address)
{
    Origin o;
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd <= 0)
        return o;
    o.scheme = address.substring (0, schemeEnd).toLowerCase();

    auto authority = address.substring (schemeEnd + 3);
    for (const auto* stop : { "/", "?", "#" })
        authority = authority.upToFirstOccurrenceOf (stop, false, false);
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String portText;
    if (authority.startsWith ("["))
    {
        o.host = authority.upToFirstOccurrenceOf ("]", true, false);
        portText = authority.fromFirstOccurrenceOf ("]:", false, false);
    }
    else
    {
        o.host = authority.upToFirstOccurrenceOf (":", false, false);
        portText = authority.fromFirstOccurrenceOf (":", false, false);
    }
    o.host = o.host.toLowerCase();
    o.port = portText.getIntValue();
    if (o.port == 0)
        o.port = o.scheme == "https" ? 443 : 80;
    return o;
}

juce::String originText (const Origin& o)
{
    const auto defaultPort = o.scheme == "https" ? 443 : 80;
    return o.scheme + "://" + o.host + (o.port == defaultPort ? juce::String() : ":" + juce::String (o.port));
}

bool isLoopbackHost (juce::String host)
{
    host = host.toLowerCase().removeCharacters ("[]");
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8, written as four decimal numbers
    const auto parts = juce::StringArray::fromTokens (host, ".", "");
    return parts.size() == 4 && parts[0] == "127" && parts[1].containsOnly ("0123456789") &&
           parts[2].containsOnly ("0123456789") && parts[3].containsOnly ("0123456789");
}

/** The address a Location header points to, from the address that answered with it. */
juce::String resolveLocation (const juce::String& current, const juce::String& location)
{
    if (location.contains ("://"))
        return location;
    const auto origin = originText (originOf (current));
    if (location.startsWith ("/"))
        return origin + location;
    const auto afterScheme = current.fromFirstOccurrenceOf ("://", false, false);
    const auto path = afterScheme.fromFirstOccurrenceOf ("/", true, false).upToFirstOccurrenceOf ("?", false, false);
    return origin + path.upToLastOccurrenceOf ("/", true, false) + location;
}

/** Ends a call that overruns its deadline or whose thread is asked to exit. A curl step blocks
    inside JUCE's stream (a trickling reply keeps it reading for as long as it trickles), so the
    calling thread cannot look at either itself: a second thread cancels the stream, which makes
    the blocked step return at once. */
class CallWatch
{
public:
    CallWatch (juce::WebInputStream& streamToWatch, int deadlineMs)
        : stream (streamToWatch)
        , owner (juce::Thread::getCurrentThread())
        , deadline (std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs))
    {
        try
        {
            watcher = std::thread ([this] { watch(); });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: the call still has curl's own stall time-out.
        }
    }

    ~CallWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            over = true;
        }
        changed.notify_all();
        if (watcher.joinable())
            watcher.join();
    }

    bool expired() const { return timedOut.load(); }
    bool stopped() const { return exitAsked.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! over)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                timedOut = true;
            else if (owner != nullptr && owner->threadShouldExit())
                exitAsked = true;

            if (timedOut || exitAsked)
            {
                stream.cancel();
                return;
            }
            changed.wait_for (lock, std::chrono::milliseconds (pollMs));
        }
    }

    static constexpr int pollMs = 50;

    juce::WebInputStream& stream;
    juce::Thread* const owner; ///< null on a thread JUCE did not start: then only the deadline
    const std::chrono::steady_clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
    std::atomic<bool> timedOut{ false }, exitAsked{ false };
    std::thread watcher;
};

enum class Outcome
{
    answered,
    noConnection,
    deadlinePassed,
    exitAsked,
    tooLarge
};

struct Attempt
{
    Outcome outcome = Outcome::noConnection;
    int status = 0;
    juce::MemoryBlock body;
    juce::String location; ///< for redirects
};

juce::String megabytes (size_t bytes)
{
    return juce::String ((int) (bytes >> 20)) + " MB";
}

/** One request and its whole reply, within deadlineMs and maxReplyBytes. */
Attempt exchange (const juce::String& address, const juce::String& method, const std::optional<juce::MemoryBlock>& body,
                  const juce::String& headers, int remainingMs, size_t maxReplyBytes, int redirectsToFollow)
{
    // The address is used exactly as written: a query in it stays there, and nothing is moved
    // into the body (JUCE would otherwise do both).
    auto url = juce::URL::createWithoutParsing (address);
    if (body.has_value())
        url = url.withPOSTData (*body);

    Attempt attempt;
    if (remainingMs <= 0)
    {
        attempt.outcome = Outcome::deadlinePassed;
        return attempt;
    }

    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders (headers)
        .withCustomRequestCommand (method)
        .withConnectionTimeout (remainingMs)
        .withNumRedirectsToFollow (redirectsToFollow);

    const CallWatch watch (stream, remainingMs);
    const auto ended = [&]
    {
        attempt.outcome = watch.stopped()   ? Outcome::exitAsked
                          : watch.expired() ? Outcome::deadlinePassed
                                            : Outcome::noConnection;
        attempt.status = 0;
        attempt.body.reset();
        return attempt;
    };

    if (! stream.connect (nullptr) || watch.stopped() || watch.expired())
        return ended();

    const auto announced = stream.getTotalLength();
    if (announced > (juce::int64) maxReplyBytes)
    {
        attempt.outcome = Outcome::tooLarge;
        return attempt;
    }

    juce::MemoryOutputStream received (attempt.body, false);
    char buffer[16384];
    while (! stream.isExhausted())
    {
        const auto n = stream.read (buffer, (int) sizeof (buffer));
        if (watch.stopped() || watch.expired())
            return ended();
        if (n <= 0)
            break;
        if (received.getDataSize() + (size_t) n > maxReplyBytes)
        {
            attempt.outcome = Outcome::tooLarge;
            attempt.body.reset();
            return attempt;
        }
        received.write (buffer, (size_t) n);
    }
    received.flush();
    if (stream.isError())
        return ended(); // the connection broke before the reply was whole

    attempt.outcome = Outcome::answered;
    attempt.status = stream.getStatusCode();
    attempt.location = stream.getResponseHeaders()["Location"];
    return attempt;
}

/** Says in the log why a call came back without a reply (not for a mere lack of connection,
    which the caller reports in its own words). */
void logOutcome (const Attempt& attempt, const juce::String& method, const juce::String& path, int deadlineMs,
                 size_t maxReplyBytes)
{
    if (attempt.outcome == Outcome::deadlinePassed)
        logLine ("The service did not finish answering " + method + " " + path + " within " +
                 juce::String (deadlineMs / 1000.0, 1) + " seconds, so the call was ended.");
    else if (attempt.outcome == Outcome::tooLarge)
        logLine ("The service answered " + method + " " + path + " with more than " + megabytes (maxReplyBytes) +
                 ", so the reply was not read.");
}

/** The origins already reported as not https: a service that is polled would otherwise write
    the same line every few seconds. */
bool firstRefusalOf (const juce::String& origin)
{
    static juce::CriticalSection lock;
    static juce::StringArray reported;
    const juce::ScopedLock sl (lock);
    if (reported.contains (origin))
        return false;
    reported.add (origin);
    return true;
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

ServiceClient::ServiceClient (const juce::String& origin)
    : base (origin.isEmpty() ? juce::String (buildinfo::defaultServiceOrigin) : origin)
{
    // "https://host/" would make every address "https://host//api/..."
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
}

bool mayCarryBoothCode (const juce::String& url)
{
    const auto o = originOf (url);
    if (o.host.isEmpty())
        return false;
    return o.scheme == "https" || isLoopbackHost (o.host);
}

ServiceReply ServiceClient::request (const juce::String& method, const juce::String& path, const juce::String& code,
                                     const std::optional<juce::MemoryBlock>& body, const juce::String& contentType,
                                     int deadlineMs) const
{
    ServiceReply reply;
    auto address = base + path;
    if (! mayCarryBoothCode (address))
    {
        // Nothing is sent: the code would cross the network unencrypted.
        reply.refusal = needsHttps;
        if (firstRefusalOf (base))
            logLine (juce::String (needsHttps) + " (it is " + base + "), so nothing was sent to the service.");
        return reply;
    }

    // libcurl drops a header with nothing after its colon; "name;" is its way to send one empty,
    // so the service hears that the code is missing rather than that no booth is calling.
    const auto codeHeader = code.isEmpty() ? juce::String ("x-booth-code;") : "x-booth-code: " + code;
    const auto headers = codeHeader + "\r\nContent-Type: " + contentType + "\r\n";
    const auto origin = originOf (address);
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    auto currentMethod = method;
    auto currentBody = body;

    for (int redirects = 0;; ++redirects)
    {
        const auto remainingMs = deadlineMs - (int) (juce::Time::getMillisecondCounterHiRes() - startedMs);
        const auto attempt = exchange (address, currentMethod, currentBody, headers, remainingMs, maxApiReplyBytes, 0);
        if (attempt.outcome != Outcome::answered)
        {
            logOutcome (attempt, currentMethod, path, deadlineMs, maxApiReplyBytes);
            return reply;
        }

        if (isRedirect (attempt.status) && attempt.location.isNotEmpty() && redirects < maxRedirects)
        {
            const auto next = resolveLocation (address, attempt.location);
            // Another origin never receives the booth code; the redirect is answered as it came.
            if (originOf (next) == origin && mayCarryBoothCode (next))
            {
                if (attempt.status == 303)
                {
                    currentMethod = "GET";
                    currentBody.reset();
                }
                address = next;
                continue;
            }
        }

        reply.status = attempt.status;
        reply.body = attempt.body.toString();
        // A reply is text from outside: a deeply nested one would overflow JUCE's parser.
        reply.json = json::parse (reply.body);
        return reply;
    }
}

ServiceReply ServiceClient::postJson (const juce::String& path, const juce::String& code, const juce::var& value) const
{
    const auto text = json::toString (value, true, 15);
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return request ("POST", path, code, body, "application/json", jsonTimeoutMs);
}

bool ServiceClient::fetchPublic (const juce::String& path, juce::MemoryBlock& out) const
{
    for (int attempt = 1; attempt <= publicAttempts; ++attempt)
    {
        // Public files carry no code, so curl may follow their redirects itself.
        const auto got =
            exchange (base + path, "GET", std::nullopt, {}, publicTimeoutMs, maxPublicReplyBytes, maxRedirects);
        if (got.outcome == Outcome::exitAsked)
            return false;
        logOutcome (got, "GET", path, publicTimeoutMs, maxPublicReplyBytes);
        if (got.outcome == Outcome::answered && got.status == 200 && got.body.getSize() > 0)
        {
            out = got.body;
            return true;
        }
        if (attempt < publicAttempts)
        {
            // Paused in short steps, so a thread asked to exit leaves at once.
            for (int waited = 0; waited < publicPauseMs && ! juce::Thread::currentThreadShouldExit(); waited += 50)
                juce::Thread::sleep (50);
            if (juce::Thread::currentThreadShouldExit())
                return false;
        }
    }
    return false;
}

juce::String replyText (const juce::var& object, const juce::Identifier& name)
{
    const auto& value = object[name];
    return value.isString() ? value.toString() : juce::String();
}

juce::String withoutCode (const juce::String& text, const juce::String& code)
{
    if (code.isEmpty())
        return text;
    auto result = text.replace (code, "[code]", true);
    const auto escaped = juce::URL::addEscapeChars (code, true);
    if (escaped != code)
        result = result.replace (escaped, "[code]", true);
    return result;
}
