#pragma once

#include "plugins/PluginChain.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

/** Stands in for the engine's mixer thread: a real thread that runs one 480-frame block of a
    known signal through a chain every 10 ms on an absolute schedule, and keeps what came out. */
class TestMixer
{
public:
    static constexpr int numFrames = 480;

    struct Block
    {
        std::int64_t number = 0;
        std::array<float, numFrames> inLeft{}, inRight{}, outLeft{}, outRight{};
        double dueMs = 0;             ///< when it was due on the mixer's schedule, since the start
        double startMs = 0;           ///< when its turn actually came
        std::uint32_t lateBefore = 0; ///< the chain's lateBlocks just before it was processed

        bool isDry() const { return inLeft == outLeft && inRight == outRight; }
    };

    explicit TestMixer (PluginChain& chain);
    ~TestMixer(); ///< stops the thread

    /** The block that block number n feeds in: two tones, different on each side. */
    static void fillInput (std::int64_t n, float* left, float* right);

    /** The next block starts with this left sample (a test plugin's trigger). Returns at once. */
    void injectFirstSample (float level);

    /** Blocks processed so far. */
    std::int64_t blocksDone() const { return done.load(); }

    /** Copies of the kept blocks (the most recent ones) numbered from `from` on. */
    std::vector<Block> blocksFrom (std::int64_t from) const;

    /** The number of the block that carried the injected sample, or -1 before it went out. */
    std::int64_t triggeredBlock() const { return triggered.load(); }

    double millisecondsSinceStart() const;

private:
    void run();

    PluginChain& chain;
    std::atomic<bool> stopping{ false };
    std::atomic<std::int64_t> done{ 0 };
    std::atomic<float> pendingFirstSample{ 0.0f };
    std::atomic<bool> hasPendingSample{ false };
    std::atomic<std::int64_t> triggered{ -1 };
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    mutable std::mutex keptLock;
    std::deque<Block> kept;

    std::thread thread;
};
