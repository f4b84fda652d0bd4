/*
 * Polls condition, running the message loop in 10 ms slices between checks, until it holds or the
 * deadline passes.
 */
#include "support/WaitUntil.h"

#include <juce_events/juce_events.h>

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
