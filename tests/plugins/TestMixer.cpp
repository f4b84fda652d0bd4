/*
 * Drives a chain the way the engine's mixer would: a thread makes numbered blocks of two tones
 * every 10 ms, runs a copy of each through the chain in place, and keeps the newest 1000 in a
 * deque. The thread is started last in construction and joined in the destructor. Tests read
 * results through blocksDone and blocksFrom while the thread runs. The kept deque is guarded by
 * keptLock, and the counters and the injected sample are atomics.
 */
#include "TestMixer.h"

#include "base/RealtimeScheduling.h"

#include <cmath>

namespace
{
constexpr auto blockPeriod = std::chrono::milliseconds (10);
constexpr size_t blocksKept = 1000; // ten seconds of blocks
constexpr double sampleRate = 48000.0;
} // namespace

// thread is the last member declared, so it starts only after chain, the atomics, start and kept
// are all built.
TestMixer::TestMixer (PluginChain& chainToDrive)
    : chain (chainToDrive)
    , thread ([this] { run(); })
{
}

TestMixer::~TestMixer()
{
    // The loop checks stopping once per block, so join may wait up to one period plus one
    // chain.process.
    stopping = true;
    thread.join();
}

void TestMixer::fillInput (std::int64_t n, float* left, float* right)
{
    constexpr double leftHz = 440.0, rightHz = 1000.0;
    for (int i = 0; i < numFrames; ++i)
    {
        // Time comes from the absolute frame index, so consecutive blocks join without a phase
        // jump: block 1's first frame is at 480 / 48000 = 0.01 s.
        const double t = (double) (n * numFrames + i) / sampleRate;
        left[i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * leftHz * t) + 0.01);
        right[i] = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * rightHz * t + 1.0) - 0.02);
    }
}

void TestMixer::injectFirstSample (float level)
{
    // The level is stored before the flag is raised, so the thread that sees the flag reads this
    // level; two calls before the next block leave only the second level.
    pendingFirstSample = level;
    hasPendingSample = true;
}

std::vector<TestMixer::Block> TestMixer::blocksFrom (std::int64_t from) const
{
    // Copies are made under the lock, since run may pop the oldest block at any moment.
    const std::lock_guard<std::mutex> guard (keptLock);
    std::vector<Block> result;
    for (const auto& block : kept)
        if (block.number >= from)
            result.push_back (block);
    return result;
}

double TestMixer::millisecondsSinceStart() const
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void TestMixer::run()
{
    // Scheduled as the engine's mixer thread is, so that other programs' busy work holds it up
    // no more than it would hold up the mixer.
    const RealtimeScheduling realtime;
    // Each due time is the previous one plus 10 ms, not now plus 10 ms, so a late block does not
    // shift the schedule; after an overrun, sleep_until on past times returns at once and blocks
    // run back to back until caught up.
    auto due = start;
    for (std::int64_t n = 0; ! stopping; ++n)
    {
        std::this_thread::sleep_until (due);
        due += blockPeriod;

        Block block;
        block.number = n;
        block.dueMs = (double) n * std::chrono::duration<double, std::milli> (blockPeriod).count();
        block.startMs = millisecondsSinceStart();
        fillInput (n, block.inLeft.data(), block.inRight.data());
        if (hasPendingSample.exchange (false))
        {
            block.inLeft[0] = pendingFirstSample;
            triggered = n;
        }
        // The output starts as a copy of the input, so isDry can tell whether the chain changed
        // it.
        block.outLeft = block.inLeft;
        block.outRight = block.inRight;
        block.lateBefore = chain.lateBlocks();

        chain.process (block.outLeft.data(), block.outRight.data());

        {
            const std::lock_guard<std::mutex> guard (keptLock);
            kept.push_back (block);
            if (kept.size() > blocksKept)
                kept.pop_front();
        }
        ++done;
    }
}
