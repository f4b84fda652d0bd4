#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class MeterReader;
class PluginWatch;
class Strip;

/** The message-thread side of one strip that any number of views share: who is told when the
    strip's plugin chain changes, and who reads its meters' block peaks. The engine keeps one per
    strip and hands out the tokens below; a token ends its part when it is destroyed, and one
    that outlives the engine does nothing. Message thread only. */
class StripHub
{
public:
    explicit StripHub (Strip& strip);

    /** Tells every watcher, in the order they came; a watcher may end itself or another one
        meanwhile. */
    void pluginsChanged();
    /** Watchers now. */
    int watcherCount() const { return static_cast<int> (watchers.size()); }

    /** Takes the strip's block peaks since the last take (the one taker of them) and adds them
        to every reader's own peaks, so that no reader's take robs another. */
    void collectPeaks() noexcept;

    Strip& strip;

private:
    friend class PluginWatch;
    friend class MeterReader;
    std::vector<PluginWatch*> watchers;
    std::vector<MeterReader*> readers;
};

/** One watcher of a strip's plugin chain: its callback runs on the message thread after every
    change of the list, the count or the problem, until the watch is destroyed. */
class PluginWatch
{
public:
    PluginWatch (std::shared_ptr<StripHub> hub, std::function<void()> callback);
    ~PluginWatch();

private:
    friend class StripHub;
    std::weak_ptr<StripHub> hub;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (PluginWatch)
};

/** One reader of a strip's meters, with its own share of the block peaks: each reader sees the
    largest peak since its own last take, however many others read the same strip. */
class MeterReader
{
public:
    explicit MeterReader (std::shared_ptr<StripHub> hub);
    ~MeterReader();

    /** The largest block peak of each side since this reader's last take, then 0. */
    float takePeakLeft() noexcept;
    float takePeakRight() noexcept;

private:
    friend class StripHub;
    std::weak_ptr<StripHub> hub;
    float left = 0.0f, right = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (MeterReader)
};
