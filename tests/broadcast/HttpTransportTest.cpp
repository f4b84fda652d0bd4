// The HTTP transport against a small server on loopback that answers exactly as each test
// scripts it, byte by byte: silent, trickling, endless, or without a length. It shows what goes
// out on the wire and that the deadline, the stall limit, the cap and an exit request hold. The
// same tests run on Linux and under Wine; the certificate check is in
// HttpTransportCertificateTest.cpp.
#include "broadcast/HttpTransport.h"

#include "broadcast/HttpSystem.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot skew the timing checks.
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** A one-connection-at-a-time HTTP server on 127.0.0.1. It reads each request (head and a body
    of its Content-Length), keeps it, and lets the test's reply function write the answer to the
    socket; the connection is closed when that function returns. */
class ScriptedServer
{
public:
    /** Writes a reply; keeps going while alive() (the server is not being torn down). */
    using Reply = std::function<void (loopback::Socket socket, const std::function<bool()>& alive)>;

    // port is declared before listener, so its default of 0 is already set when listenOnFreePort
    // writes the chosen port into it. With the order reversed, the default would overwrite the
    // chosen port.
    explicit ScriptedServer (Reply replyToWrite)
        : reply (std::move (replyToWrite))
        , listener (loopback::listenOnFreePort (port))
    {
        // The thread is started in the body, after every member it touches, such as mutex and
        // received, has been constructed.
        thread = std::thread ([this] { serve(); });
    }

    ~ScriptedServer()
    {
        // serve, readRequest and the alive callback all read stopping. Setting it ends the accept
        // loop within one 50 ms wait, and ends any reply that loops on alive within one pause
        // step. Only then does join return.
        stopping = true;
        thread.join();
        // The listener is closed only after the join, because the serving thread uses it until
        // then.
        if (listener != loopback::noSocket)
            loopback::close (listener);
    }

    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    /** Every request received so far, head and body as they came. */
    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    /** Waits (in real time, not on the message loop) until n requests came in. */
    bool waitForRequests (size_t n, int timeoutMs) const
    {
        const auto start = Clock::now();
        // Polls every 10 ms, taking a copy of the list under the lock each time.
        while (requests().size() < n)
        {
            if (millisecondsSince (start) > timeoutMs)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
    }

    /** Writes all of text; false when the client went away or the server is stopping. */
    static bool writeAll (loopback::Socket socket, const std::string& text)
    {
        return loopback::sendAll (socket, text.data(), text.size());
    }

    /** Sleeps up to ms, in short steps so that the server's end is not held up. */
    static bool pause (int ms, const std::function<bool()>& alive)
    {
        // Works in 10 ms steps and returns whether the server is still alive, so callers use it as
        // a loop condition. For example, pause(1000) returns false within about 10 ms once
        // teardown begins.
        for (int waited = 0; waited < ms && alive(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return alive();
    }

private:
    // The 50 ms wait bounds how long any loop goes before it looks at stopping again.
    static bool readable (loopback::Socket socket) { return loopback::waitReadable (socket, 50); }

    // Serves one connection at a time. The request is stored under the lock before the reply runs,
    // so requests() can see it while a reply is still being written. The connection is shut down
    // and closed even when reading failed.
    void serve()
    {
        while (! stopping && listener != loopback::noSocket)
        {
            // A timed-out wait just loops back, so stopping is checked again.
            if (! readable (listener))
                continue;
            const auto connection = loopback::accept (listener);
            if (connection == loopback::noSocket)
                continue;
            std::string request;
            if (readRequest (connection, request))
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    received.push_back (request);
                }
                reply (connection, [this] { return ! stopping.load(); });
            }
            loopback::shutdownAndClose (connection);
        }
    }

    // Reads until the blank line after the head is found and Content-Length body bytes follow it.
    // For example, with the head ending at index 100 and a length of 7, it is done once 111 bytes
    // have arrived. Without a length, wanted stays 0. It returns false if the peer closes first or
    // the server is stopping.
    bool readRequest (loopback::Socket connection, std::string& request) const
    {
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        while (! stopping)
        {
            // Checked before reading, so a request that arrived whole in one receive completes
            // without waiting for another read.
            if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted)
                return true;
            if (! readable (connection))
                continue;
            char buffer[65536];
            const auto n = loopback::receive (connection, buffer, sizeof (buffer));
            if (n <= 0)
                return false;
            request.append (buffer, (size_t) n);
            // The head end is searched for only until it is found. After that, headEnd stays
            // fixed.
            if (headEnd == std::string::npos && (headEnd = request.find ("\r\n\r\n")) != std::string::npos)
            {
                // Lower-casing lets the header name match in any case. The leading CRLF restricts
                // matches to the start of a header line, never the request line. 17 is the length
                // of the searched text, so the substring starts at the value.
                const auto head = juce::String (request.substr (0, headEnd)).toLowerCase();
                const auto at = head.indexOf ("\r\ncontent-length:");
                if (at >= 0)
                    wanted = (size_t) head.substring (at + 17).getLargeIntValue();
            }
        }
        return false;
    }

