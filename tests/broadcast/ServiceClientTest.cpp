// The service client against our local listening service: what really goes over the wire.
#include "broadcast/ServiceClient.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "support/ListeningService.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// The booth code sent by most calls here; the listening service resolves it to the church with the
// slug "demo", which is what the logged "codeChurch" field shows.
const juce::String code = "DEMO2024";

// Writes the bytes to a temporary file, runs sha256sum on it (waiting up to ten seconds), and
// keeps the text before the first space, which is the hex digest. The service logs the same digest
// of what it received, so the whole body is compared and not only its length.
juce::String sha256Of (const juce::MemoryBlock& data)
{
    TempFolder temp;
    const auto file = temp / "body";
    file.replaceWithData (data.getData(), data.getSize());
    auto program = std::make_unique<ChildProgram> (juce::StringArray{ "/usr/bin/sha256sum", file.getFullPathName() });
    program->waitForExit (10000);
    return program->standardOutput().upToFirstOccurrenceOf (" ", false, false);
}

/** A port on which nobody listens (bound for a moment, then released). */
int unusedPort()
{
    // The address is zero-initialised, so port 0 asks the kernel for any free port on loopback;
    // getsockname reads back which one it chose. The socket is closed without ever listening, so a
    // later connect to that port finds nobody there.
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (fd);
    return ntohs (address.sin_port);
}

/** An IPv4 address of this machine outside the loopback range, if it has one. */
juce::String nonLoopbackAddress()
{
    // If getifaddrs fails, an empty string comes back, and the caller treats that as "no such
    // address" and skips its test.
    ifaddrs* list = nullptr;
    juce::String found;
    if (::getifaddrs (&list) != 0)
        return found;
    // The loop stops at the first usable entry. Entries with no address or a family other than
    // IPv4 are passed over.
    for (auto* a = list; a != nullptr && found.isEmpty(); a = a->ifa_next)
    {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop (AF_INET, &reinterpret_cast<sockaddr_in*> (a->ifa_addr)->sin_addr, text, sizeof (text));
        if (! juce::String (text).startsWith ("127."))
            found = text;
    }
    ::freeifaddrs (list);
    return found;
}

// Milliseconds elapsed since an earlier reading of the same high-resolution counter.
double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Each test gets its own fresh listening service and a client for it. SetUp stops the test early
// if the service did not start, so a dead service is not mistaken for a client failure.
class ServiceCalls : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (service.running()); }

    ListeningService service;
    // This is declared after service because members are built in declaration order, and baseUrl()
    // must already be valid here.
    ServiceClient client{ service.baseUrl() };
};

TEST_F (ServiceCalls, LoginIsAPostWithoutABody)
{
    // Arguments: method, path, booth code, optional body, content type, and a deadline in
    // milliseconds. A later test shows that 3000 is logged as "3.0 seconds".
    const auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.json["church"]["slug"].toString(), "demo");
    EXPECT_EQ (reply.json["church"]["name"].toString(), "Demo Church");

    const auto log = service.requests();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (log[0]["method"].toString(), "POST");
    EXPECT_EQ (log[0]["path"].toString(), "/api/booth/login");
    // Login sends no body at all, yet the content type still goes out as application/json.
    EXPECT_EQ ((int) log[0]["length"], 0);
    EXPECT_EQ (log[0]["codeChurch"].toString(), "demo");
    EXPECT_EQ (log[0]["contentType"].toString(), "application/json");
}

TEST_F (ServiceCalls, QueryStaysInTheAddressAndTheBodyIsSentExactly)
{
    // A fault rule replaces the service's normal answer. Here a PUT to the segment path gets
    // status 200 with {"listeners":3}, even though the real request carries a query string after
    // that path.
    service.addFault (jsonObject ({ { "method", "PUT" },
                                    { "path", "/api/booth/demo/seg" },
                                    { "status", 200 },
                                    { "body", jsonObject ({ { "listeners", 3 } }) } }));
    juce::MemoryBlock body;
    juce::Random random (42);
    // 70000 bytes from a fixed seed, so a failing run can be reproduced byte for byte.
    for (int i = 0; i < 70000; ++i)
        body.append (&(const juce::uint8&) (juce::uint8) random.nextInt (256), 1);

    // The query holds an encoded space, dots and a leading zero; the logged path must equal this
    // string exactly, so the client must neither re-encode nor drop any of it.
    const juce::String path = "/api/booth/demo/seg?session=ab%20c&seq=7&dur=6.016&lv=09000900";
    const auto reply = client.request ("PUT", path, code, body, "audio/aac", 20000);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ ((int) reply.json["listeners"], 3);

    const auto log = service.requests();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (log[0]["path"].toString(), path);
    EXPECT_EQ ((int) log[0]["length"], 70000);
    EXPECT_EQ (log[0]["bodySha256"].toString(), sha256Of (body));
    EXPECT_EQ (log[0]["contentType"].toString(), "audio/aac");
}

