// The plugin panel on a real engine with real plugin helpers (the built program in plugin-host
// mode) and the in-tree test plugins. Manual virtual devices feed the microphone a steady level
// and the test makes each block, so what a plugin does shows in TO LISTENERS block by block.
#include "ui/PluginPanel.h"

#include "PanelTesting.h"
#include "base/Platform.h"
#include "engine/EngineRig.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/testplugins/TestPluginSignals.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using paneltest::buttonsNamed;
using paneltest::click;
using paneltest::findButton;

// The exact texts the panel is expected to give: the crash and stall sentences arrive through
// onNotice, and the no-plugins text is the information line of an empty channel.
const juce::String crashSentence =
    "A plugin crashed. Your broadcast is still going, without the plugin. Press Restart Plugins to bring them back.";
const juce::String stallSentence = "A plugin stopped responding. Your broadcast is still going, without the plugin. "
                                   "Press Restart Plugins to bring them back.";
const juce::String noPlugins = "No plugins on this channel. VST3 plugins installed on this computer can be added "
                               "here. Plugins run separately, so a crash won't stop your broadcast.";
constexpr int helperStartMs = 20000; // a helper's start and first list, on a busy machine
// The microphone's steady level on both channels; with no plugin in the way TO LISTENERS peaks at
// it, and each gain plugin multiplies it by testplugins::defaultGain.
constexpr float micLevel = 0.4f;

/** HOME pointed at a folder of the test's own while it lives. */
class TemporaryHome
{
public:
    // The old HOME is kept for the destructor before HOME is overwritten; folder is declared
    // first, so it exists before previous is read and before its path goes into HOME.
    TemporaryHome()
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    }
    // HOME is set back in the body, which runs before folder itself is destroyed.
    ~TemporaryHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    // The per-user plugin folder, .vst3 under the temporary home, which pluginFolders lists first.
    juce::File vst3() const { return folder / ".vst3"; }

    /** Installs a test plugin's bundle in ~/.vst3 and returns where it went. */
    juce::File install (const juce::String& bundle) const
    {
        // The build's bundle is copied whole; a failed copy fails the test through EXPECT, yet the
        // target path is still returned.
        const auto target = vst3().getChildFile (bundle + ".vst3");
        EXPECT_TRUE (juce::File (plugintest::pluginPath (bundle)).copyDirectoryTo (target));
        return target;
    }

private:
    TempFolder folder;
    juce::String previous;
};

// Walks only the menu's top-level items, in order, since the iterator is not asked to search
// submenus; with enabledOnly the disabled ones are left out.
juce::StringArray menuTexts (const juce::PopupMenu& menu, bool enabledOnly = false)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! enabledOnly || it.getItem().isEnabled)
            texts.add (it.getItem().text);
    return texts;
}

TEST (PluginFolders, TheUsersFolderFirstThenTheSystemsAndAPluginPlacedThereIsFound)
{
    TemporaryHome home;
    // Read while the temporary HOME is set, so the first folder is its .vst3.
    const auto folders = pluginFolders();
    ASSERT_EQ (folders.getNumPaths(), 3);
    EXPECT_EQ (folders[0], home.vst3());
    EXPECT_EQ (folders[1], juce::File ("/usr/lib/vst3"));
    EXPECT_EQ (folders[2], juce::File ("/usr/local/lib/vst3"));

    // The folder itself is not reported; once a bundle is in it, the bundle's own path is.
    EXPECT_FALSE (PluginPanel::findInstalledPlugins (pluginFolders()).contains (home.vst3().getFullPathName()));
    const auto installed = home.install ("BoothTestGain");
    EXPECT_TRUE (PluginPanel::findInstalledPlugins (pluginFolders()).contains (installed.getFullPathName()));
    EXPECT_EQ (pluginChooserFolder(), home.vst3());
}

