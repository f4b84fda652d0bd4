// A long run of the engine as the program runs it (mixer and diagnostics threads, STATUS lines
// in the booth log every 10 s) with two virtual inputs and virtual headphones. Prints every
// STATUS line, whether each showed 100.0 blocks/s with no late block and no time skip, and the
// process's CPU time (user + system) as a share of one core.
//   engine_soak [SECONDS]      default 300
#include "base/BoothLog.h"
#include "base/Folders.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace
{
double cpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (10, std::atoi (argv[1])) : 300;
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("soak", "");
    setLogsFolder (folder);
    startLog ("soak");
    chooseAudioSystem ("virtual");

    bool allGood = false;
    double cpuShare = 0.0;
    {
        Engine engine;
        engine.setSource (Engine::microphone, "Virtual Tone 48000 Hz");
        engine.setSource (Engine::soundBoard, "Virtual Tone 44100 Hz");
        engine.setHeadphones ("Virtual Headphones 48000 Hz");

        const double cpuStart = cpuSeconds();
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        // The main thread just waits: JUCE's test dispatch loop polls every millisecond, which
        // the program's own message loop does not.
        juce::Thread::sleep (seconds * 1000 + 500);
        cpuShare = (cpuSeconds() - cpuStart) / ((juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0);
    }

    juce::StringArray lines;
    lines.addLines (currentLogFile().loadFileAsString());
    stopLog();
    folder.deleteRecursively();

    // A line's interval is not a whole number of blocks, so a mixer exactly on time may print
    // 99.9 or 100.1 (one block in ten seconds); those are counted apart.
    int statusLines = 0, exactLines = 0, onTimeLines = 0, lateOrSkipLines = 0;
    for (const auto& line : lines)
    {
        if (! line.contains ("STATUS mixer "))
            continue;
        ++statusLines;
        std::printf ("%s\n", line.toRawUTF8());
        const auto rate = line.fromFirstOccurrenceOf ("STATUS mixer ", false, false).getDoubleValue();
        const bool noLateness = line.contains ("late>20ms 0, worst late 0 ms, time skips 0 ");
        lateOrSkipLines += noLateness ? 0 : 1;
        exactLines += noLateness && line.contains ("STATUS mixer 100.0 blocks/s") ? 1 : 0;
        onTimeLines += noLateness && std::abs (rate - 100.0) < 0.15 ? 1 : 0;
    }
    allGood = statusLines > 0 && onTimeLines == statusLines;
    std::printf ("\n%d s: %d STATUS lines; %d at 100.0 blocks/s with 0 late blocks and 0 time skips, %d within one "
                 "block of it (99.9-100.1), %d with late blocks or time skips\n",
                 seconds, statusLines, exactLines, onTimeLines, lateOrSkipLines);
    std::printf ("CPU (user + system): %.2f %% of one core (goal: under 2 %%)\n", 100.0 * cpuShare);
    return allGood ? 0 : 1;
}
