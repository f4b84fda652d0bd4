// A close request that the window system delivered must close the window even when nothing else
// happens on the screen afterwards. The test makes the awkward moment on purpose: the request is
// read off the display connection by another call (as the program's own drawing does now and
// then) before JUCE's event handling looks at the connection.
// GoogleTest comes before X11's headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/X11Windows.h"
#include "ui/WindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class ClosableWindow : public juce::DocumentWindow
{
public:
    ClosableWindow()
        : DocumentWindow ("Close test", juce::Colours::black, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (300, 200);
        setVisible (true);
    }
    void closeButtonPressed() override { closeRequested = true; }
    bool closeRequested = false;
};

/** Sends the close request from a connection of its own, then has JUCE's connection read it into
    its queue without handling it; true when the window then closes within a second. */
bool closesAfterARequestReadBehindJucesBack (ClosableWindow& window)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped and drawn
    const auto windowId = (unsigned long) window.getPeer()->getNativeHandle();
    if (! x11windows::requestClose (windowId))
        return false;
    x11windows::sync(); // the server has passed it on

    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False); // reads the request into the queue
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    return window.closeRequested;
}
} // namespace

TEST (WindowEvents, ACloseRequestAlreadyReadIsHandledWithTheWatch)
{
    x11windows::createWindowManagerAtoms();
    ClosableWindow window;
    const auto watch = WindowEventWatch::create (window);
    EXPECT_TRUE (closesAfterARequestReadBehindJucesBack (window));
}

TEST (WindowEvents, WithoutTheWatchTheSameRequestWaits)
{
    // The condition the watch exists for: proves that the test above makes it.
    x11windows::createWindowManagerAtoms();
    ClosableWindow window;
    EXPECT_FALSE (closesAfterARequestReadBehindJucesBack (window));
}
