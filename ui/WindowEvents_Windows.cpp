#include "ui/WindowEvents.h"

namespace
{
// Windows delivers every message through the message loop JUCE runs, so no event can wait
// unseen: the watch has nothing to do.
class NoWatch final : public WindowEventWatch
{
};
} // namespace

std::unique_ptr<WindowEventWatch> WindowEventWatch::create (juce::Component&)
{
    return std::make_unique<NoWatch>();
}
