#include "engine/StripWatch.h"

#include "engine/Strip.h"

#include <algorithm>

StripHub::StripHub (Strip& s)
    : strip (s)
{
}

void StripHub::pluginsChanged()
{
    // The list as it was: a callback may end watches (its own too) or start new ones; an ended
    // one is not called, a new one waits for the next change.
    const auto called = watchers;
    for (auto* w : called)
    {
        if (std::find (watchers.begin(), watchers.end(), w) == watchers.end())
            continue;
        const auto callback = w->callback; // a copy: the callback may end its own watch
        if (callback)
            callback();
    }
}

void StripHub::collectPeaks() noexcept
{
    const float takenLeft = strip.takePeakHoldLeft();
    const float takenRight = strip.takePeakHoldRight();
    for (auto* r : readers)
    {
        r->left = juce::jmax (r->left, takenLeft);
        r->right = juce::jmax (r->right, takenRight);
    }
}

//==============================================================================
PluginWatch::PluginWatch (std::shared_ptr<StripHub> h, std::function<void()> c)
    : hub (h)
    , callback (std::move (c))
{
    if (h != nullptr)
        h->watchers.push_back (this);
}

PluginWatch::~PluginWatch()
{
    if (auto h = hub.lock())
        h->watchers.erase (std::remove (h->watchers.begin(), h->watchers.end(), this), h->watchers.end());
}

//==============================================================================
MeterReader::MeterReader (std::shared_ptr<StripHub> h)
    : hub (h)
{
    if (h != nullptr)
        h->readers.push_back (this);
}

MeterReader::~MeterReader()
{
    if (auto h = hub.lock())
        h->readers.erase (std::remove (h->readers.begin(), h->readers.end(), this), h->readers.end());
}

float MeterReader::takePeakLeft() noexcept
{
    if (auto h = hub.lock())
        h->collectPeaks();
    return std::exchange (left, 0.0f);
}

float MeterReader::takePeakRight() noexcept
{
    if (auto h = hub.lock())
        h->collectPeaks();
    return std::exchange (right, 0.0f);
}
