// JUCE declares its X11 window system and the X11 entry points it loads only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/WindowEvents.h"

namespace
{
constexpr int watchEveryMs = 100;

class X11EventWatch final : public WindowEventWatch, private juce::Timer
{
public:
    explicit X11EventWatch (juce::Component& w)
        : window (w)
    {
        startTimer (watchEveryMs);
    }

private:
    void timerCallback() override
    {
        auto* peer = window.getPeer();
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
            return;
        auto* display = system->getDisplay();
        auto& x = *juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;

        // Events already read off the connection, which the connection's readiness will not
        // announce again: a harmless message to our own window makes it readable, and JUCE then
        // handles everything that waits.
        if (x.xEventsQueued (display, QueuedAlready) == 0)
            return;
        XEvent wake{};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = (::Window) peer->getNativeHandle();
        wake.xclient.message_type = x.xInternAtom (display, "LUMENHALL_WAKE", False);
        wake.xclient.format = 32;
        x.xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
        x.xFlush (display);
    }

    juce::Component& window;
};
} // namespace

std::unique_ptr<WindowEventWatch> WindowEventWatch::create (juce::Component& window)
{
    return std::make_unique<X11EventWatch> (window);
}
