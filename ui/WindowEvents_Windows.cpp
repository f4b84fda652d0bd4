#include "ui/WindowEvents.h"

namespace
{
constexpr int watchEveryMs = 15;
constexpr double quietAfterMs = 100.0;

// Windows delivers every message through the message loop JUCE runs, so no event waits unseen;
// what can wait is the drawing. JUCE 7 paints a window's changes when the display signals its
// vertical blank, which a thread of its own waits for through DXGI. Where that wait fails (a
// monitor gone to sleep, a remote desktop session, a display without its driver, Wine) no
// signal comes and the window keeps showing what it showed last: a booth on the air still
// looked like the sign-in screen. While no vertical blank has come for a while, the watch paints
// the waiting changes itself; while they come, it does nothing.
class PaintWatch final : public WindowEventWatch, private juce::Timer, private juce::ComponentPeer::VBlankListener
{
public:
    explicit PaintWatch (juce::Component& w)
        : window (w)
    {
        startTimer (watchEveryMs);
    }

    ~PaintWatch() override
    {
        stopTimer();
        listenTo (nullptr);
    }

private:
    void onVBlank() override { lastVBlank = juce::Time::getMillisecondCounterHiRes(); }

    void listenTo (juce::ComponentPeer* peer)
    {
        if (peer == watched)
            return;
        if (watched != nullptr && juce::ComponentPeer::isValidPeer (watched))
            watched->removeVBlankListener (this);
        watched = peer;
        if (watched != nullptr)
            watched->addVBlankListener (this);
    }

    void timerCallback() override
    {
        auto* peer = window.getPeer();
        listenTo (peer);
        if (peer != nullptr && juce::Time::getMillisecondCounterHiRes() - lastVBlank > quietAfterMs)
            peer->performAnyPendingRepaintsNow();
    }

    juce::Component& window;
    juce::ComponentPeer* watched = nullptr;
    double lastVBlank = 0.0;
};
} // namespace

std::unique_ptr<WindowEventWatch> WindowEventWatch::create (juce::Component& window)
{
    return std::make_unique<PaintWatch> (window);
}