    Reply reply;
    int port = 0;
    loopback::Socket listener = loopback::noSocket;
    std::atomic<bool> stopping{ false };
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::thread thread;
};

// Connection: close tells the client nothing more comes on this connection, which matches the
// server closing it after each reply.
const std::string okHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

/** Headers, then one byte every stepMs for as long as the client listens. */
ScriptedServer::Reply trickleForever (int stepMs)
{
    // Announces 100,000,000 bytes, far more than will ever arrive. It then writes one byte after
    // each pause of stepMs, until a write fails or the server stops.
    return [stepMs] (loopback::Socket socket, const std::function<bool()>& alive)
    {
        if (! ScriptedServer::writeAll (socket, okHead + "Content-Length: 100000000\r\n\r\n"))
            return;
        while (ScriptedServer::pause (stepMs, alive) && ScriptedServer::writeAll (socket, "x"))
        {
        }
    };
}

/** Takes the request and says nothing at all. */
ScriptedServer::Reply silent()
{
    // Keeps the connection open without writing anything, in 1 s pauses, until teardown.
    return [] (loopback::Socket, const std::function<bool()>& alive)
    {
        while (ScriptedServer::pause (1000, alive))
        {
        }
    };
}

/** A body without a length, sent as fast as the client takes it, until it hangs up. */
ScriptedServer::Reply endlessWithoutLength (std::atomic<long long>& bytesSent)
{
    // With no Content-Length and Connection: close, the body can only end when the connection
    // closes. Each 16 KiB block accepted by sendAll is added to bytesSent, which the test reads
    // afterwards.
    return [&bytesSent] (loopback::Socket socket, const std::function<bool()>& alive)
    {
        if (! ScriptedServer::writeAll (socket, okHead + "\r\n"))
            return;
        const std::string block (16384, 'x');
        while (alive() && ScriptedServer::writeAll (socket, block))
            bytesSent += (long long) block.size();
    };
}

// Writes the whole scripted reply in one go and ignores alive.
ScriptedServer::Reply answer (const std::string& whole)
{
    return [whole] (loopback::Socket socket, const std::function<bool()>&)
    { ScriptedServer::writeAll (socket, whole); };
}

// A GET to path on the given server. All other fields keep Request's defaults.
http::Request get (const ScriptedServer& server, const std::string& path = "/x")
{
    http::Request request;
    request.url = server.url (path);
    return request;
}

// Collects the body and the last status handed to the receiver. Returning true lets the transport
// keep delivering. The lambda captures this, so the Received must outlive the send call.
struct Received
{
    std::string body;
    int status = 0;
    http::BodyReceiver receiver()
    {
        return [this] (int s, const void* data, size_t size)
        {
            status = s;
            body.append (static_cast<const char*> (data), size);
            return true;
        };
    }
};

/** The request head of a raw request, lower-cased, and its body. */
std::pair<juce::String, std::string> split (const std::string& raw)
{
    // The head is lower-cased, so header checks ignore case. The body is whatever follows the
    // blank line.
    const auto end = raw.find ("\r\n\r\n");
    return { juce::String (raw.substr (0, end)).toLowerCase(), raw.substr (end + 4) };
}
} // namespace

