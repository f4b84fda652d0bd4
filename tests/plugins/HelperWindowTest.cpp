// What the helper shows on the screen (under the test's own X server): plugin settings
// windows, and nothing at all when it is started without a program to serve.
#include "PluginTestSupport.h"
#include "plugins/PluginChain.h"
#include "support/ChildProgram.h"
#include "support/TempFolder.h"
#include "support/X11Windows.h"
#include "testplugins/TestPluginSignals.h"

#include <gtest/gtest.h>

using namespace plugintest;

namespace
{
class HelperWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x11windows::createWindowManagerAtoms();
        PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE));
    }

    /** The shown top-level windows of a process. The plugin's own view inside a settings window
        is a window of the same process too, embedded and without a title; it is left out. */
    static std::vector<x11windows::Window> windowsOf (pid_t pid)
    {
        std::vector<x11windows::Window> result;
        for (const auto& window : x11windows::list())
            if (window.pid == pid && window.viewable && window.title.isNotEmpty())
                result.push_back (window);
        return result;
    }
};
} // namespace

TEST_F (HelperWindows, OpeningAnEditorTwiceShowsTheSameWindowAgain)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, 20000));
    const auto helpers = helperProcesses();
    ASSERT_EQ (helpers.size(), 1u);

    // Each look at the windows is a fresh scan; keep the one that saw the window.
    chain.openEditor (0);
    std::vector<x11windows::Window> first;
    ASSERT_TRUE (waitUntil ([&] { return ! (first = windowsOf (helpers[0])).empty(); }, 20000));
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].title, testplugins::gainName);
    EXPECT_GT (first[0].width, 0);

    chain.openEditor (0);
    runMessageLoop (1000);
    std::vector<x11windows::Window> shown;
    waitUntil ([&] { return (shown = windowsOf (helpers[0])).size() == 1; }, 2000);
    ASSERT_EQ (shown.size(), 1u) << "a second request shows the same window, not a second one";
    EXPECT_EQ (shown[0].id, first[0].id);

    // Closing only hides it; asking again brings the same window back.
    ASSERT_TRUE (x11windows::requestClose (first[0].id));
    ASSERT_TRUE (waitUntil ([&] { return windowsOf (helpers[0]).empty(); }, 10000));
    chain.openEditor (0);
    std::vector<x11windows::Window> again;
    ASSERT_TRUE (waitUntil ([&] { return (again = windowsOf (helpers[0])).size() == 1; }, 10000));
    EXPECT_EQ (again[0].id, first[0].id);
    EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");
    EXPECT_EQ (chain.pluginCount(), 1);
}

TEST_F (HelperWindows, APluginWithoutEditorSaysSo)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestNoEditor"));
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, 20000));

    chain.openEditor (0);
    ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, 10000));
    EXPECT_EQ (log.problems, juce::StringArray (juce::String (testplugins::noEditorName) + " has no settings window."));
    const auto helpers = helperProcesses();
    ASSERT_EQ (helpers.size(), 1u);
    EXPECT_TRUE (windowsOf (helpers[0]).empty());
}

TEST_F (HelperWindows, PluginHostAloneQuitsWithoutLogOrWindow)
{
    TempFolder home;
    const std::map<std::string, std::string> environment{
        { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
        { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
        { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() }
    };
    auto program = ChildProgram::booth ({ "plugin-host" }, environment);
    ASSERT_EQ (program->waitForExit (30000), std::optional<int> (0));
    EXPECT_TRUE (program->standardOutput().isEmpty()) << program->standardOutput();
    // Nothing but the version banner that JUCE's debug builds print.
    auto errorLines = juce::StringArray::fromLines (program->standardError());
    errorLines.removeEmptyStrings();
    for (const auto& line : errorLines)
        EXPECT_TRUE (line.startsWith ("JUCE v")) << line;
    EXPECT_TRUE (home.get().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_TRUE (windowsOf (program->processId()).empty());
}
