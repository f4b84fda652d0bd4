// How long the mixer waits for a plugin helper: the round trip of one 480-frame block through a
// helper running the gain test plugin, and of one block through four such chains in sequence
// (one per strip, as the mixer runs them). Paced like the mixer, one block every 10 ms, so the
// helper's wake-up is part of the figure. The four chains are measured once more while two
// CPU-bound processes spin beside them, as other programs on a busy booth PC would: the helpers'
// audio threads must still answer in time. Prints median, 99th percentile and worst case in µs.
//
//   plugin_round_trip_bench [blocks [helper]]   (default 2000 blocks = 20 s per figure; the
//                                                 helper program is the built one unless named,
//                                                 so that two builds can be compared)
#include "base/RealtimeScheduling.h"
#include "plugins/PluginChain.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int numFrames = 480;
constexpr auto blockPeriod = std::chrono::milliseconds (10);
constexpr int warmUpBlocks = 100;

struct Figures
{
    double medianUs = 0, p99Us = 0, worstUs = 0;
    std::uint32_t late = 0;
};

/** Processes that keep the CPUs busy while they live: each spins until the benchmark ends it, or
    on its own after a time limit, so that none outlives a benchmark that was killed. */
class Spinners
{
public:
    Spinners (int count, int limitSeconds)
    {
        for (int i = 0; i < count; ++i)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
                spin (limitSeconds); // never returns
            if (pid > 0)
                pids.push_back (pid);
        }
    }

    ~Spinners()
    {
        for (const auto pid : pids)
            ::kill (pid, SIGKILL);
        for (const auto pid : pids)
            ::waitpid (pid, nullptr, 0);
    }

    int count() const { return (int) pids.size(); }

private:
    // In the forked child only: nothing but the clock and the exit, which are safe there.
    [[noreturn]] static void spin (int limitSeconds)
    {
        timespec start{}, now{};
        ::clock_gettime (CLOCK_MONOTONIC, &start);
        volatile unsigned long work = 0;
        do
        {
            for (int i = 0; i < 100000; ++i)
                work = work + 1;
            ::clock_gettime (CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - start.tv_sec < limitSeconds);
        ::_exit (0);
    }

    std::vector<pid_t> pids;
};

Figures summarise (std::vector<double> microseconds, std::uint32_t late)
{
    std::sort (microseconds.begin(), microseconds.end());
    const auto at = [&] (double fraction)
    { return microseconds[std::min (microseconds.size() - 1, (size_t) (fraction * (double) microseconds.size()))]; };
    return { at (0.5), at (0.99), microseconds.back(), late };
}

bool waitForPlugins (std::vector<std::unique_ptr<PluginChain>>& chains)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (std::all_of (chains.begin(), chains.end(), [] (auto& chain) { return chain->pluginCount() == 1; }))
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return false;
}

/** Runs blocks through every chain in turn, once per period, on a thread of its own as the mixer
    does, timing each period's work. */
Figures measure (std::vector<std::unique_ptr<PluginChain>>& chains, int blocks)
{
    std::vector<double> times;
    times.reserve ((size_t) blocks);
    std::thread mixer (
        [&]
        {
            // Scheduled as the engine schedules its mixer thread (silently not, where refused).
            const RealtimeScheduling realtime;
            std::vector<float> left (numFrames), right (numFrames);
            auto due = std::chrono::steady_clock::now();
            for (int n = -warmUpBlocks; n < blocks; ++n)
            {
                std::this_thread::sleep_until (due);
                due += blockPeriod;
                for (int i = 0; i < numFrames; ++i)
                    left[(size_t) i] = right[(size_t) i] = (float) std::sin (0.01 * (n * numFrames + i));

                if (n == 0) // what the warm-up left late is not the measurement's
                    for (auto& chain : chains)
                        chain->takeLateBlocks();

                const auto start = std::chrono::steady_clock::now();
                for (auto& chain : chains)
                    chain->process (left.data(), right.data());
                const auto end = std::chrono::steady_clock::now();
                if (n >= 0)
                    times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
            }
        });
    mixer.join();

    std::uint32_t late = 0;
    for (auto& chain : chains)
        late += chain->lateBlocks();
    return summarise (times, late);
}

void print (const char* what, const Figures& f, int blocks)
{
    std::printf ("%-44s median %8.1f us   p99 %8.1f us   worst %8.1f us   late %u of %d\n", what, f.medianUs, f.p99Us,
                 f.worstUs, f.late, blocks);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blocks = argc > 1 ? std::max (100, std::atoi (argv[1])) : 2000;
    PluginChain::setHelperProgram (juce::File (argc > 2 ? juce::String (argv[2]) : juce::String (LUMENHALL_EXE)));
    const auto gain = juce::File (BOOTH_TEST_PLUGINS_DIR).getChildFile ("BoothTestGain.vst3").getFullPathName();

    struct Case
    {
        int numChains;
        int spinners;
        const char* what;
    };
    const Case cases[] = { { 1, 0, "one block, one helper with the gain plugin:" },
                           { 4, 0, "one block through four chains in sequence:" },
                           { 4, 2, "four chains beside two CPU-bound processes:" } };

    for (const auto& c : cases)
    {
        const int numChains = c.numChains;
        std::vector<std::unique_ptr<PluginChain>> chains;
        for (int i = 0; i < numChains; ++i)
        {
            chains.push_back (std::make_unique<PluginChain>());
            chains.back()->add (gain);
        }
        if (! waitForPlugins (chains))
        {
            std::fprintf (stderr, "The helpers did not load %s\n", gain.toRawUTF8());
            return 1;
        }
        // The spinners end on their own a minute after the measurement should have.
        const Spinners spinners (c.spinners, blocks / 100 + 60);
        if (spinners.count() != c.spinners)
        {
            std::fprintf (stderr, "Could not start the CPU-bound processes\n");
            return 1;
        }
        print (c.what, measure (chains, blocks), blocks);
    }
    return 0;
}
