#include "broadcast/ServiceClient.h"

#include "base/BuildInfo.h"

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

struct Attempt
{
    int status = 0;
    juce::String body;
    juce::String location; ///< for redirects
    bool connected = false;
};

Attempt requestOnce (const juce::String& address, const juce::String& method,
                     const std::optional<juce::MemoryBlock>& body, const juce::String& headers, int timeoutMs)
{
    // The address is used exactly as written: a query in it stays there, and nothing is moved
    // into the body (JUCE would otherwise do both).
    auto url = juce::URL::createWithoutParsing (address);
    if (body.has_value())
        url = url.withPOSTData (*body);

    int status = 0;
    juce::StringPairArray responseHeaders;
    // Redirects are followed by the caller, which checks where they lead first: JUCE would
    // forward the booth code to any host, and a request with a body never survives its own
    // redirect handling.
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders (headers)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withStatusCode (&status)
                             .withResponseHeaders (&responseHeaders)
                             .withHttpRequestCmd (method)
                             .withNumRedirectsToFollow (0);

    Attempt attempt;
    if (auto stream = url.createInputStream (options))
    {
        attempt.connected = true;
        attempt.body = stream->readEntireStreamAsString();
        attempt.status = status;
        attempt.location = responseHeaders["Location"];
    }
    return attempt;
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
                                     int timeoutMs) const
{
    ServiceReply reply;
    auto address = base + path;
    if (! mayCarryBoothCode (address))
        return reply; // nothing is sent: the code would cross the network unencrypted

    const auto headers = "x-booth-code: " + code + "\r\nContent-Type: " + contentType + "\r\n";
    const auto origin = originOf (address);
    auto currentMethod = method;
    auto currentBody = body;

    for (int redirects = 0;; ++redirects)
    {
        const auto attempt = requestOnce (address, currentMethod, currentBody, headers, timeoutMs);
        if (! attempt.connected)
            return reply;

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
        reply.body = attempt.body;
        reply.json = juce::JSON::parse (attempt.body);
        return reply;
    }
}

ServiceReply ServiceClient::postJson (const juce::String& path, const juce::String& code, const juce::var& value) const
{
    const auto text = juce::JSON::toString (value, true, 15);
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return request ("POST", path, code, body, "application/json", jsonTimeoutMs);
}

bool ServiceClient::fetchPublic (const juce::String& path, juce::MemoryBlock& out) const
{
    for (int attempt = 1; attempt <= publicAttempts; ++attempt)
    {
        int status = 0;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs (publicTimeoutMs)
                                 .withStatusCode (&status)
                                 .withNumRedirectsToFollow (maxRedirects);
        if (auto stream = juce::URL::createWithoutParsing (base + path).createInputStream (options))
        {
            out.reset();
            stream->readIntoMemoryBlock (out);
            if (status == 200 && out.getSize() > 0)
                return true;
        }
        if (attempt < publicAttempts)
            juce::Thread::sleep (publicPauseMs);
    }
    return false;
}