// With a 3 s deadline, silence and steady trickles at 20 ms and 700 ms must all end as
// deadlinePassed. None may end before about 3 s or after 6 s, so arriving bytes never extend the
// deadline. The 2990 ms floor allows 10 ms of clock slack.
TEST (HttpTransport, TheDeadlineHoldsForTheWholeExchange)
{
    const struct
    {
        const char* what;
        ScriptedServer::Reply reply;
    } cases[] = {
        { "a service that never answers", silent() },
        { "a reply that trickles a byte every 20 ms", trickleForever (20) },
        { "a reply that trickles a byte every 700 ms", trickleForever (700) },
    };
    for (const auto& c : cases)
    {
        ScriptedServer server (c.reply);
        auto request = get (server);
        request.deadlineMs = 3000;
        Received got;
        const auto started = Clock::now();
        const auto response = http::send (request, got.receiver());
        const auto took = millisecondsSince (started);
        // Prints the measured time as a figure for the test log.
        std::cout << "[ figure ] 3 s deadline, " << c.what << ": " << took << " ms\n";
        EXPECT_EQ (response.outcome, http::Outcome::deadlinePassed) << c.what;
        EXPECT_GE (took, 2990.0) << c.what;
        EXPECT_LT (took, 6000.0) << c.what;
    }
}

// With a 1.5 s stall limit, silence stalls, and so do headers followed by nothing, since the
// 600000 ms step never sends a second byte. The slow reply takes about 3 s in all but is answered,
// because no gap reaches 1.5 s.
TEST (HttpTransport, AStallEndsACallWhileASlowSteadyReplyGoesOn)
{
    // 30 bytes 100 ms apart: 3 s in all, never more than 100 ms without a byte.
    const auto slowAndSteady = [] (loopback::Socket socket, const std::function<bool()>& alive)
    {
        if (! ScriptedServer::writeAll (socket, okHead + "Content-Length: 30\r\n\r\n"))
            return;
        // A pause comes before each byte, so the 30 bytes are complete after about 3000 ms. That
        // is where the 2900 ms floor comes from.
        for (int i = 0; i < 30 && ScriptedServer::pause (100, alive); ++i)
            ScriptedServer::writeAll (socket, "y");
    };
    const struct
    {
        const char* what;
        ScriptedServer::Reply reply;
        http::Outcome expected;
        double atLeastMs, belowMs;
    } cases[] = {
        { "silent", silent(), http::Outcome::stalled, 1490.0, 4500.0 },
        { "headers, then silent", trickleForever (600000), http::Outcome::stalled, 1490.0, 4500.0 },
        { "slow but steady", slowAndSteady, http::Outcome::answered, 2900.0, 10000.0 },
    };
    for (const auto& c : cases)
    {
        ScriptedServer server (c.reply);
        auto request = get (server);
        request.stallMs = 1500;
        Received got;
        const auto started = Clock::now();
        const auto response = http::send (request, got.receiver());
        const auto took = millisecondsSince (started);
        std::cout << "[ figure ] 1.5 s stall limit, " << c.what << ": " << took << " ms\n";
        EXPECT_EQ (response.outcome, c.expected) << c.what;
        EXPECT_GE (took, c.atLeastMs) << c.what;
        EXPECT_LT (took, c.belowMs) << c.what;
        if (c.expected == http::Outcome::answered)
        {
            EXPECT_EQ (response.status, 200);
            EXPECT_EQ (got.body, std::string (30, 'y'));
        }
    }
}

