/*
 * Holds the church, stream name, live flag and counts, and calls each listener only when a setter
 * actually changes a value; an equal value returns early without telling anyone.
 */
#include "ui/ChurchSession.h"

ChurchSession::ChurchSession (ServiceClient serviceClient)
    : client (std::move (serviceClient))
{
}

void ChurchSession::setChurch (const Church& church)
{
    if (church == who)
        return;
    who = church;
    tell (&Listener::churchChanged);
}

void ChurchSession::signOut()
{
    name = {};
    setChurch ({});
}

bool ChurchSession::setStreamName (const juce::String& newName)
{
    if (newName == name)
        return false;
    name = newName;
    return true;
}

void ChurchSession::setLive (bool onAir)
{
    if (onAir == live)
        return;
    live = onAir;
    tell (&Listener::liveChanged);
}

void ChurchSession::broadcastStarted()
{
    setLive (true);
    // Counts are reset after going live, so listeners may hear liveChanged and countsChanged
    // before broadcastStarted.
    setCounts (0, 0);
    tell (&Listener::broadcastStarted);
}

void ChurchSession::setCounts (int hearts, int peak)
{
    if (hearts == heartCount && peak == peakCount)
        return;
    heartCount = hearts;
    peakCount = peak;
    tell (&Listener::countsChanged);
}

void ChurchSession::tell (void (Listener::*what)())
{
    // A copy is walked so removals during a call do not upset the loop; contains skips a listener
    // removed before its turn came.
    const auto told = listeners;
    for (auto* listener : told)
        if (listeners.contains (listener))
            (listener->*what)();
}
