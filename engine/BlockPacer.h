#pragma once

/** The time source of the mixer's pacing. The real one is the high-resolution clock; tests
    give one they control. */
class PacerClock
{
public:
    virtual ~PacerClock() = default;
    /** Milliseconds on a steady clock. */
    virtual double nowMs() = 0;
    /** Sleeps about this many milliseconds. */
    virtual void sleepMs (int ms) = 0;
    /** Gives the processor away briefly. */
    virtual void yield() = 0;
};

/** Keeps the mixer on a 10 ms grid of its own clock, independent of every device: after each
    block it sleeps until shortly before the next moment and yields up to it; up to 500 ms
    behind, it returns at once so that the late blocks are made back to back; beyond that it
    gives them up and starts again from now. Mixer thread only; allocates nothing. */
class BlockPacer
{
public:
    static constexpr double blockMs = 10.0;
    /** A block later than this counts as late. */
    static constexpr int lateAfterMs = 20;
    /** Further behind than this, the missed blocks are skipped. */
    static constexpr double skipAfterMs = 500.0;

    struct Outcome
    {
        int lateMs = 0;       ///< whole milliseconds the finished block was late (0 if on time)
        bool skipped = false; ///< the grid was moved to now (blocks given up)
    };

    explicit BlockPacer (PacerClock& clock);

    /** Starts the grid at the clock's present moment. */
    void start() noexcept;

    /** Called after each block: waits for the moment of the next one. */
    Outcome waitForNextBlock() noexcept;

private:
    PacerClock& clock;
    double next = 0.0;
};
