#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The service calls a screen starts, each on a thread of its own. When the owner goes, every
    call still running is asked to stop (the service client ends a request early when its thread
    is asked to exit) and waited for, so that no call outlives its screen and, at the end of the
    program, none is still inside the network library while the program takes itself apart.
    Message thread only; a call posts its result back with MessageManager::callAsync. */
class BackgroundCalls
{
public:
    BackgroundCalls() = default;
    ~BackgroundCalls() { stopAll(); }

    /** Starts job on a new thread named name; false when no thread could be started (the job
        then never runs). */
    bool run (const juce::String& name, std::function<void()> job);

    /** Asks every running call to stop and waits for each up to timeoutMs. */
    void stopAll (int timeoutMs = 10000);

private:
    class Call : public juce::Thread
    {
    public:
        Call (const juce::String& name, std::function<void()> j)
            : juce::Thread (name)
            , job (std::move (j))
        {
        }
        ~Call() override { stopThread (10000); }
        void run() override { job(); }

    private:
        std::function<void()> job;
    };

    juce::OwnedArray<Call> calls;

    JUCE_DECLARE_NON_COPYABLE (BackgroundCalls)
};
