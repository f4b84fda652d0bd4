// The cost of one mixer block with every strip working: both inputs carrying loud sound through
// the resamplers, a non-flat EQ with a low cut on all four strips, LISTEN on MICROPHONE, the
// meters, and the safety limiter reducing the master. Prints the median and the 99th
// percentile in microseconds and as a share of the 10 ms a block may take.
//   engine_mixer_bench                 the mixer alone, blocks back to back
//   engine_mixer_bench PLUGIN.vst3     the same with the plugin on every strip, each in its own
//                                      helper, blocks paced every 10 ms as the mixer makes them
#include "base/RealtimeScheduling.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/VirtualDeviceRegistry.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr int warmUpBlocks = 2000;
constexpr int measuredBlocks = 30000;
constexpr double budgetUs = 10000.0; // one block is 10 ms of sound
constexpr const char* eqEverywhere = "mic:low=3,lomid=-2,himid=2,high=-1,lowcut=100;"
                                     "board:low=-3,lomid=1.5,himid=-2,high=2,lowcut=80;"
                                     "songs:low=2,lomid=-1,himid=1,high=1,lowcut=60;"
                                     "out:low=1,lomid=-1,himid=1.5,high=-2,lowcut=40";

void addManualDevice (const char* name, bool isInput)
{
    VirtualDeviceProfile profile;
    profile.name = name;
    profile.isInput = isInput;
    profile.manual = true;
    VirtualDeviceRegistry::instance().add (profile);
}

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    return values[static_cast<size_t> (fraction * static_cast<double> (values.size() - 1))];
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String pluginPath = argc > 1 ? juce::String (argv[1]) : juce::String();
    chooseAudioSystem ("virtual");
    addManualDevice ("Bench Mic", true);
    addManualDevice ("Bench Board", true);
    addManualDevice ("Bench Phones", false);

    Engine::Options options;
    options.runMixer = false;
    options.runDiagnostics = false;
    options.keepMix = true; // the hand-off of every block, as the broadcast ring takes it while live
    Engine engine (options);
    engine.setSource (Engine::microphone, "Bench Mic");
    engine.setSource (Engine::soundBoard, "Bench Board");
    engine.setHeadphones ("Bench Phones");
    if (const auto error = engine.applyEqCommands (eqEverywhere); error.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    engine.strip (Engine::microphone).setListen (true);

    const bool withPlugins = pluginPath.isNotEmpty();
    if (withPlugins)
    {
        PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE));
        for (int s = 0; s < Engine::numStrips; ++s)
            engine.strip (s).plugins.add (
                juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath).getFullPathName());
        for (int waited = 0; waited < 30000; waited += 50)
        {
            bool all = true;
            for (int s = 0; s < Engine::numStrips; ++s)
                all = all && engine.strip (s).plugins.pluginCount() == 1;
            if (all)
                break;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
        for (int s = 0; s < Engine::numStrips; ++s)
            if (engine.strip (s).plugins.pluginCount() != 1)
            {
                std::fprintf (stderr, "the plugin did not load on strip %d\n", s);
                return 1;
            }
    }
    const int measured = withPlugins ? measuredBlocks / 10 : measuredBlocks;
    const int warmUp = withPlugins ? warmUpBlocks / 10 : warmUpBlocks;

    // Full-scale tones on both inputs: their sum keeps the limiter at work.
    std::vector<float> left (Engine::blockFrames), right (Engine::blockFrames), phonesLeft (Engine::blockFrames),
        phonesRight (Engine::blockFrames), outLeft (Engine::blockFrames), outRight (Engine::blockFrames);
    juce::int64 frame = 0;
    auto deliver = [&] (int frames)
    {
        for (int done = 0; done < frames; done += Engine::blockFrames)
        {
            for (int i = 0; i < Engine::blockFrames; ++i, ++frame)
            {
                const auto t = static_cast<double> (frame) / Engine::sampleRate;
                left[static_cast<size_t> (i)] =
                    static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                right[static_cast<size_t> (i)] =
                    static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 330.0 * t));
            }
            auto& registry = VirtualDeviceRegistry::instance();
            registry.deliver ("Bench Mic", left.data(), right.data(), Engine::blockFrames);
            registry.deliver ("Bench Board", right.data(), left.data(), Engine::blockFrames);
        }
    };

    // Scheduled as the mixer thread is, so that other work on the machine does not preempt it.
    const RealtimeScheduling realtime;
    deliver (ClockedInput::targetFillFrames);
    std::vector<double> micros;
    micros.reserve (static_cast<size_t> (measured));
    auto nextBlock = std::chrono::steady_clock::now();
    for (int block = 0; block < warmUp + measured; ++block)
    {
        if (withPlugins)
        {
            // Helpers are woken by each block, as in the program, not run flat out.
            nextBlock += std::chrono::milliseconds (10);
            std::this_thread::sleep_until (nextBlock);
        }
        deliver (Engine::blockFrames);
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock();
        const auto end = std::chrono::steady_clock::now();
        if (block >= warmUp)
            micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        // The encoder's and the headphones' side, outside the measurement.
        engine.readMix (outLeft.data(), outRight.data(), Engine::blockFrames);
        VirtualDeviceRegistry::instance().pull ("Bench Phones", phonesLeft.data(), phonesRight.data(),
                                                Engine::blockFrames);
    }

    const double median = percentile (micros, 0.5);
    const double p99 = percentile (micros, 0.99);
    const float reduction = engine.takeLimiterReductionDb();
    std::printf ("mixer block, every strip working%s (%d blocks; limiter reducing %.1f dB; real-time scheduling %s)\n",
                 withPlugins ? ", a plugin helper on every strip" : "", measured, static_cast<double> (reduction),
                 realtime.granted() ? "on" : "refused");
    if (withPlugins)
    {
        std::uint32_t late = 0;
        for (int s = 0; s < Engine::numStrips; ++s)
            late += engine.strip (s).plugins.takeLateBlocks();
        std::printf ("  late plugin answers: %u\n", late);
    }
    std::printf ("  median %.1f us = %.2f %% of the 10 ms budget\n", median, 100.0 * median / budgetUs);
    std::printf ("  p99    %.1f us = %.2f %% of the 10 ms budget (goal: under 2 %%)\n", p99, 100.0 * p99 / budgetUs);
    return 0;
}