TEST (PluginFolders, TheMenuNamesEachFileOrSaysNoneWasFound)
{
    // Each item is the file's name without folder or .vst3, numbered from 1 in list order, the
    // numbers installedChosen takes.
    const auto menu = PluginPanel::installedMenu ({ "/a/b/Room Reverb.vst3", "/c/Voice Gate.vst3" });
    EXPECT_EQ (menuTexts (menu), juce::StringArray ({ "Room Reverb", "Voice Gate" }));
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 1);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 2);

    // With nothing found, the menu holds one disabled item saying so.
    const auto empty = PluginPanel::installedMenu ({});
    EXPECT_EQ (menuTexts (empty), juce::StringArray ("No VST3 plugins found in the usual folder"));
    EXPECT_TRUE (menuTexts (empty, true).isEmpty()) << "the item cannot be chosen";
}

TEST (PluginPanelHandler, APanelWatchesBesideOthersAndStopsWhenItGoes)
{
    look::BoothLook::installed();
    ManualRig rig;
    auto& engine = *rig.engine;
    auto& chain = engine.strip (Engine::microphone).plugins;
    int calls = 0;
    // The handle keeps this watcher in place for as long as before lives, which is to the end of
    // the test.
    const auto before = engine.watchPlugins (Engine::microphone, [&calls] { ++calls; });
    {
        PluginPanel panel (engine, Engine::microphone);
        EXPECT_EQ (panel.getWidth(), 480);
        EXPECT_EQ (panel.getHeight(), 360);
        // The panel comes up at 480 by 360 and adds its own watcher beside the one already there.
        EXPECT_EQ (engine.pluginWatchers (Engine::microphone), 2);
        // The chain's change callback is called directly, as a change in the chain would call it.
        chain.onChange();
        EXPECT_EQ (calls, 1) << "the watcher before the panel still runs";
    }
    // Destroying the panel takes away only its own watcher.
    EXPECT_EQ (engine.pluginWatchers (Engine::microphone), 1);
    chain.onChange();
    EXPECT_EQ (calls, 2);

    // A watcher that comes after the panel keeps watching when the panel goes.
    int ownerCalls = 0;
    std::unique_ptr<PluginWatch> owner;
    {
        PluginPanel panel (engine, Engine::microphone);
        // Made while the panel lives, after the panel's watcher.
        owner = engine.watchPlugins (Engine::microphone, [&ownerCalls] { ++ownerCalls; });
    }
    // Both remaining watchers run: the one made after the panel, and the first one at its third
    // call.
    chain.onChange();
    EXPECT_EQ (ownerCalls, 1);
    EXPECT_EQ (calls, 3);
}

class PluginPanelTest : public ::testing::Test
{
protected:
    // The engine starts plugin helpers from the built program, and the microphone is opened on a
    // constant signal and primed before the panel is made on that channel.
    PluginPanelTest()
    {
        look::BoothLook::installed();
        PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE));
        rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (micLevel, micLevel));
        rig.prime();
        panel = std::make_unique<PluginPanel> (*rig.engine, Engine::microphone);
        panel->onNotice = [this] (const juce::String& text) { notices.add (text); };
    }

    ~PluginPanelTest() override
    {
        // The panel goes before the engine it was made on, and the helper waits come after both.
        panel.reset();
        rig.engine.reset();
        // Every helper ends with its chain and is collected.
        EXPECT_TRUE (waitUntil ([] { return plugintest::helperProcesses().empty(); }, 15000));
        EXPECT_TRUE (waitUntil ([] { return plugintest::uncollectedHelpers().empty(); }, 10000))
            << "never collected: " << plugintest::describeProcesses (plugintest::uncollectedHelpers());
    }

    Strip& strip() { return rig.engine->strip (Engine::microphone); }

    /** Makes a block and lets the message loop run; the loudest sample of TO LISTENERS. */
    float step()
    {
        rig.step();
        // One millisecond of the message loop lets updates posted during the block reach the
        // panel.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return peakOf (rig.outLeft);
    }

    /** Makes blocks until TO LISTENERS is at level. */
    bool waitForMix (float level, int timeoutMs = helperStartMs)
    {
        // Blocks are made as fast as the loop allows until the peak is within 0.005 of level (for
        // one gain plugin, 0.4 times defaultGain) or timeoutMs, by default helperStartMs, runs
        // out.
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (juce::Time::getMillisecondCounter() < end)
            if (std::abs (step() - level) < 0.005f)
                return true;
        return false;
    }

    /** Makes blocks until the panel shows rows rows. */
    bool waitForRows (size_t rows)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (helperStartMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            step();
            // Each row carries one Remove button, so counting them counts rows.
            if (buttonsNamed (*panel, "Remove").size() == rows)
                return true;
        }
        return false;
    }

    std::vector<juce::String> entryPaths()
    {
        std::vector<juce::String> paths;
        // Paths in chain order, which is the order in which the plugins were added.
        for (const auto& entry : strip().plugins.entries())
            paths.push_back (entry.path);
        return paths;
    }

    ManualRig rig;
    std::unique_ptr<PluginPanel> panel;
    juce::StringArray notices;
};
} // namespace

