// A program killed while recording leaves a WAV file that a standard reader (sox) opens, with
// all of the recording but its last seconds.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
/** One figure of sox's file information ("-D" seconds, "-r" rate, "-c" channels, "-b" bits). */
double soxInfo (const juce::File& file, const char* which, juce::String& errors)
{
    ChildProgram sox ({ "soxi", which, file.getFullPathName() });
    if (sox.waitForExit (30000) != std::optional<int> (0))
    {
        errors = sox.standardError();
        return -1.0;
    }
    return sox.standardOutput().trim().getDoubleValue();
}
} // namespace

TEST (RecordingCrash, AKilledRecordingLeavesAPlayableFile)
{
    TempFolder music;
    ChildProgram child ({ RECORDING_CHILD_EXE, music.get().getFullPathName() });
    ASSERT_TRUE (child.started());

    juce::String path;
    for (int waited = 0; waited < 30000 && path.isEmpty() && child.isRunning(); waited += 20)
    {
        juce::Thread::sleep (20);
        path = child.standardOutput().upToFirstOccurrenceOf ("\n", false, false);
    }
    ASSERT_TRUE (path.isNotEmpty()) << child.standardError();
    const double startedMs = juce::Time::getMillisecondCounterHiRes();

    constexpr int recordMs = 9000;
    juce::Thread::sleep (recordMs);
    child.sendSignal (SIGKILL);
    const double recordedSeconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    ASSERT_EQ (child.waitForExit (10000), std::optional<int> (128 + SIGKILL));

    const juce::File file (path);
    juce::String errors;
    const double seconds = soxInfo (file, "-D", errors);
    ASSERT_GE (seconds, 0.0) << "sox cannot read it: " << errors;
    EXPECT_GE (seconds, recordedSeconds - 5.0) << "all but the last seconds are there";
    EXPECT_LE (seconds, recordedSeconds + 0.5);
    EXPECT_EQ (soxInfo (file, "-r", errors), 48000.0);
    EXPECT_EQ (soxInfo (file, "-c", errors), 2.0);
    EXPECT_EQ (soxInfo (file, "-b", errors), 24.0);

    // sox decodes the whole of it without complaint.
    ChildProgram decode ({ "sox", file.getFullPathName(), "-n", "stat" });
    EXPECT_EQ (decode.waitForExit (30000), std::optional<int> (0)) << decode.standardError();
    EXPECT_TRUE (decode.standardError().contains ("Maximum amplitude:")) << decode.standardError();
}
