#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A tiny HTTP server on a free loopback port that answers every request with one fixed reply,
    whatever the request: for replies our listening service would never send (a control
    character in a stored name, a list of a hundred thousand entries, a refusal with a chosen
    reason). It keeps the requests it got (method, path, body). Stops when the object goes. */
class FixedReplyServer
{
public:
    FixedReplyServer (int status, const juce::String& body);
    ~FixedReplyServer();

    bool running() const { return port > 0; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Answers later requests with this instead. */
    void setReply (int status, const juce::String& body);

    struct Request
    {
        juce::String method, path;
        juce::MemoryBlock body;
    };
    juce::Array<Request> requests() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop;
    int port = 0;
};