TEST_F (ServiceCalls, RepliesThatAreNotJsonOrNotSuccess)
{
    // A 200 reply whose body is HTML rather than JSON.
    service.addFault (
        jsonObject ({ { "path", "/api/booth/login" }, { "status", 200 }, { "text", "<html>busy</html>" } }));
    auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 200);
    EXPECT_TRUE (reply.json.isVoid());
    EXPECT_EQ (reply.body, "<html>busy</html>");
    // Indexing into a void var and then into its result yields void again, so a lookup on a reply
    // that failed to parse reads as "" rather than failing.
    EXPECT_EQ (reply.json["church"]["slug"].toString(), "") << "a missing field reads as empty";

    // A wrong code gets 403; the JSON error body is still parsed and kept, not thrown away because
    // the status is an error.
    reply = client.request ("POST", "/api/booth/login", "WRONG1", std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 403);
    EXPECT_TRUE (reply.json["error"].toString().isNotEmpty()) << "error replies keep their body";

    // A "close" rule drops the connection without sending any answer.
    service.addFault (jsonObject ({ { "path", "/api/booth/login" }, { "close", true } }));
    reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 0) << "a connection closed without an answer";
}

TEST (ServiceClientOffline, UnreachableServiceGivesStatusZeroWithinTheTimeOut)
{
    // Nothing listens on this port, so the connection is refused at once; the check below only
    // requires the call to give up well inside 20 seconds.
    const ServiceClient client ("http://127.0.0.1:" + juce::String (unusedPort()));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto reply = client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", "x" } }));
    EXPECT_EQ (reply.status, 0);
    EXPECT_TRUE (reply.body.isEmpty());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0);
}

TEST (ServiceClientOffline, OnlyHttpsOrLoopbackMayCarryTheCode)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        { "https://listen.example.org", true },     { "https://listen.example.org:8443/api", true },
        { "http://listen.example.org", false },     { "http://127.0.0.1:8080", true },
        { "http://127.45.6.7/api", true },          { "http://localhost:9", true },
        { "http://[::1]:8080/api", true },          { "http://128.0.0.1", false },
        { "http://127.0.0.1.example.org/", false }, { "http://10.0.0.5:8080", false },
        { "ftp://listen.example.org", false },      { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mayCarryBoothCode (c.url), c.allowed) << c.url;
}

// The service listens on every interface and is reached through this machine's own non-loopback
// address over plain http. The client must refuse before connecting, so the service records no
// request at all.
TEST (ServiceClientNetwork, PlainHttpToAnotherMachineSendsNothing)
{
    const auto address = nonLoopbackAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no address outside the loopback range";

    ListeningService open ({ "--host", "0.0.0.0" });
    ASSERT_TRUE (open.running());
    const ServiceClient client ("http://" + address + ":" + juce::String (open.portNumber()));
    const auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 0);
    EXPECT_TRUE (open.requests().isEmpty()) << "the code must not cross the network in the clear";
}

TEST_F (ServiceCalls, SameOriginRedirectsAreFollowedWithMethodAndBody)
{
    // A 308 with a relative Location on the same origin: the client must repeat the POST, with the
    // same body, at the new path.
    service.addFault (jsonObject ({ { "method", "POST" },
                                    { "path", "/api/booth/moved" },
                                    { "status", 308 },
                                    { "headers", jsonObject ({ { "Location", "/api/booth/demo/start" } }) } }));
    const auto reply = client.postJson ("/api/booth/moved", code, jsonObject ({ { "title", "Evening" } }));
    EXPECT_EQ (reply.status, 200);
    EXPECT_TRUE (reply.json["session"].toString().isNotEmpty());
    EXPECT_EQ (reply.json["title"].toString(), "Evening");

    const auto log = service.requests();
    ASSERT_EQ (log.size(), 2);
    EXPECT_EQ (log[1]["path"].toString(), "/api/booth/demo/start");
    // The second request's body length equals the first's, and it still carries the code, because
    // the origin did not change.
    EXPECT_EQ (log[1]["length"], log[0]["length"]);
    EXPECT_EQ (log[1]["codeChurch"].toString(), "demo");
}