TEST_F (PluginPanelTest, AddBypassRemoveAndRestartChangeTheChainAndTheMix)
{
    panel->setSize (480, 360);
    // An empty channel shows the no-plugins text and no rows, and the microphone reaches TO
    // LISTENERS unchanged.
    EXPECT_EQ (panel->information(), noPlugins);
    EXPECT_TRUE (buttonsNamed (*panel, "Remove").empty());
    paneltest::writePicture (*panel, "panel-plugins-empty");
    ASSERT_TRUE (waitForMix (micLevel));

    // "Add a plugin": the installed gain plugin, chosen from the menu.
    TemporaryHome home;
    const auto installed = home.install ("BoothTestGain").getFullPathName();
    ASSERT_TRUE (panel->installedPlugins().contains (installed));
    // Menu numbers start at 1, so the plugin's index in the list is shifted by one.
    panel->installedChosen (panel->installedPlugins().indexOf (installed) + 1);
    ASSERT_TRUE (waitForRows (1));
    EXPECT_EQ (panel->information(), "Click a plugin's name to open its controls.");
    EXPECT_NE (findButton (*panel, testplugins::gainName), nullptr);
    // One gain plugin in the chain: TO LISTENERS settles at the microphone level times
    // defaultGain.
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain));

    // "Find a plugin file": the same plugin again, from its build folder.
    const auto built = plugintest::pluginPath ("BoothTestGain");
    panel->pluginFileChosen (juce::File (built));
    ASSERT_TRUE (waitForRows (2));
    EXPECT_EQ (buttonsNamed (*panel, testplugins::gainName).size(), 2u) << "two of one name get two rows";
    // Both entries keep their own paths in the order added: the installed copy first, the build's
    // second.
    EXPECT_EQ (entryPaths(), (std::vector<juce::String>{ installed, built }));
    // Two gains in a row multiply: 0.4 times defaultGain squared.
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain * testplugins::defaultGain));
    paneltest::writePicture (*panel, "panel-plugins");

    // Bypass all takes both plugins out of the mix, and a second click puts them back.
    click (findButton (*panel, "Bypass all plugins"));
    EXPECT_TRUE (strip().plugins.bypassesAll());
    EXPECT_TRUE (waitForMix (micLevel));
    click (findButton (*panel, "Bypass all plugins"));
    EXPECT_FALSE (strip().plugins.bypassesAll());
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain * testplugins::defaultGain));

    // "Remove" on the second row removes position 1: the plugin from the build folder.
    click (buttonsNamed (*panel, "Remove")[1]);
    ASSERT_TRUE (waitForRows (1));
    EXPECT_EQ (entryPaths(), std::vector<juce::String>{ installed });
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain));

    // One helper serves the one remaining plugin; restart must bring up a different set of helper
    // processes while the chain keeps one plugin.
    const auto before = plugintest::helperProcesses();
    ASSERT_EQ (before.size(), 1u);
    click (findButton (*panel, "Restart plugins"));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            step();
            return strip().plugins.pluginCount() == 1 && plugintest::helperProcesses() != before;
        },
        helperStartMs));
    EXPECT_EQ (entryPaths(), std::vector<juce::String>{ installed });
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain));
    // None of these steps may raise a notice.
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");
}

