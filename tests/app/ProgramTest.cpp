// The program as users start it: its own process, its own window under the test's X server.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Fixture for tests that start the real program as a child process, each with its own temporary
// home folder.
class Program : public ::testing::Test
{
protected:
    void SetUp() override { x11windows::createWindowManagerAtoms(); }

    /** Keeps every file the program writes inside the test's folder. */
    std::map<std::string, std::string> environment() const
    {
        // All three XDG folders point inside home, so a test can see which of them the program
        // created; "state" staying absent means the default log folder was not used.
        return { { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() } };
    }

    // Full paths of the booth logs lying directly in folder; subfolders are not searched.
    static juce::StringArray logsIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "booth-*.log"))
            names.add (f.getFullPathName());
        // A case-sensitive sort, which puts the time-stamped names in start order.
        names.sort (false);
        return names;
    }

    /** The program's window once it has the given size (the size is set after it appears). */
    static x11windows::Window windowSized (pid_t pid, int width, int height)
    {
        x11windows::Window last;
        // Polls every 50 ms for up to 30 s in all; each wait is given only what is left of that
        // total, so the loop cannot run far past it.
        for (int waited = 0; waited < 30000; waited += 50)
        {
            const auto windows = x11windows::waitForWindowsOf (pid, 30000 - waited);
            // Only a lone window counts; with none or several, the last one seen stays as it was.
            if (windows.size() == 1)
            {
                last = windows[0];
                if (last.width == width && last.height == height)
                    return last;
            }
            juce::Thread::sleep (50);
        }
        // On time-out the last lone window seen is returned (a default one if there was none), so
        // the caller's size checks fail showing the real size.
        return last;
    }

    /** True when the run's log ends with its shutdown: the "closing" line, followed at most by
        STATUS lines. The program writes "closing" first and then deletes the window and the
        engine, whose diagnostics thread runs until then and writes a STATUS line every ten
        seconds; a run that closes just as ten seconds come round (a slow first start) has one
        after "closing". */
    static bool endsWithClosing (const juce::String& path)
    {
        // trimEnd drops the final line end, so no empty last line is counted as a line after
        // "closing".
        const auto lines = juce::StringArray::fromLines (juce::File (path).loadFileAsString().trimEnd());
        int closing = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith ("  closing"))
                closing = i;
        if (closing < 0)
            return false;
        for (int i = closing + 1; i < lines.size(); ++i)
            if (! lines[i].substring (8).startsWith ("  STATUS "))
                return false;
        return true;
    }

    TempFolder home;
};

// The version output is compared in full, the help only has to start with the same line and hold
// the usage, and neither may create the state folder.
TEST_F (Program, VersionAndHelpPrintAndExit)
{
    juce::String out;
    EXPECT_EQ (runBooth ({ "--version" }, environment(), 30000, &out), 0);
    EXPECT_EQ (out, "Lumenhall Booth 0.3.1\n");

    EXPECT_EQ (runBooth ({ "-h" }, environment(), 30000, &out), 0);
    EXPECT_TRUE (out.startsWith ("Lumenhall Booth 0.3.1\n"));
    EXPECT_TRUE (out.contains ("Usage: lumenhall-booth"));
    EXPECT_FALSE ((home / "state").exists()) << "printing the version writes no log";
}

// "xplugin-hostx" holds the plugin-host name inside another token, which is enough to choose that
// mode; the program must exit without creating the --data-dir folder, the state folder or any
// window of its own process.
TEST_F (Program, PluginHostAnywhereWritesNoLogAndOpensNoWindow)
{
    auto program =
        ChildProgram::booth ({ "--data-dir", (home / "d").getFullPathName(), "xplugin-hostx" }, environment());
    ASSERT_TRUE (program->waitForExit (30000).has_value());
    EXPECT_FALSE ((home / "d").exists());
    EXPECT_FALSE ((home / "state").exists());
    for (const auto& w : x11windows::list())
        EXPECT_NE (w.pid, program->processId());
}

// The render's input does not exist and its output must stay unwritten; exit code 0 and a passing
// report show that only --eq-test ran.
TEST_F (Program, OnlyTheFirstEqToolRuns)
{
    const auto report = home / "report.txt";
    const auto rendered = home / "out.wav";
    // "--eq-test" comes first in the order of the tools, whatever the order on the line.
    EXPECT_EQ (runBooth ({ "--eq-render", (home / "missing.wav").getFullPathName(), rendered.getFullPathName(), "low=3",
                           "--eq-test", report.getFullPathName() },
                         environment(), 120000),
               0);
    EXPECT_TRUE (report.loadFileAsString().trimEnd().endsWith ("RESULT: PASS"));
    EXPECT_FALSE (rendered.exists());
    EXPECT_FALSE ((home / "state").exists()) << "the EQ tools write no booth log";
}

