#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Makes sure every event the window system has sent to a window is handled, even when nothing
    else happens afterwards. On X11, JUCE 7 handles window events when the display connection
    becomes readable; an event that its own drawing calls have already read off the connection
    waits in the client library until some other event arrives. On a quiet screen that can be
    never: a click on the close button was seen to do nothing. This keeps a light watch (a few
    times a second, on the message thread) and wakes JUCE's event handling when events wait.
    On Windows the events arrive, but JUCE paints only on the display's vertical blank, which
    does not always come; there the watch paints what waits when it does not, in every window of
    the program (dialogs and menus are windows of their own).
    One implementation file per platform. */
class WindowEventWatch
{
public:
    virtual ~WindowEventWatch() = default;

    /** Watches the events of the window's desktop peer while the watch lives. Message
        thread. */
    static std::unique_ptr<WindowEventWatch> create (juce::Component& window);
};
