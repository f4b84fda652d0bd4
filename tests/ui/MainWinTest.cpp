// The main window comes up as one native window, mapped once: a window replaced while showing
// loses what was sent to it (a window manager's or the test's close request).
#include "ui/MainWin.h"

#include "support/X11Windows.h"
#include "ui/BoothStatus.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <set>

TEST (MainWin, ComesUpAsOneWindowMappedOnce)
{
    x11windows::createWindowManagerAtoms();
    ::Display* watcher = XOpenDisplay (nullptr);
    ASSERT_NE (watcher, nullptr);
    XSelectInput (watcher, DefaultRootWindow (watcher), SubstructureNotifyMask);
    XSync (watcher, False);

    {
        auto content = std::make_unique<juce::Component>();
        content->setSize (booth::designWidth, booth::designHeight);
        MainWin window (std::move (content));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        ASSERT_NE (window.getPeer(), nullptr);
        const auto shown = (unsigned long) window.getPeer()->getNativeHandle();

        XSync (watcher, False);
        std::set<unsigned long> mapped, destroyed;
        while (XPending (watcher) > 0)
        {
            XEvent event;
            XNextEvent (watcher, &event);
            if (event.type == MapNotify)
                mapped.insert (event.xmap.window);
            else if (event.type == DestroyNotify)
                destroyed.insert (event.xdestroywindow.window);
        }
        EXPECT_EQ (mapped, std::set<unsigned long>{ shown }) << "only the window that stays was shown";
        for (const auto id : mapped)
            EXPECT_EQ (destroyed.count (id), 0u) << "a shown window was replaced";
    }
    XCloseDisplay (watcher);
}