TEST (HttpTransport, TheCapEndsTheReplyAsSoonAsItIsPassed)
{
    // The limit on reply bytes for all three blocks: an unannounced body, a length one over the
    // limit, and a length exactly at it.
    constexpr juce::int64 cap = 100000;
    {
        // No length announced: counted as it comes.
        std::atomic<long long> sent{ 0 };
        ScriptedServer server (endlessWithoutLength (sent));
        auto request = get (server);
        request.maxReplyBytes = cap;
        request.deadlineMs = 20000;
        Received got;
        const auto started = Clock::now();
        const auto response = http::send (request, got.receiver());
        EXPECT_EQ (response.outcome, http::Outcome::tooLarge);
        // Checks that the receiver was never handed more than the cap, even though more arrived on
        // the socket.
        EXPECT_LE ((juce::int64) got.body.size(), cap) << "nothing beyond the cap is passed on";
        EXPECT_LT (millisecondsSince (started), 5000.0);
        // What the server pushed into the socket buffers before the client hung up is small.
        EXPECT_LT (sent.load(), 64LL << 20);
    }
    {
        // A length over the cap: ended before any of the body is taken in.
        ScriptedServer server (answer (okHead + "Content-Length: 100001\r\n\r\n" + std::string (100001, 'z')));
        auto request = get (server);
        request.maxReplyBytes = cap;
        Received got;
        // Content-Length 100001 is one byte over the cap, so tooLarge comes back and no body
        // reaches the receiver.
        EXPECT_EQ (http::send (request, got.receiver()).outcome, http::Outcome::tooLarge);
        EXPECT_TRUE (got.body.empty());
    }
    {
        // Exactly the cap is a reply.
        ScriptedServer server (answer (okHead + "Content-Length: 100000\r\n\r\n" + std::string (100000, 'z')));
        auto request = get (server);
        request.maxReplyBytes = cap;
        Received got;
        const auto response = http::send (request, got.receiver());
        // 100000 bytes equals the cap, which still counts as a reply.
        EXPECT_EQ (response.outcome, http::Outcome::answered);
        EXPECT_EQ ((juce::int64) got.body.size(), cap);
    }
}

// Deadline and stall limit are both 60 s, so only the exit request can end the call. After the
// server has the request and 1.5 s more have passed, signalThreadShouldExit must end the call
// within 2.5 s with exitAsked.
TEST (HttpTransport, AThreadAskedToExitEndsItsBlockedCallWithinAboutASecond)
{
    const struct
    {
        const char* what;
        ScriptedServer::Reply reply;
    } cases[] = {
        { "a service that never answers", silent() },
        { "headers, then nothing", trickleForever (600000) },
        { "a trickling reply", trickleForever (20) },
    };
    for (const auto& c : cases)
    {
        ScriptedServer server (c.reply);
        // Calls send with an empty receiver. The outcome goes into an atomic int because it is
        // written on the caller thread and read on the test thread; -1 means the call has not
        // returned.
        struct Caller : juce::Thread
        {
            explicit Caller (http::Request r)
                : Thread ("Caller")
                , request (std::move (r))
            {
            }
            void run() override { outcome = (int) http::send (request, {}).outcome; }
            http::Request request;
            std::atomic<int> outcome{ -1 };
        };
        auto request = get (server);
        request.deadlineMs = 60000;
        request.stallMs = 60000;
        Caller caller (request);
        caller.startThread();
        // The request reaching the server proves the call is under way before the exit is timed.
        ASSERT_TRUE (server.waitForRequests (1, 10000)) << c.what;
        juce::Thread::sleep (1500); // well inside the call, past any first progress report
        const auto started = Clock::now();
        caller.signalThreadShouldExit();
        EXPECT_TRUE (caller.waitForThreadToExit (10000)) << c.what;
        const auto took = millisecondsSince (started);
        std::cout << "[ figure ] exit request, " << c.what << ": " << took << " ms\n";
        EXPECT_LT (took, 2500.0) << c.what;
        EXPECT_EQ (caller.outcome.load(), (int) http::Outcome::exitAsked) << c.what;
    }
}

