#include "base/RealtimeScheduling.h"

#include <pthread.h>
#include <sched.h>

namespace
{
// Above ordinary threads, below what JACK gives its own server thread by default (70 when
// realtime), so a JACK device's callbacks are never starved by the mixer.
constexpr int mixerPriority = 60;
} // namespace

const char* RealtimeScheduling::kind()
{
    return "real-time scheduling (SCHED_FIFO)";
}

RealtimeScheduling::RealtimeScheduling()
{
    sched_param old{};
    if (pthread_getschedparam (pthread_self(), &oldPolicy, &old) != 0)
        return;
    oldPriority = old.sched_priority;

    sched_param wanted{};
    wanted.sched_priority = mixerPriority;
    wasGranted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &wanted) == 0;
}

RealtimeScheduling::~RealtimeScheduling()
{
    if (! wasGranted)
        return;
    sched_param old{};
    old.sched_priority = oldPriority;
    pthread_setschedparam (pthread_self(), oldPolicy, &old);
}
