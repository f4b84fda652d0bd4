#pragma once

#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

/** One running copy of our local listening service (python3 -m service) on a free loopback
    port, with its own data folder; stopped when the object goes. It starts with --admin, so its
    admin path injects faults and reports every request it received. */
class ListeningService
{
public:
    /** Starts the service; extra arguments go to its command line (e.g. "--church", ...). */
    explicit ListeningService (const juce::StringArray& extraArguments = {});
    ~ListeningService();

    bool running() const { return port > 0; }
    int portNumber() const { return port; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }
    juce::File dataFolder() const { return data / "data"; }

    /** An admin call: method, path below "/admin", an optional JSON body; the reply's JSON. */
    juce::var admin (const juce::String& method, const juce::String& path, const juce::var& body = {}) const;

    /** Adds one fault rule ({"method", "path", "count", "status", "body", "text", "headers",
        "delayMs", "close"}). */
    void addFault (const juce::var& rule) const;

    /** Every request the service received (not counting admin calls), in arrival order. */
    juce::Array<juce::var> requests() const;

    /** The requests of one method whose path (with its query) starts with a prefix. */
    juce::Array<juce::var> requestsOf (const juce::String& method, const juce::String& pathPrefix) const;

    /** Removes all faults and empties the request log. */
    void reset() const;

    /** Stops the service at once (the listener's side of an outage). */
    void stop();

private:
    TempFolder data;
    std::unique_ptr<ChildProgram> process;
    int port = 0;
};

/** A JSON object built from name/value pairs, for rules and bodies in tests. */
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> properties);
