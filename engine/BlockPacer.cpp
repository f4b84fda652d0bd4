#include "engine/BlockPacer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sleep only when more than this is left, and wake this much early, then yield to the exact
// moment: the sleep's own inaccuracy never moves the grid.
constexpr double sleepWhenAheadMs = 2.0;
constexpr double wakeEarlyMs = 1.5;
} // namespace

BlockPacer::BlockPacer (PacerClock& c)
    : clock (c)
{
}

void BlockPacer::start() noexcept
{
    next = clock.nowMs();
}

BlockPacer::Outcome BlockPacer::waitForNextBlock() noexcept
{
    Outcome outcome;
    next += blockMs;
    const double now = clock.nowMs();
    const int late = static_cast<int> (now - next);
    if (late > lateAfterMs)
        outcome.lateMs = late;

    if (next - now > sleepWhenAheadMs)
        clock.sleepMs (std::max (1, static_cast<int> (std::floor (next - now - wakeEarlyMs))));
    while (clock.nowMs() < next)
        clock.yield();

    if (now - next > skipAfterMs)
    {
        outcome.skipped = true;
        next = now;
    }
    return outcome;
}
