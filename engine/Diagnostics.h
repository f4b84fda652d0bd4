#pragma once

#include <juce_core/juce_core.h>

class BroadcastSession;
class Devices;
class Mixer;

/** The "Diagnostics" thread: runs the input watchdog every second and writes a STATUS line to the
    booth log every 10 seconds, from the counters the mixer, the devices and the broadcast
    publish. */
class Diagnostics : private juce::Thread
{
public:
    /** startTimeMs: when the engine started, on the high-resolution millisecond counter. */
    Diagnostics (Mixer& mixer, Devices& devices, const BroadcastSession& broadcast, double startTimeMs);
    /** Stops the thread. */
    ~Diagnostics() override;

    /** Starts or stops the thread. Message thread. */
    void start();
    void stop();

    /** The STATUS line of the interval since the previous call (from any engine in the
        process). The diagnostics thread, or a test driver's timer. */
    juce::String statusLine();

private:
    void run() override;

    Mixer& mixer;
    Devices& devices;
    const BroadcastSession& broadcast;
    const double startTimeMs;

    JUCE_DECLARE_NON_COPYABLE (Diagnostics)
};