TEST_F (ServiceCalls, AtMostThreeRedirects)
{
    // The rule answers 307 back to the same path up to ten times. The client makes 1 request and
    // follows 3 redirects, which is 4 requests, and then returns the last 307 as its result.
    service.addFault (jsonObject ({ { "path", "/api/booth/loop" },
                                    { "status", 307 },
                                    { "count", 10 },
                                    { "headers", jsonObject ({ { "Location", "/api/booth/loop" } }) } }));
    const auto reply = client.request ("GET", "/api/booth/loop", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 307);
    EXPECT_EQ (service.requests().size(), 4);
}

TEST_F (ServiceCalls, RedirectToAnotherOriginDoesNotCarryTheCode)
{
    ListeningService other;
    ASSERT_TRUE (other.running());
    // The other service's base URL differs from this one's, so the Location points to another
    // origin. The client returns the 302 as it is and sends nothing there.
    service.addFault (
        jsonObject ({ { "path", "/api/booth/login" },
                      { "status", 302 },
                      { "headers", jsonObject ({ { "Location", other.baseUrl() + "/api/booth/login" } }) } }));
    const auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 302);
    EXPECT_TRUE (other.requests().isEmpty());
}

TEST_F (ServiceCalls, PublicFetchTriesFiveTimesOneAndAHalfSecondsApart)
{
    // The rule's path is a prefix of the fetched file's path, and its count of 10 is more than the
    // number of attempts, so every try gets a 500.
    service.addFault (
        jsonObject ({ { "method", "GET" }, { "path", "/replay/demo/" }, { "status", 500 }, { "count", 10 } }));
    juce::MemoryBlock out;
    EXPECT_FALSE (client.fetchPublic ("/replay/demo/0123456789abcdef.m3u8", out));
    const auto log = service.requests();
    ASSERT_EQ (log.size(), 5);
    for (int i = 1; i < log.size(); ++i)
    {
        // The "time" field in the service log is compared between neighbouring attempts; each gap
        // must be at least 1450 ms and under 5000 ms.
        const auto gap = (juce::int64) log[i]["time"] - (juce::int64) log[i - 1]["time"];
        EXPECT_GE (gap, 1450) << "attempt " << i;
        EXPECT_LT (gap, 5000) << "attempt " << i;
    }
    EXPECT_FALSE (log[0]["codePresent"]) << "public files are fetched without the code";
}

TEST_F (ServiceCalls, PublicFetchCountsAnEmptyReplyAsAFailure)
{
    // The first two replies are empty 200s; the third falls through to the service's normal
    // answer, so the fetch succeeds on the third try.
    service.addFault (jsonObject (
        { { "method", "GET" }, { "path", "/api/listen/demo" }, { "status", 200 }, { "text", "" }, { "count", 2 } }));
    juce::MemoryBlock out;
    EXPECT_TRUE (client.fetchPublic ("/api/listen/demo", out));
    EXPECT_EQ (service.requests().size(), 3);
    EXPECT_TRUE (juce::JSON::parse (out.toString())["church"].toString().isNotEmpty()) << out.toString();
}

TEST_F (ServiceCalls, ATrailingSlashOnTheAddressIsDropped)
{
    for (const auto* ending : { "/", "//" })
    {
        // reset() clears the log between the two endings, so each check sees only its own request.
        service.reset();
        const ServiceClient slashed (service.baseUrl() + ending);
        // Both "/" and "//" are trimmed from the end, so joining the origin to the path gives
        // "/api/booth/login" with no doubled slash.
        EXPECT_EQ (slashed.origin(), service.baseUrl()) << ending;
        EXPECT_EQ (slashed.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000).status,
                   200)
            << ending;
        const auto log = service.requests();
        ASSERT_EQ (log.size(), 1);
        EXPECT_EQ (log[0]["path"].toString(), "/api/booth/login") << ending;
    }
}

TEST (ServiceClientOffline, PlainHttpOffLoopbackIsRefusedInWordsAndLoggedOnce)
{
    const LogCapture log;
    // A name of its own: the refusal is logged once per address for the whole run.
    const auto address = "http://listen-" + juce::String::toHexString (juce::Random().nextInt64()) + ".example.org";
    const ServiceClient client (address + "/");
    for (int i = 0; i < 3; ++i)
    {
        const auto reply = client.postJson ("/api/booth/demo/start", code, jsonObject ({ { "title", "x" } }));
        EXPECT_EQ (reply.status, 0);
        EXPECT_EQ (reply.refusal, "The service address must start with https://");
    }
    // Three refusals are returned, but only one log line is written, and it names the address. The
    // code itself never appears in the log.
    EXPECT_EQ (log.count ("The service address must start with https:// (it is " + address + ")"), 1) << log.text();
    EXPECT_FALSE (log.text().contains (code));
}

