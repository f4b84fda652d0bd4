#include "support/FixedReplyServer.h"

#include <sys/socket.h>

class FixedReplyServer::Loop : public juce::Thread
{
public:
    Loop (int s, const juce::String& b)
        : juce::Thread ("FixedReplyServer")
        , status (s)
        , body (b)
    {
    }

    ~Loop() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (10000);
    }

    bool listen()
    {
        if (! listener.createListener (0, "127.0.0.1"))
            return false;
        startThread();
        return true;
    }

    int port() const { return listener.getBoundPort(); }

    void setReply (int s, const juce::String& b)
    {
        const juce::ScopedLock sl (lock);
        status = s;
        body = b;
    }

    juce::Array<Request> requests() const
    {
        const juce::ScopedLock sl (lock);
        return received;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                break; // closed
            answer (*client);
        }
    }

private:
    /** Waits up to 10 s for the socket to be ready, in short steps so that a server being closed
        does not sit out a client that keeps its connection open: the owner gives the thread a
        bounded time to end and would otherwise kill it by force. */
    bool waitReady (juce::StreamingSocket& socket, bool forReading)
    {
        for (int waited = 0; waited < 10000 && ! threadShouldExit(); waited += 100)
        {
            const auto ready = socket.waitUntilReady (forReading, 100);
            if (ready != 0)
                return ready == 1;
        }
        return false;
    }

    /** Reads more into data within 10 s; false when the peer went or the server is closing. */
    bool readMore (juce::StreamingSocket& socket, juce::MemoryBlock& data)
    {
        char buffer[16384];
        if (! waitReady (socket, true))
            return false;
        const auto n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            return false;
        data.append (buffer, (size_t) n);
        return true;
    }

    /** Writes without the process-wide SIGPIPE a plain write raises when the client has already
        gone (a call the booth gave up on): that signal would end the whole test program. */
    static long send (juce::StreamingSocket& socket, const char* data, size_t size)
    {
        return (long) ::send (socket.getRawSocketHandle(), data, size, MSG_NOSIGNAL);
    }

    void answer (juce::StreamingSocket& socket)
    {
        juce::MemoryBlock data;
        int headerEnd = -1;
        while (headerEnd < 0)
        {
            if (! readMore (socket, data))
                return;
            headerEnd = data.toString().indexOf ("\r\n\r\n");
        }
        const auto head = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), headerEnd);
        const auto lines = juce::StringArray::fromLines (head);
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        int length = 0;
        for (const auto& line : lines)
            if (line.startsWithIgnoreCase ("content-length:"))
                length = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        const auto bodyStart = (size_t) headerEnd + 4;
        while (data.getSize() < bodyStart + (size_t) length)
            if (! readMore (socket, data))
                return;

        Request r;
        r.method = requestLine[0];
        r.path = requestLine[1];
        r.body = juce::MemoryBlock (static_cast<const char*> (data.getData()) + bodyStart, (size_t) length);

        int replyStatus = 0;
        juce::String replyBody;
        {
            const juce::ScopedLock sl (lock);
            received.add (r);
            replyStatus = status;
            replyBody = body;
        }
        const auto bytes = replyBody.toStdString();
        const auto reply = "HTTP/1.1 " + juce::String (replyStatus) + " Fixed\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + juce::String ((juce::int64) bytes.size()) +
                           "\r\nConnection: close\r\n\r\n";
        send (socket, reply.toRawUTF8(), reply.getNumBytesAsUTF8());
        // The accepted socket does not block: a full send buffer is waited out, not taken as the end.
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto n = send (socket, bytes.data() + sent, juce::jmin<size_t> (65536, bytes.size() - sent));
            if (n > 0)
                sent += (size_t) n;
            else if (! waitReady (socket, false))
                break;
        }

        // A close with the reply still under way can reset the connection and lose its end:
        // the server stops sending, then waits for the client to close its side.
        ::shutdown (socket.getRawSocketHandle(), SHUT_WR);
        char rest[4096];
        while (waitReady (socket, true) && socket.read (rest, (int) sizeof (rest), false) > 0)
        {
        }
    }

    juce::StreamingSocket listener;
    juce::CriticalSection lock;
    int status;
    juce::String body;
    juce::Array<Request> received;
};

FixedReplyServer::FixedReplyServer (int status, const juce::String& body)
    : loop (std::make_unique<Loop> (status, body))
{
    if (loop->listen())
        port = loop->port();
}

FixedReplyServer::~FixedReplyServer() = default;

void FixedReplyServer::setReply (int status, const juce::String& body)
{
    loop->setReply (status, body);
}

juce::Array<FixedReplyServer::Request> FixedReplyServer::requests() const
{
    return loop->requests();
}
