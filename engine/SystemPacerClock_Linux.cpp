#include "engine/SystemPacerClock.h"

#include <juce_core/juce_core.h>

#include <time.h>

namespace
{
// A plain sched_yield returns at once when nothing else wants this core (always, for a
// real-time thread), so the wait before each block would spin for its last 1.5-2.5 ms: a
// fifth of a core. Linux sleeps accurately to well under a millisecond, so the wait gives the
// processor away for half a millisecond at a time instead; the grid stays within about that,
// far inside what the device FIFOs absorb (80 ms).
constexpr long yieldNanoseconds = 500000;
} // namespace

double SystemPacerClock::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void SystemPacerClock::sleepMs (int ms)
{
    juce::Thread::sleep (ms);
}

void SystemPacerClock::yield()
{
    const timespec pause{ 0, yieldNanoseconds };
    clock_nanosleep (CLOCK_MONOTONIC, 0, &pause, nullptr);
}