TEST_F (ServiceCalls, AnEmptyCodeIsSentAsAnEmptyHeader)
{
    // An empty code is still sent as a header. The 401 comes from the service, which is why
    // refusal, the client's own verdict, stays empty.
    const auto reply = client.request ("POST", "/api/booth/login", "", std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 401);
    EXPECT_TRUE (reply.refusal.isEmpty());
    const auto log = service.requests();
    ASSERT_EQ (log.size(), 1);
    EXPECT_TRUE ((bool) log[0]["codePresent"]) << "the service hears the header, empty";
    // An empty code matches no church, so no church is logged.
    EXPECT_TRUE (log[0]["codeChurch"].isVoid());
}

TEST_F (ServiceCalls, ADeeplyNestedReplyIsNotJson)
{
    // 300000 nested brackets must not be taken as JSON; the body is still kept in full, with the
    // same length as sent.
    const auto deep = juce::String::repeatedString ("[", 300000);
    service.addFault (jsonObject ({ { "path", "/api/booth/login" }, { "status", 200 }, { "text", deep } }));
    const auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
    EXPECT_EQ (reply.status, 200);
    EXPECT_TRUE (reply.json.isVoid());
    EXPECT_EQ (reply.body.length(), deep.length());
}

/** Fault rules that hold a call for far longer than any deadline of these tests. */
struct Holding
{
    const char* what;
    juce::var rule;
};

// Each rule holds a call longer than either test using it waits: 3 seconds in the deadline test,
// and 1.5 seconds before the exit request in the thread test. The second rule sends nothing for 60
// seconds before answering.
std::vector<Holding> holdingFaults()
{
    // 8000 bytes 5 ms apart: some forty seconds, and faster than any stall limit, which alone
    // would let it run to the end.
    return {
        { "a trickling reply", jsonObject ({ { "path", "/api/booth/login" },
                                             { "status", 200 },
                                             { "text", juce::String::repeatedString ("x", 8000) },
                                             { "trickleMs", 5 } }) },
        { "a service that says nothing for a minute",
          jsonObject ({ { "path", "/api/booth/login" }, { "status", 200 }, { "delayMs", 60000 } }) },
    };
}

TEST_F (ServiceCalls, AHeldCallEndsAtItsDeadline)
{
    for (const auto& c : holdingFaults())
    {
        SCOPED_TRACE (c.what);
        const LogCapture log;
        service.reset();
        service.addFault (c.rule);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // A deadline of 3000 ms. The call must end between 2990 and 6000 ms, with status 0 and an
        // empty body, even when part of the trickle has already arrived.
        const auto reply = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 3000);
        const auto took = millisecondsSince (started);
        std::cout << "[ figure ] 3 s deadline, " << c.what << ": " << took << " ms\n";
        EXPECT_EQ (reply.status, 0);
        EXPECT_TRUE (reply.body.isEmpty()) << "a reply cut off is no reply";
        EXPECT_GE (took, 2990.0);
        EXPECT_LT (took, 6000.0);
        // Exactly one log line, naming the method, the path and the deadline to one decimal place.
        EXPECT_EQ (log.count ("The service did not finish answering POST /api/booth/login within 3.0 seconds"), 1)
            << log.text();
    }
}

TEST_F (ServiceCalls, AThreadAskedToExitEndsItsCallWithinAboutASecond)
{
    // Runs a 20-second call on its own thread. status starts at -1, so a call that never returned
    // can be told apart from a status of 0. It is atomic because the test thread reads it.
    struct Caller : juce::Thread
    {
        explicit Caller (const ServiceClient& c)
            : Thread ("Caller")
            , client (c)
        {
        }
        void run() override
        {
            status = client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000).status;
        }
        const ServiceClient& client;
        std::atomic<int> status{ -1 };
    };

    for (const auto& c : holdingFaults())
    {
        SCOPED_TRACE (c.what);
        service.reset();
        service.addFault (c.rule);
        Caller caller (client);
        caller.startThread();
        // Waits until the service has logged the request, then lets the call run for 1.5 s, so the
        // exit request arrives while the call is held.
        ASSERT_TRUE (waitUntil ([&] { return service.requests().size() == 1; }, 10000));
        juce::Thread::sleep (1500);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        caller.signalThreadShouldExit();
        EXPECT_TRUE (caller.waitForThreadToExit (10000));
        const auto took = millisecondsSince (started);
        std::cout << "[ figure ] exit request, " << c.what << ": " << took << " ms\n";
        // Once exit is signalled, the thread must end within 2.5 s, far short of the 20-second
        // deadline, and its call must report 0.
        EXPECT_LT (took, 2500.0);
        EXPECT_EQ (caller.status.load(), 0);
    }
}

