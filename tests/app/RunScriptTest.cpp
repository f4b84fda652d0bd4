// Ctrl+C on ./run.sh where there is no display: the booth runs on a virtual display the script
// makes, and a Ctrl+C in the terminal (SIGINT to the whole process group) must close it as it
// closes on a real display, so that what it saves at exit is saved.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>

TEST (RunScript, CtrlCUnderTheVirtualDisplayClosesTheBoothCleanly)
{
    TempFolder home;
    const auto data = home / "booth";
    // The script's own function, in a process group of its own led by the shell, as a terminal
    // runs ./run.sh; no display, so the virtual one is made.
    const juce::String script = "unset DISPLAY; BOOTH_ROOT=\"$1\"; source \"$1/scripts/common.sh\"; status=0; "
                                "run_with_virtual_display \"$2\" --audio-system virtual --data-dir \"$3\" "
                                "--settings \"$3/settings.json\" || status=$?; echo \"$status\" > \"$3/exit-status\"";
    ChildProgram shell (
        { "setsid", "bash", "-c", script, "run", LUMENHALL_SOURCE_DIR, LUMENHALL_EXE, data.getFullPathName() },
        { { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
          { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
          { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() } });
    ASSERT_TRUE (shell.started());

    const auto log = [&]
    {
        juce::String all;
        for (const auto& f : data.getChildFile ("logs").findChildFiles (juce::File::findFiles, false, "booth-*.log"))
            all << f.loadFileAsString();
        return all;
    };
    ASSERT_TRUE (waitUntil ([&] { return log().contains ("Status line: "); }, 60000))
        << "the screen is up: " << shell.standardError() << log();

    ASSERT_EQ (::kill (-shell.processId(), SIGINT), 0) << "Ctrl+C to the whole group";
    const auto code = shell.waitForExit (60000);
    ASSERT_TRUE (code.has_value()) << log();
    EXPECT_EQ (*code, 0) << shell.standardError();
    EXPECT_EQ (data.getChildFile ("exit-status").loadFileAsString().trim(), "0") << "the booth's own exit status";
    EXPECT_TRUE (log().contains ("closing")) << log();
    EXPECT_TRUE (data.getChildFile ("settings.json").existsAsFile()) << "what it saves at exit is saved";
}