TEST_F (Program, DataDirHoldsTheLogAndSignalsCloseCleanly)
{
    const auto data = home / "booth data";
    auto program = ChildProgram::booth ({ "--data-dir", data.getFullPathName() }, environment());
    const auto windows = x11windows::waitForWindowsOf (program->processId(), 30000);
    ASSERT_EQ (windows.size(), 1u) << program->standardError();
    EXPECT_EQ (windows[0].title, "Lumenhall Sound Booth");

    // SIGTERM has to end the program with exit code 0 after the same shutdown as a normal close,
    // ending its log with "closing".
    program->sendSignal (SIGTERM);
    ASSERT_EQ (program->waitForExit (30000), std::optional<int> (0));

    // The log goes into the data folder's "logs", while the settings file still goes into the
    // config folder and not the data folder.
    const auto logs = logsIn (data.getChildFile ("logs"));
    ASSERT_EQ (logs.size(), 1);
    EXPECT_TRUE (endsWithClosing (logs[0])) << juce::File (logs[0]).loadFileAsString();
    EXPECT_FALSE ((home / "state").exists()) << "the default log folder stays unused";
    EXPECT_TRUE ((home / "config").getChildFile ("Lumenhall Booth/settings.json").existsAsFile())
        << "the settings file stays in the booth data folder";
    EXPECT_FALSE (data.getChildFile ("settings.json").exists());
}

// Two programs share one data folder: each must get its own window and its own log, and closing
// one must not stop the other.
TEST_F (Program, TwoStartsAreTwoIndependentBooths)
{
    const auto data = home / "shared";
    const juce::StringArray args{ "--data-dir", data.getFullPathName() };
    auto first = ChildProgram::booth (args, environment());
    auto second = ChildProgram::booth (args, environment());

    const auto firstWindows = x11windows::waitForWindowsOf (first->processId(), 30000);
    const auto secondWindows = x11windows::waitForWindowsOf (second->processId(), 30000);
    ASSERT_EQ (firstWindows.size(), 1u) << first->standardError();
    ASSERT_EQ (secondWindows.size(), 1u) << second->standardError();
    EXPECT_NE (firstWindows[0].id, secondWindows[0].id);
    // Without --size the program sets 1240 by 780 after its window appears, so windowSized waits
    // for that size.
    const auto sized = windowSized (first->processId(), 1240, 780);
    EXPECT_EQ (sized.width, 1240);
    EXPECT_EQ (sized.height, 780);

    // One leaves through its close button, the other through a termination signal.
    ASSERT_TRUE (x11windows::requestClose (firstWindows[0].id));
    ASSERT_EQ (first->waitForExit (30000), std::optional<int> (0));
    EXPECT_TRUE (second->isRunning()) << "closing one booth leaves the other running";
    second->sendSignal (SIGTERM);
    ASSERT_EQ (second->waitForExit (30000), std::optional<int> (0));

    const auto logs = logsIn (data.getChildFile ("logs"));
    // Both start at nearly the same moment, so their log names must differ even when the seconds
    // in their stamps are equal.
    ASSERT_EQ (logs.size(), 2) << "each run writes its own log, even within one second: " << logs.joinIntoString (", ");
    for (const auto& log : logs)
    {
        const auto text = juce::File (log).loadFileAsString();
        // indexOf equal to lastIndexOf means the start line appears at most once, so neither run
        // wrote into the other's log.
        EXPECT_EQ (text.indexOf ("Lumenhall Booth 0.3.1 started"), text.lastIndexOf ("Lumenhall Booth 0.3.1 started"));
        EXPECT_TRUE (endsWithClosing (log)) << juce::File (log).loadFileAsString();
    }
}

TEST_F (Program, SizeSetsTheContentArea)
{
    // Both cases of the x separator, each in a run of its own that is stopped with SIGINT, which
    // must also give exit code 0.
    for (const auto* size : { "1000x700", "1000X700" })
    {
        auto program = ChildProgram::booth ({ "--size", size }, environment());
        const auto window = windowSized (program->processId(), 1000, 700);
        EXPECT_EQ (window.width, 1000) << size;
        EXPECT_EQ (window.height, 700) << size;
        program->sendSignal (SIGINT);
        EXPECT_EQ (program->waitForExit (30000), std::optional<int> (0));
    }
}

TEST_F (Program, WithoutADisplayItSaysSoInsteadOfCrashing)
{
    auto env = environment();
    // An empty DISPLAY has to give exit code 1 and a message on standard error that a display is
    // needed.
    env["DISPLAY"] = "";
    juce::String err;
    EXPECT_EQ (runBooth ({}, env, 30000, nullptr, &err), 1);
    EXPECT_TRUE (err.contains ("needs a display")) << err;
}
} // namespace