// API replies are capped at 1 MB: 1000000 bytes are accepted and 1100000 refused. Public files are
// capped at 16 MB. A refused reply gives status 0 (or false) and no bytes.
TEST_F (ServiceCalls, RepliesOverTheirCapAreRefused)
{
    const LogCapture log;
    const struct
    {
        const char* name;
        int bytes;
        bool publicFetch;
        bool accepted;
    } cases[] = {
        { "API reply under 1 MB", 1000000, false, true },
        { "API reply over 1 MB", 1100000, false, false },
        { "API reply of 300 MB", 300 * 1024 * 1024, false, false },
        { "public file under 16 MB", 16 * 1024 * 1024 - 10, true, true },
        { "public file of 300 MB", 300 * 1024 * 1024, true, false },
    };
    for (const auto& c : cases)
    {
        service.reset();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        int status = 0;
        size_t received = 0;
        if (c.publicFetch)
        {
            // A count of 5 covers every one of fetchPublic's five attempts.
            service.addFault (
                jsonObject ({ { "method", "GET" }, { "path", "/replay/" }, { "size", c.bytes }, { "count", 5 } }));
            juce::MemoryBlock out;
            status = client.fetchPublic ("/replay/demo/0123456789abcdef.m3u8", out) ? 200 : 0;
            received = out.getSize();
        }
        else
        {
            service.addFault (jsonObject ({ { "path", "/api/booth/login" }, { "size", c.bytes } }));
            const auto reply =
                client.request ("POST", "/api/booth/login", code, std::nullopt, "application/json", 20000);
            status = reply.status;
            received = (size_t) reply.body.getNumBytesAsUTF8();
        }
        EXPECT_EQ (status, c.accepted ? 200 : 0) << c.name;
        EXPECT_EQ (received, c.accepted ? (size_t) c.bytes : 0u) << c.name;
        // These time limits show that an oversized reply is refused without reading all of it.
        EXPECT_LT (millisecondsSince (started), c.publicFetch ? 15000.0 : 5000.0) << c.name;
    }
    // Two API cases are refused. The one refused public case is logged once per attempt, which is
    // five times.
    EXPECT_EQ (log.count ("with more than 1 MB, so the reply was not read"), 2) << log.text();
    EXPECT_EQ (log.count ("with more than 16 MB, so the reply was not read"), 5) << log.text();
}

// replyText gives a field's value only when it is a string. Objects, lists, numbers, booleans,
// null, missing fields, a non-JSON reply and a top-level list all read as "".
TEST (ServiceReplyFields, OnlyTextIsReadAsText)
{
    const auto reply = juce::JSON::parse (R"({"title": "Sunday", "object": {"a": 1}, "list": ["x"], "number": 7,
                                             "yes": true, "nothing": null, "empty": ""})");
    const struct
    {
        const char* field;
        const char* expected;
    } cases[] = {
        { "title", "Sunday" }, { "object", "" },  { "list", "" },  { "number", "" },
        { "yes", "" },         { "nothing", "" }, { "empty", "" }, { "missing", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (replyText (reply, c.field), c.expected) << c.field;
    EXPECT_EQ (replyText (juce::var(), "title"), "") << "a reply that is not JSON";
    EXPECT_EQ (replyText (juce::JSON::parse ("[1]"), "title"), "") << "a reply that is a list";
}

// withoutCode replaces the code with "[code]" regardless of letter case, and also replaces its
// URL-encoded form, so "AB%20CD" is caught as well as "AB CD". An empty code leaves the text
// unchanged.
TEST (ServiceReplyFields, TheCodeIsTakenOutOfAnyText)
{
    const struct
    {
        const char* text;
        const char* code;
        const char* expected;
    } cases[] = {
        { "echo: x-booth-code: DEMO2024\r\n", "DEMO2024", "echo: x-booth-code: [code]\r\n" },
        { "demo2024 and Demo2024", "DEMO2024", "[code] and [code]" },
        { "code=AB%20CD&x=1 or AB CD", "AB CD", "code=[code]&x=1 or [code]" },
        { "nothing to hide", "DEMO2024", "nothing to hide" },
        { "nothing to hide", "", "nothing to hide" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (withoutCode (c.text, c.code), c.expected) << c.text;
}
} // namespace
