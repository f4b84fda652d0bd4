#include "broadcast/ServiceClient.h"

#include "base/BoothLog.h"
#include "base/BuildInfo.h"
#include "base/Json.h"
#include "broadcast/HttpTransport.h"

namespace
{
constexpr int maxRedirects = 3;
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

juce::String megabytes (size_t bytes)
{
    return juce::String ((int) (bytes >> 20)) + " MB";
}

struct Attempt
{
    http::Outcome outcome = http::Outcome::noConnection;
    int status = 0;
    juce::MemoryBlock body;
    juce::String redirectTo; ///< absolute, for a redirect
};

/** One request and its whole reply, within remainingMs and maxReplyBytes. */
Attempt exchange (const juce::String& address, const juce::String& method, const juce::MemoryBlock* body,
                  const juce::StringArray& headers, int remainingMs, size_t maxReplyBytes, int redirectsToFollow)
{
    Attempt attempt;
    if (remainingMs <= 0)
    {
        attempt.outcome = http::Outcome::deadlinePassed;
        return attempt;
    }

    http::Request request;
    request.method = method;
    request.url = address; // a query in it stays there, byte for byte
    request.headers = headers;
    request.body = body;
    request.deadlineMs = remainingMs;
    request.maxReplyBytes = (juce::int64) maxReplyBytes;
    request.redirectsToFollow = redirectsToFollow;

    http::Response response;
    {
        juce::MemoryOutputStream received (attempt.body, false);
        response = http::send (request, [&received] (int, const void* data, size_t size)
                               { return received.write (data, size); });
    }

    attempt.outcome = response.outcome;
    if (response.outcome != http::Outcome::answered)
    {
        // A reply cut off is no reply.
        attempt.body.reset();
        return attempt;
    }
    attempt.status = response.status;
    attempt.redirectTo = response.redirectTo;
    return attempt;
}

/** Says in the log why a call came back without a reply (not for a mere lack of connection,
    which the caller reports in its own words). */
void logOutcome (const Attempt& attempt, const juce::String& method, const juce::String& path, int deadlineMs,
                 size_t maxReplyBytes)
{
    if (attempt.outcome == http::Outcome::deadlinePassed)
        logLine ("The service did not finish answering " + method + " " + path + " within " +
                 juce::String (deadlineMs / 1000.0, 1) + " seconds, so the call was ended.");
    else if (attempt.outcome == http::Outcome::tooLarge)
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
    juce::StringArray headers{ code.isEmpty() ? juce::String ("x-booth-code;") : "x-booth-code: " + code };
    if (contentType.isNotEmpty())
        headers.add ("Content-Type: " + contentType);
    const auto origin = originOf (address);
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    auto currentMethod = method;
    const auto* currentBody = body.has_value() ? &*body : nullptr;

    for (int redirects = 0;; ++redirects)
    {
        const auto remainingMs = deadlineMs - (int) (juce::Time::getMillisecondCounterHiRes() - startedMs);
        const auto attempt = exchange (address, currentMethod, currentBody, headers, remainingMs, maxApiReplyBytes, 0);
        if (attempt.outcome != http::Outcome::answered)
        {
            logOutcome (attempt, currentMethod, path, deadlineMs, maxApiReplyBytes);
            return reply;
        }

        if (isRedirect (attempt.status) && attempt.redirectTo.isNotEmpty() && redirects < maxRedirects)
        {
            const auto& next = attempt.redirectTo;
            // Another origin never receives the booth code; the redirect is answered as it came.
            if (originOf (next) == origin && mayCarryBoothCode (next))
            {
                if (attempt.status == 303)
                {
                    currentMethod = "GET";
                    currentBody = nullptr;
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
        const auto got = exchange (base + path, "GET", nullptr, {}, publicTimeoutMs, maxPublicReplyBytes, maxRedirects);
        if (got.outcome == http::Outcome::exitAsked)
            return false;
        logOutcome (got, "GET", path, publicTimeoutMs, maxPublicReplyBytes);
        if (got.outcome == http::Outcome::answered && got.status == 200 && got.body.getSize() > 0)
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