TEST (HttpTransport, TheRequestGoesOutExactlyAsGiven)
{
    juce::MemoryBlock bytes;
    // Each byte is (i * 7) & 0xff, so the body is not uniform and any reordering would show. For
    // example, i = 37 gives 259 & 255 = 3.
    for (int i = 0; i < 3000; ++i)
        bytes.append (&(const juce::uint8&) (juce::uint8) ((i * 7) & 0xff), 1);
    const std::string bytesText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const juce::MemoryBlock json ("{\"a\":1}", 7);
    // A zero-filled 2 MiB body; 2 << 20 is the 2097152 expected in its Content-Length.
    const juce::MemoryBlock large ((size_t) 2 << 20, true);

    // Expected texts are lower-case because split lower-cases the head. The cases check several
    // things. The query goes out as given, %20 included. No Expect or Transfer-Encoding header
    // appears, even for 2 MiB. "x-booth-code;" sends that header with an empty value. A body-less
    // POST carries Content-Length 0, a GET none. No Content-Type is added when none is given. Dot
    // segments in a path are not resolved.
    const struct
    {
        const char* method;
        const char* path;
        juce::StringArray headers;
        const juce::MemoryBlock* body;
        const char* requestLine;
        juce::StringArray present, absent;
    } cases[] = {
        { "PUT",
          "/api/booth/demo/seg?session=ab%20c&seq=7&dur=6.016",
          { "x-booth-code: DEMO", "Content-Type: audio/aac" },
          &bytes,
          "put /api/booth/demo/seg?session=ab%20c&seq=7&dur=6.016 http/1.1",
          { "\r\nx-booth-code: demo", "\r\ncontent-type: audio/aac", "\r\ncontent-length: 3000" },
          { "expect:", "transfer-encoding" } },
        { "POST",
          "/login",
          { "x-booth-code;", "Content-Type: application/json" },
          nullptr,
          "post /login http/1.1",
          { "\r\nx-booth-code:", "\r\ncontent-length: 0", "\r\ncontent-type: application/json" },
          { "x-booth-code: " } },
        { "POST",
          "/report",
          { "x-booth-code: DEMO" },
          &json,
          "post /report http/1.1",
          { "\r\ncontent-length: 7" },
          { "content-type" } },
        { "PUT",
          "/big",
          { "Content-Type: audio/aac" },
          &large,
          "put /big http/1.1",
          { "\r\ncontent-length: 2097152" },
          { "expect:" } },
        { "GET",
          "/chat?after=12",
          { "x-booth-code: DEMO", "Content-Type: application/json" },
          nullptr,
          "get /chat?after=12 http/1.1",
          { "\r\nx-booth-code: demo" },
          { "content-length" } },
        { "GET", "/a/../b/./c", {}, nullptr, "get /a/../b/./c http/1.1", {}, { "x-booth-code", "content-type" } },
    };
    for (const auto& c : cases)
    {
        // A fresh server per case, so requests()[0] is always this case's request.
        ScriptedServer server (answer (okHead + "Content-Length: 2\r\n\r\nok"));
        http::Request request;
        request.method = c.method;
        request.url = server.url (c.path);
        request.headers = c.headers;
        request.body = c.body;
        request.deadlineMs = 20000;
        Received got;
        const auto response = http::send (request, got.receiver());
        EXPECT_EQ (response.outcome, http::Outcome::answered) << c.path << " " << response.error;
        EXPECT_EQ (response.status, 200) << c.path;
        EXPECT_EQ (got.body, "ok") << c.path;

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 1u) << c.path;
        const auto [head, body] = split (requests[0]);
        EXPECT_TRUE (head.startsWith (c.requestLine)) << head;
        for (const auto& p : c.present)
            EXPECT_TRUE (head.contains (p)) << p << " in\n" << head;
        for (const auto& a : c.absent)
            EXPECT_FALSE (head.contains (a)) << a << " in\n" << head;
        // Only the patterned body is compared byte by byte; the others are checked by size. A null
        // body must leave nothing after the blank line.
        if (c.body == &bytes)
            EXPECT_EQ (body, bytesText);
        else if (c.body != nullptr)
            EXPECT_EQ (body.size(), c.body->getSize()) << c.path;
        else
            EXPECT_TRUE (body.empty()) << c.path;
    }
}