TEST_F (PluginPanelTest, ACrashReachesOnNoticeTheMixGoesOnAndRestartBringsThePluginBack)
{
    panel->pluginFileChosen (juce::File (plugintest::pluginPath ("BoothTestCrash")));
    ASSERT_TRUE (waitForRows (1));
    ASSERT_TRUE (waitForMix (micLevel * testplugins::defaultGain));

    // The left channel goes to testplugins::crashTriggerLevel and the right to silence, and blocks
    // are made until a notice arrives.
    rig.setSignal (Engine::microphone, ManualRig::constant (testplugins::crashTriggerLevel, 0.0f));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            step();
            return ! notices.isEmpty();
        },
        15000));
    EXPECT_EQ (notices, juce::StringArray (crashSentence));
    // The crashed plugin is out of the chain, so the count is 0.
    EXPECT_EQ (strip().plugins.pluginCount(), 0);

    // The mix goes on without the plugin: the microphone comes through untouched.
    rig.setSignal (Engine::microphone, ManualRig::constant (micLevel, micLevel));
    // blocksMade must rise while the level comes back, so the engine went on making blocks without
    // the plugin.
    const auto madeBefore = rig.engine->blocksMade();
    EXPECT_TRUE (waitForMix (micLevel, 5000));
    EXPECT_GT (rig.engine->blocksMade(), madeBefore);

    click (findButton (*panel, "Restart plugins"));
    // Restart brings the plugin back from its entry: one row, one plugin, the gain applied again.
    ASSERT_TRUE (waitForMix (micLevel * testplugins::defaultGain));
    EXPECT_EQ (strip().plugins.pluginCount(), 1);
    EXPECT_EQ (buttonsNamed (*panel, "Remove").size(), 1u);
    // The restart adds no notice of its own.
    EXPECT_EQ (notices, juce::StringArray (crashSentence)) << "one notice for one crash";
}

TEST_F (PluginPanelTest, AStallReachesOnNoticeAndTheMixGoesOn)
{
    panel->pluginFileChosen (juce::File (plugintest::pluginPath ("BoothTestStall")));
    ASSERT_TRUE (waitForRows (1));
    ASSERT_TRUE (waitForMix (micLevel * testplugins::defaultGain));

    // As with the crash, the left channel goes to the stall trigger level and blocks are made
    // until a notice arrives.
    rig.setSignal (Engine::microphone, ManualRig::constant (testplugins::stallTriggerLevel, 0.0f));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            step();
            return ! notices.isEmpty();
        },
        15000));
    EXPECT_EQ (notices, juce::StringArray (stallSentence));
    // The stalled plugin is taken out of the chain, as a crashed one is.
    EXPECT_EQ (strip().plugins.pluginCount(), 0);

    rig.setSignal (Engine::microphone, ManualRig::constant (micLevel, micLevel));
    EXPECT_TRUE (waitForMix (micLevel, 5000)) << "the microphone comes through untouched";
}

