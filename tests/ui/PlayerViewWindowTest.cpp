// Dragging a song with a real mouse: the player view in a window on the test's X server, the
// pointer moved and pressed by xdotool, so that the list's own drag, the drag container and the
// drop target are JUCE's, as the operator meets them.
#include "ConsoleTestSupport.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"
#include "ui/BoothLook.h"
#include "ui/PlayerView.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray moveTo (juce::Point<int> p)
{
    return { "mousemove", juce::String (p.x), juce::String (p.y) };
}
} // namespace

TEST (PlayerViewWindow, DraggingARowWithTheMouseMovesTheSong)
{
    x11windows::createWindowManagerAtoms();
    look::BoothLook::installed();
    VirtualEngine rig;
    auto& engine = *rig.engine;

    TempFolder folder;
    juce::Array<juce::File> files;
    for (const auto* name : { "A", "B", "C", "D", "E" })
    {
        const auto file = folder / (juce::String (name) + ".wav");
        ASSERT_TRUE (audiofiles::writeWav (file, audiofiles::sine (2, 4800, 440.0, 0.1), 48000));
        files.add (file);
    }
    engine.addSongs (files);

    PlayerView view (engine);
    int reorders = 0;
    view.onReordered = [&reorders] { ++reorders; };
    view.setBounds (40, 40, 440, 520);
    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setVisible (true);
    view.tick();
    ASSERT_TRUE (waitUntil ([&] { return view.getPeer() != nullptr && view.isShowing(); }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // Press on row 1 ("B"), move in small steps to just below row 3 ("D"), let go: the song
    // lands before row 4, which is row 3 once it has left its own place.
    const auto& list = view.listBox();
    const auto rowCentre = [&] (int row)
    { return view.getScreenPosition() + juce::Point<int> (list.getX() + 120, list.getY() + row * 30 + 15); };
    juce::StringArray steps = moveTo (rowCentre (1));
    steps.addArray ({ "mousedown", "1" });
    for (int dy = 6; dy <= 2 * 30 + 10; dy += 6)
        steps.addArray (moveTo (rowCentre (1) + juce::Point<int> (0, dy)));
    ASSERT_TRUE (xdotool (steps));
    ASSERT_TRUE (waitUntil ([&] { return view.dropRow() == 4; }, 5000)) << "the drop line is under row 3";
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));

    juce::String order;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            order.clear();
            for (const auto& song : engine.getSongs())
                order += song.title;
            return order != "ABCDE";
        },
        5000));
    EXPECT_EQ (order, "ACDBE");
    EXPECT_EQ (reorders, 1);
    EXPECT_EQ (view.dropRow(), -1);
    EXPECT_EQ (list.getSelectedRow(), 3);

    // The drag picture fades out in a window of its own; a test that ends inside the fade leaves
    // that window to JUCE's shutdown, which frees it after the display is closed.
    EXPECT_TRUE (waitUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
}