TEST (HttpTransport, RedirectsAreReportedOrFollowedAsAsked)
{
    // Two hops: /dir/start points to next?x=1 (relative to its folder), which points to /end.
    const auto reply =
        [] (loopback::Socket socket, const std::string& status, const std::string& location, const std::string& body)
    {
        ScriptedServer::writeAll (socket, "HTTP/1.1 " + status + "\r\nConnection: close\r\n" +
                                              (location.empty() ? "" : "Location: " + location + "\r\n") +
                                              "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body);
    };
    // served counts replies across both blocks. Taking it modulo 3 repeats the same three hops
    // once it is reset.
    std::atomic<int> served{ 0 };
    ScriptedServer hops (
        [&] (loopback::Socket socket, const std::function<bool()>&)
        {
            // served++ returns the old value. 0 gives a 302 to "next?x=1", which resolves against
            // /dir/ to /dir/next?x=1. 1 gives a 307 to /end. 2 gives the final 200.
            const auto n = served++;
            if (n % 3 == 0)
                reply (socket, "302 Found", "next?x=1", "moved");
            else if (n % 3 == 1)
                reply (socket, "307 Temporary Redirect", "/end", "moved again");
            else
                reply (socket, "200 OK", "", "arrived");
        });

    {
        // Not followed: the address it points to, made absolute, and the redirect's own body.
        auto request = get (hops, "/dir/start");
        Received got;
        const auto response = http::send (request, got.receiver());
        EXPECT_EQ (response.outcome, http::Outcome::answered);
        // With redirectsToFollow left at its default, the 302 comes back as the answer instead of
        // being followed.
        EXPECT_EQ (response.status, 302);
        EXPECT_EQ (response.redirectTo, juce::String (hops.url ("/dir/next?x=1")));
        EXPECT_EQ (got.body, "moved");
    }
    {
        // Followed: only the last body is passed on.
        served = 0;
        auto request = get (hops, "/dir/start");
        request.redirectsToFollow = 3;
        Received got;
        const auto response = http::send (request, got.receiver());
        EXPECT_EQ (response.outcome, http::Outcome::answered);
        EXPECT_EQ (response.status, 200);
        EXPECT_EQ (got.body, "arrived");
        const auto requests = hops.requests();
        // The list keeps the first block's request too: [0] is that one, [1] the followed start,
        // [2] the second hop and [3] the third.
        ASSERT_EQ (requests.size(), 4u);
        EXPECT_TRUE (juce::String (requests[2]).startsWith ("GET /dir/next?x=1 HTTP/1.1")) << requests[2];
        EXPECT_TRUE (juce::String (requests[3]).startsWith ("GET /end HTTP/1.1")) << requests[3];
    }
}

TEST (HttpTransport, NoServiceMeansNoConnection)
{
    // A port reported as free, where the connection is expected to be refused.
    const int port = loopback::freePort();
    ASSERT_GT (port, 0);
    http::Request request;
    request.url = "http://127.0.0.1:" + juce::String (port) + "/x";
    request.deadlineMs = 20000;
    const auto response = http::send (request, {});
    EXPECT_EQ (response.outcome, http::Outcome::noConnection);
    EXPECT_EQ (response.status, 0);
    EXPECT_TRUE (response.error.isNotEmpty());

    request.url = "file:///etc/hostname";
    // A file URL is turned away the same way as a refused connection.
    EXPECT_EQ (http::send (request, {}).outcome, http::Outcome::noConnection) << "only http and https";
}

TEST (HttpTransport, TheWindowsProxySettingNamesTheProxyForEachAddress)
{
    const struct
    {
        const char *url, *proxies, *bypass, *expected;
    } cases[] = {
        { "https://listen.example.org/api", "", "", "" },
        { "https://listen.example.org/api", "proxy.church.lan:8080", "", "proxy.church.lan:8080" },
        { "https://listen.example.org/api", "http=web:3128;https=secure:3129", "", "secure:3129" },
        { "http://listen.example.org/api", "http=web:3128;https=secure:3129", "", "web:3128" },
        { "https://listen.example.org/api", "ftp=f:21 all:8080", "", "all:8080" },
        { "https://listen.example.org/api", "http=web:3128", "", "" },
        { "https://listen.example.org/api", "proxy:8080", "*.example.org", "" },
        { "https://listen.example.org/api", "proxy:8080", "<local>; *.other.org", "proxy:8080" },
        { "http://booth-pc:8080/api", "proxy:8080", "<local>", "" },
        { "http://127.0.0.1:8080/api", "proxy:8080", "<local>", "" },
        { "https://LISTEN.Example.ORG/api", "proxy:8080", "listen.example.org", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (http::proxyFromSystemSetting (c.url, c.proxies, c.bypass), juce::String (c.expected))
            << c.url << " | " << c.proxies << " | " << c.bypass;
}
