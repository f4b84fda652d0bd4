// The sound check panel over a screen in a real window: shown, it has the keyboard, so the
// Escape key pressed on the real keyboard (xdotool) leaves the sound check.
#include "ConsoleTestSupport.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"
#include "ui/BoothLook.h"
#include "ui/SoundCheckPanel.h"

#include <gtest/gtest.h>

TEST (SoundCheckPanelWindow, ShownOverAScreenItTakesTheKeyboardAndEscapeLeaves)
{
    x11windows::createWindowManagerAtoms();
    look::BoothLook::installed();
    VirtualEngine rig;
    auto& engine = *rig.engine;

    juce::Component screen; // stands in for the main screen, which holds the focus at first
    juce::TextEditor nameBox;
    screen.addAndMakeVisible (nameBox);
    nameBox.setBounds (10, 10, 200, 30);
    screen.setBounds (40, 40, 900, 600);
    screen.addToDesktop (0);
    screen.setVisible (true);
    ASSERT_TRUE (waitUntil ([&] { return screen.isShowing(); }, 5000));
    nameBox.grabKeyboardFocus();
    ASSERT_TRUE (
        xdotool ({ "windowfocus", "--sync",
                   juce::String ((juce::int64) (juce::pointer_sized_uint) screen.getPeer()->getNativeHandle()) }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    auto panel = std::make_unique<SoundCheckPanel> (engine);
    int dones = 0;
    panel->onDone = [&] { ++dones; };
    panel->setBounds (screen.getLocalBounds());
    screen.addAndMakeVisible (*panel);
    EXPECT_TRUE (panel->hasKeyboardFocus (true));
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::capturing);

    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    EXPECT_TRUE (waitUntil ([&] { return dones == 1; }, 5000));
    EXPECT_EQ (engine.soundCheck().state(), SoundCheck::idle);
    screen.removeChildComponent (panel.get());
}
