#include "ui/BackgroundCalls.h"

bool BackgroundCalls::run (const juce::String& name, std::function<void()> job)
{
    // Finished calls are let go here, so the list holds only the few still running.
    for (int i = calls.size(); --i >= 0;)
        if (! calls.getUnchecked (i)->isThreadRunning())
            calls.remove (i);
    if (calls.add (new Call (name, std::move (job)))->startThread())
        return true;
    calls.removeLast();
    return false;
}

void BackgroundCalls::stopAll (int timeoutMs)
{
    for (auto* call : calls)
        call->signalThreadShouldExit();
    for (auto* call : calls)
        call->stopThread (timeoutMs);
    calls.clear();
}
