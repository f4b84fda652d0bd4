#pragma once

#include "engine/BlockPacer.h"

/** The mixer's real clock: the high-resolution millisecond counter, the thread's own sleep, and
    the platform's way of giving the processor away for the last moments before a block. One
    implementation file per platform. Mixer thread. */
class SystemPacerClock : public PacerClock
{
public:
    double nowMs() override;
    void sleepMs (int ms) override;
    void yield() override;
};
