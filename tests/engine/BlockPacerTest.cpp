#include "engine/BlockPacer.h"

#include <gtest/gtest.h>

namespace
{
/** A clock that only moves when the pacer sleeps or yields, or when the test says so. */
class FakeClock : public PacerClock
{
public:
    double nowMs() override { return now; }
    void sleepMs (int ms) override
    {
        now += ms;
        ++sleeps;
    }
    void yield() override { now += 0.05; }

    double now = 1000.0;
    int sleeps = 0;
};

struct Run
{
    int blocks = 0, late = 0, skips = 0, worstLateMs = 0;
    int backToBack = 0; // blocks made without any sleep before them
};

/** Makes blocks (each costing 0.2 ms) until the clock reaches untilMs; holds the thread for
    holdMs once, at holdAtMs. */
Run runFor (FakeClock& clock, BlockPacer& pacer, double untilMs, double holdAtMs = -1, double holdMs = 0)
{
    Run run;
    bool held = false;
    while (clock.now < untilMs)
    {
        clock.now += 0.2;
        if (! held && holdAtMs >= 0 && clock.now >= holdAtMs)
        {
            clock.now += holdMs;
            held = true;
        }
        ++run.blocks;
        const int sleepsBefore = clock.sleeps;
        const auto outcome = pacer.waitForNextBlock();
        run.backToBack += clock.sleeps == sleepsBefore ? 1 : 0;
        if (outcome.lateMs > 0)
        {
            ++run.late;
            run.worstLateMs = std::max (run.worstLateMs, outcome.lateMs);
        }
        run.skips += outcome.skipped ? 1 : 0;
    }
    return run;
}
} // namespace

TEST (BlockPacer, KeepsTheTenMillisecondGrid)
{
    FakeClock clock;
    BlockPacer pacer (clock);
    pacer.start();
    const auto run = runFor (clock, pacer, 1000.0 + 2000.0);
    EXPECT_NEAR (run.blocks, 200, 1);
    EXPECT_EQ (run.late, 0);
    EXPECT_EQ (run.skips, 0);
    EXPECT_LE (run.backToBack, 1);
}

TEST (BlockPacer, HeldFor300MsCatchesUpBackToBackAndCountsLateBlocks)
{
    FakeClock clock;
    BlockPacer pacer (clock);
    pacer.start();
    const auto run = runFor (clock, pacer, 1000.0 + 2000.0, 1500.0, 300.0);
    EXPECT_NEAR (run.blocks, 200, 1) << "no block is given up";
    EXPECT_EQ (run.skips, 0);
    EXPECT_GE (run.backToBack, 28);
    EXPECT_LE (run.backToBack, 31);
    EXPECT_GE (run.late, 27); // the ones more than 20 ms behind
    EXPECT_LE (run.late, 30);
    EXPECT_GE (run.worstLateMs, 290);
}

TEST (BlockPacer, HeldFor600MsSkipsOnceAndContinuesFromTheNewTime)
{
    FakeClock clock;
    BlockPacer pacer (clock);
    pacer.start();
    const auto run = runFor (clock, pacer, 1000.0 + 2000.0, 1500.0, 600.0);
    EXPECT_EQ (run.skips, 1);
    EXPECT_EQ (run.late, 1);
    EXPECT_LE (run.backToBack, 2);
    EXPECT_NEAR (run.blocks, 140, 2) << "the 60 blocks of the hold are given up";
}
