// A channel strip's PLUGINS button with a real plugin helper (the built program) and the in-tree
// test gain plugin: it lights while a plugin is in use, and a helper that dies is told to the
// operator once.
#include "ConsoleTestSupport.h"
#include "PluginTestSupport.h"
#include "ui/StripView.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace plugintest;

TEST (StripViewPlugins, LitWhileAPluginIsInUseAndACrashIsToldOnce)
{
    PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE));
    QuietEngine rig;
    auto& chain = rig.engine->strip (Engine::microphone).plugins;
    {
        StripView view (*rig.engine, Engine::microphone, "MICROPHONE");
        juce::StringArray notices;
        view.onNotice = [&notices] (const juce::String& text) { notices.add (text); };
        int changes = 0;
        view.onPluginsChanged = [&changes] { ++changes; };
        EXPECT_FALSE (view.pluginsButton().isLit());

        chain.add (pluginPath ("BoothTestGain"));
        ASSERT_TRUE (waitUntil ([&view] { return view.pluginsButton().isLit(); }, 20000));
        EXPECT_GT (changes, 0);
        EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");

        const auto helpers = helperProcesses();
        ASSERT_EQ (helpers.size(), 1u);
        ::kill (helpers[0], SIGKILL);
        ASSERT_TRUE (waitUntil ([&notices] { return ! notices.isEmpty(); }, 15000));
        runMessageLoop (1500);
        EXPECT_EQ (notices, juce::StringArray ("A plugin crashed. Your broadcast is still going, without the plugin. "
                                               "Press Restart Plugins to bring them back."));
        EXPECT_FALSE (view.pluginsButton().isLit());
        EXPECT_FALSE (view.pluginsButton().getToggleState());
    }
    // The strip is gone: the engine no longer calls into it.
    EXPECT_EQ (rig.engine->pluginWatchers (Engine::microphone), 0);
}
