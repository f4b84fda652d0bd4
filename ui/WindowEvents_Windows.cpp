#include "ui/WindowEvents.h"

#include <map>

namespace
{
constexpr int watchEveryMs = 15;
constexpr double quietAfterMs = 100.0;

// Windows delivers every message through the message loop JUCE runs, so no event waits unseen;
// what can wait is the drawing. JUCE 7 paints a window's changes when the display signals its
// vertical blank, which a thread of its own waits for through DXGI. Where that wait fails (a
// monitor gone to sleep, a remote desktop session, a display without its driver, Wine) no
// signal comes and the window keeps showing what it showed last: a booth on the air still
// looked like the sign-in screen, and a dialog opened before its list arrived said "Loading..."
// for ever. While no vertical blank has come to a window for a while, the watch paints the
// window's waiting changes itself; while they come, it does nothing.
//
// Every window of the program is watched, not just the one it was made for: the close
// question, the dialogs, menus and file choosers are windows of their own, each painted only on
// its own vertical blank. Each window is listened to on its own, because the blank comes from
// the display the window is on: with two displays, one asleep, the main window's blanks say
// nothing about a dialog moved onto the other.
class PaintWatch final : public WindowEventWatch, private juce::Timer
{
public:
    PaintWatch() { startTimer (watchEveryMs); }

    ~PaintWatch() override
    {
        stopTimer();
        for (auto& [id, clock] : clocks)
            if (auto* peer = clock->livingPeer())
                peer->removeVBlankListener (clock.get());
    }

private:
    // When one window last had its vertical blank.
    struct Clock final : juce::ComponentPeer::VBlankListener
    {
        explicit Clock (juce::ComponentPeer& p)
            : peer (&p)
            , id (p.getUniqueID())
        {
            peer->addVBlankListener (this);
        }

        void onVBlank() override { last = juce::Time::getMillisecondCounterHiRes(); }

        // The window, while it lives (a new window may take a closed one's address).
        juce::ComponentPeer* livingPeer() const
        {
            return juce::ComponentPeer::isValidPeer (peer) && peer->getUniqueID() == id ? peer : nullptr;
        }

        juce::ComponentPeer* peer;
        juce::uint32 id;
        double last = 0.0;
    };

    void timerCallback() override
    {
        // Painting may deliver messages that close windows: the list is taken first, and each
        // window is looked up again before it is painted.
        std::map<juce::uint32, std::unique_ptr<Clock>> seen;
        juce::Array<juce::uint32> ids;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            const auto id = peer->getUniqueID();
            auto known = clocks.find (id);
            seen[id] = known != clocks.end() ? std::move (known->second) : std::make_unique<Clock> (*peer);
            ids.add (id);
        }
        clocks = std::move (seen); // the clocks of closed windows go: their windows went first

        const auto now = juce::Time::getMillisecondCounterHiRes();
        for (const auto id : ids)
            if (auto known = clocks.find (id); known != clocks.end() && now - known->second->last > quietAfterMs)
                if (auto* peer = known->second->livingPeer())
                    peer->performAnyPendingRepaintsNow();
    }

    std::map<juce::uint32, std::unique_ptr<Clock>> clocks;
};
} // namespace

std::unique_ptr<WindowEventWatch> WindowEventWatch::create (juce::Component&)
{
    return std::make_unique<PaintWatch>();
}
