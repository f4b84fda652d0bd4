#pragma once

#include "broadcast/ServiceApi.h"

#include <juce_core/juce_core.h>

/** The church this booth is signed in as and what listeners can see of its broadcast: the one
    place that holds the booth code, the church's slug and name, the service they talk to, the
    stream name, whether the broadcast is live, and its hearts and most listeners at once. The
    main screen owns it; the views that show any of it are handed it and listen for changes
    instead of keeping copies. Service calls take a copy of service() onto their threads.

    Message thread only. */
class ChurchSession
{
public:
    /** What views hear. Each is called on the message thread, right after the change. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Signed in, signed out, or another church. */
        virtual void churchChanged() {}
        /** A new broadcast is on the air (its hearts and most listeners start again from 0). */
        virtual void broadcastStarted() {}
        /** On the air, or not any more. */
        virtual void liveChanged() {}
        /** The hearts or the most listeners at once changed. */
        virtual void countsChanged() {}
    };

    explicit ChurchSession (ServiceClient client = ServiceClient());

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeFirstMatchingValue (listener); }

    //==============================================================================
    const Church& church() const { return who; }
    /** A church to call: the service confirmed the code and named the church's slug. */
    bool isSignedIn() const { return who.slug.isNotEmpty(); }
    /** The calls of the service for this church; a small value to copy into a background job. */
    ServiceApi service() const { return ServiceApi (client, who); }
    /** The calls of the service for a code not signed in yet (to sign in with it). */
    ServiceApi serviceFor (const juce::String& code) const { return ServiceApi (client, { code, {}, {} }); }

    /** The church, as the service named it or as saved from the last sign-in. */
    void setChurch (const Church& church);
    /** Forgets the church and the stream name: the operator chose a different church. */
    void signOut();

    //==============================================================================
    /** The operator's name for the broadcast, kept between services. */
    const juce::String& streamName() const { return name; }
    /** True when the name changed. */
    bool setStreamName (const juce::String& newName);

    bool isLive() const { return live; }
    /** The owner tells the session what the engine says. */
    void setLive (bool onAir);
    /** A broadcast started: live, with the counts from 0 again. */
    void broadcastStarted();

    int hearts() const { return heartCount; }
    int peak() const { return peakCount; }
    void setCounts (int hearts, int peak);

private:
    /** Tells every listener, also when one of them removes another on being told. */
    void tell (void (Listener::*what)());

    ServiceClient client;
    Church who;
    juce::String name;
    bool live = false;
    int heartCount = 0, peakCount = 0;
    juce::Array<Listener*> listeners; // JUCE's ListenerList trips false warnings in GCC 12

    JUCE_DECLARE_NON_COPYABLE (ChurchSession)
};