TEST_F (PluginPanelTest, RestartWithoutPluginsLaunchesNothing)
{
    click (findButton (*panel, "Restart plugins"));
    // Fifty blocks and 300 ms of the message loop give a helper time to show up if restart had
    // launched one.
    for (int i = 0; i < 50; ++i)
        step();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (plugintest::helperProcesses().empty());
    EXPECT_TRUE (strip().plugins.entries().empty());
    EXPECT_EQ (panel->information(), noPlugins);
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (PluginPanelTest, APluginsNameOpensItsOwnWindowFromTheHelper)
{
    x11windows::createWindowManagerAtoms();
    panel->pluginFileChosen (juce::File (plugintest::pluginPath ("BoothTestGain")));
    ASSERT_TRUE (waitForRows (1));
    // The one helper process hosts the gain plugin, and its windows are picked out by that process
    // id.
    const auto helpers = plugintest::helperProcesses();
    ASSERT_EQ (helpers.size(), 1u);

    // The shown, titled windows of the helper (the plugin's own view inside its window is an
    // untitled window of the same process).
    const auto titledWindows = [&]
    {
        std::vector<x11windows::Window> found;
        for (const auto& window : x11windows::list())
            if (window.pid == helpers[0] && window.viewable && window.title.isNotEmpty())
                found.push_back (window);
        return found;
    };
    EXPECT_TRUE (titledWindows().empty());

    click (findButton (*panel, testplugins::gainName));
    std::vector<x11windows::Window> windows;
    // The lambda keeps what it found in windows, so the checks below see the list the wait ended
    // on.
    ASSERT_TRUE (waitUntil ([&] { return ! (windows = titledWindows()).empty(); }, 20000));
    ASSERT_EQ (windows.size(), 1u);
    // The helper's window takes the plugin's name as its title.
    EXPECT_EQ (windows[0].title, testplugins::gainName);
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");
}

TEST_F (PluginPanelTest, ChoosingFromTheMenuOfInstalledPluginsAddsIt)
{
    x11windows::createWindowManagerAtoms();
    TemporaryHome home;
    const auto installed = home.install ("BoothTestGain").getFullPathName();
    // The panel becomes a desktop window of its own, so the menu opens as a real popup.
    panel->setTopLeftPosition (40, 40);
    panel->addToDesktop (0);
    panel->setVisible (true);
    ASSERT_TRUE (waitUntil ([&] { return panel->isShowing(); }, 5000));
    // The program has the keyboard, as it has when the operator works in it: a menu closes
    // itself when another program takes over.
    const auto window = (juce::int64) (juce::pointer_sized_uint) panel->getPeer()->getNativeHandle();
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", juce::String (window) }));

    click (findButton (*panel, "Add a plugin"));
    // The menu is a window of its own on the desktop, below the button.
    juce::Component* menu = nullptr;
    // Any showing desktop component other than the panel counts as the menu; if several show, the
    // last one found is kept.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != panel.get() && c->isShowing())
                    menu = c;
            return menu != nullptr;
        },
        5000));
    const auto button = findButton (*panel, "Add a plugin")->getScreenBounds();
    // Two pixels of slack are allowed above the button's bottom edge.
    EXPECT_GE (menu->getScreenY(), button.getBottom() - 2) << "the menu opens under its button";

    // Half way across the menu and 14 pixels down, where the first item lies.
    const auto item = menu->getScreenPosition() + juce::Point<int> (menu->getWidth() / 2, 14);
    // Over the item and a little move on it: the menu follows the pointer with a timer of its
    // own, which a busy computer holds back, so the press waits until the item shows highlighted.
    const auto highlighted = [&]
    {
        const auto picture = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
        const auto colour = menu->findColour (juce::PopupMenu::highlightedBackgroundColourId);
        // The item counts as highlighted when any pixel from x 2 to 29 on that line has exactly
        // the menu's highlight colour.
        for (int x = 2; x < 30; ++x)
            if (picture.getPixelAt (x, 14) == colour)
                return true;
        return false;
    };
    // Nothing is highlighted before the pointer arrives, so a later match comes from the pointer.
    ASSERT_FALSE (highlighted());
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (item.x), juce::String (item.y), "sleep", "0.3", "mousemove",
                            juce::String (item.x + 4), juce::String (item.y) }));
    ASSERT_TRUE (waitUntil (highlighted, 20000));
    // The click on the highlighted item must add the installed plugin as the only entry.
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    ASSERT_TRUE (waitForRows (1));
    EXPECT_EQ (entryPaths(), std::vector<juce::String>{ installed });
    EXPECT_TRUE (waitForMix (micLevel * testplugins::defaultGain));
}
