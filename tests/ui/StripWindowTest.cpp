// A channel strip in a real window on the test's display, pressed with real pointer events
// (xdotool): a knob the operator holds keeps the operator's value while the strip's poll shows
// changes made elsewhere on the other knobs.
#include "ConsoleTestSupport.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"
#include "ui/StripView.h"

#include <gtest/gtest.h>

TEST (StripViewWindow, AKnobBeingDraggedKeepsItsValueUntilReleased)
{
    x11windows::createWindowManagerAtoms();
    QuietEngine rig;
    auto& eq = rig.engine->strip (Engine::microphone).eq;
    StripView view (*rig.engine, Engine::microphone, "MICROPHONE");
    view.setBounds (100, 100, 174, 692);
    view.addToDesktop (0);
    view.setVisible (true);
    ASSERT_TRUE (waitUntil ([&view] { return view.isShowing() && view.getScreenPosition().x > 0; }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    auto& held = view.knob (0);
    const auto centre = held.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y) }));
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    ASSERT_TRUE (waitUntil ([&held] { return held.isMouseButtonDown(); }, 5000));

    // A preset arrives while LOW is held: the other knobs follow, LOW keeps its place.
    ASSERT_EQ (eq.applyCommand ("low=+6,high=-4"), "");
    view.poll();
    EXPECT_DOUBLE_EQ (held.getValue(), 0.0);
    EXPECT_DOUBLE_EQ (view.knob (3).getValue(), -4.0);

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (waitUntil ([&held] { return ! held.isMouseButtonDown(); }, 5000));
    view.poll();
    EXPECT_DOUBLE_EQ (held.getValue(), 6.0);
    view.removeFromDesktop();
}
