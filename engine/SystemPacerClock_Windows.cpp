#include "engine/SystemPacerClock.h"

#include <juce_core/juce_core.h>

#include <windows.h>

namespace
{
// Windows 10 (1803 and later) has timers that wait a fraction of a millisecond; the
// headers of the compiler may not name the flag yet.
constexpr DWORD highResolutionTimer = 0x00000002;     // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr LONGLONG yieldHundredsOfNanoseconds = 5000; // 0.5 ms

/** The mixer thread's own high-resolution timer, made on first use and closed when the thread
    ends. Null where the system has none: the wait then hands the processor to whoever is ready
    and comes straight back, which spins for the last moments before a block. */
class YieldTimer
{
public:
    YieldTimer()
        : handle (CreateWaitableTimerExW (nullptr, nullptr, highResolutionTimer, TIMER_ALL_ACCESS))
    {
    }

    ~YieldTimer()
    {
        if (handle != nullptr)
            CloseHandle (handle);
    }

    void wait() const noexcept
    {
        LARGE_INTEGER due{};
        due.QuadPart = -yieldHundredsOfNanoseconds; // negative: relative to now
        if (handle != nullptr && SetWaitableTimer (handle, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject (handle, INFINITE);
        else
            SwitchToThread();
    }

private:
    HANDLE handle;
};
} // namespace

double SystemPacerClock::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void SystemPacerClock::sleepMs (int ms)
{
    // JUCE asks for a 1 ms system timer period at start-up, so this wakes within a millisecond
    // or two.
    juce::Thread::sleep (ms);
}

void SystemPacerClock::yield()
{
    thread_local const YieldTimer timer;
    timer.wait();
}
