/*
 * Runs a background thread that wakes every second to run the devices' stall watchdog and writes a
 * STATUS line on every tenth wake. The line turns counters from the mixer, the devices and the
 * broadcast into rates over the interval since the previous line. It measures from marks in one
 * struct shared by the whole process behind its own lock, and the first line measures from the
 * engine's start time. The take calls reset their counters, so each line reports only what
 * happened since the last take.
 */
#include "engine/Diagnostics.h"

#include "base/BoothLog.h"
#include "engine/BroadcastSession.h"
#include "engine/Devices.h"
#include "engine/Mixer.h"
#include "engine/SystemAudio.h"

namespace
{
constexpr int checkEveryMs = 1000;
constexpr int checksPerStatusLine = 10;
constexpr int stopMs = 3000;

/** The values one STATUS line measures from, kept for the whole process. */
struct StatusMarks
{
    bool any = false;
    juce::int64 blocks = 0;
    double timeMs = 0.0;
    juce::int64 framesReceived[Devices::numInputs] = {};
};
// File scope: every Diagnostics in the process reads and writes these same marks.
StatusMarks statusMarks;
// The diagnostics thread and a test driver's timer may both ask for a line; each sees the
// interval since the other's call, but they never touch the marks at the same moment.
juce::CriticalSection statusMarksLock;

juce::String levelText (float db)
{
    constexpr float silentAtOrBelowDb = -99.0f;
    // At -99 dB or below the text reads "silent" instead of a number.
    return db <= silentAtOrBelowDb ? juce::String ("silent") : juce::String (db, 1);
}
} // namespace

Diagnostics::Diagnostics (Mixer& m, Devices& d, const BroadcastSession& b, double startedMs)
    : Thread ("Diagnostics")
    , mixer (m)
    , devices (d)
    , broadcast (b)
    , startTimeMs (startedMs)
{
}

Diagnostics::~Diagnostics()
{
    // Stops the thread before the references it reads from can go away.
    stop();
}

void Diagnostics::start()
{
    startThread();
}

void Diagnostics::stop()
{
    stopThread (stopMs);
}

void Diagnostics::run()
{
    // The look for a missing input scans the devices from this thread.
    const systemaudio::ThreadUse deviceAccess;
    int count = 0;
    while (! threadShouldExit())
    {
        // wait returns early when stopThread signals, so the exit check right after it makes
        // stopping prompt.
        wait (checkEveryMs);
        if (threadShouldExit())
            return;
        devices.checkInputs();
        // Ten one-second checks give a STATUS line about every 10 s.
        if (++count % checksPerStatusLine == 0)
            logLine (statusLine());
    }
}

juce::String Diagnostics::statusLine()
{
    const juce::ScopedLock sl (statusMarksLock);
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double fromMs = statusMarks.any ? statusMarks.timeMs : startTimeMs;
    // The floor of 1 ms avoids dividing by zero when two calls land in the same millisecond.
    const double seconds = juce::jmax (0.001, (now - fromMs) / 1000.0);

    const auto blocksNow = mixer.blocksMade();
    // Another engine of the process may have set the mark; never print a negative rate.
    const auto blocksBefore = statusMarks.any && statusMarks.blocks <= blocksNow ? statusMarks.blocks : 0;

    juce::String line;
    line << "STATUS mixer " << juce::String (static_cast<double> (blocksNow - blocksBefore) / seconds, 1)
         << " blocks/s (want 100), late>20ms " << mixer.takeLateBlocks() << ", worst late " << mixer.takeWorstLateMs()
         << " ms, time skips " << mixer.timeSkips();

    static const char* const inputLabels[] = { "MIC", "BOARD" };
    for (int i = 0; i < Devices::numInputs; ++i)
    {
        const auto& in = devices.input (i);
        if (! in.active.load())
            continue;
        const auto frames = in.framesReceived.load();
        // Fewer frames than the mark means the counter restarted with a reopen, so the rate counts
        // from zero.
        if (frames < statusMarks.framesReceived[i])
            statusMarks.framesReceived[i] = 0; // reopened since the last line
        line << " | " << inputLabels[i] << " in "
             << juce::roundToInt (static_cast<double> (frames - statusMarks.framesReceived[i]) / seconds)
             << "/s, rate used " << juce::roundToInt (in.rateUsedForStatus.load());
        if (in.rateCorrected.load())
            line << " (CORRECTED: device rate was wrong)";
        line << ", dropouts " << in.dropouts.load() << ", catch-ups " << in.catchUps.load() << ", overflows "
             << in.overflows.load() << ", longest gap " << devices.takeLongestGapMs (i) << " ms, device glitches "
             << in.deviceGlitches.load();
        if (const int errors = in.deviceErrors.load(); errors != 0)
            line << ", device errors " << errors;
        // Only active inputs move their mark; an inactive input keeps its old one.
        statusMarks.framesReceived[i] = frames;
    }

    static const char* const stripLabels[] = { "MIC", "BOARD", "SONGS", "OUT" };
    for (int s = 0; s < Mixer::numStrips; ++s)
    {
        auto& st = mixer.strip (s);
        line << " | " << stripLabels[s] << " peak " << levelText (st.peakDb10s()) << " avg "
             << levelText (st.averageDb10s()) << " dBFS";
        if (const int clipped = st.clippedBlocks10s(); clipped != 0)
            line << " CLIPPED " << clipped << " blocks";
        if (const auto late = st.plugins.takeLateBlocks(); late != 0)
            line << " plugin-late " << (int) late;
    }

    const auto& phones = devices.headphones();
    if (phones.active.load())
        line << " | PHONES dropouts " << phones.dropouts.load() << ", catch-ups " << phones.catchUps.load()
             << ", overflows " << phones.overflows.load();

    line << broadcast.statusSection();

    // The marks move last, still inside the lock, so the next caller measures from this line.
    statusMarks.any = true;
    statusMarks.blocks = blocksNow;
    statusMarks.timeMs = now;
    return line;
}
