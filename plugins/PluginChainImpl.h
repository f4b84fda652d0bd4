#pragma once

#include "plugins/PluginChain.h"
#include "plugins/SharedAudioBlock.h"

#include <juce_events/juce_events.h>

#include <mutex>

/** The chain's side of the helper connection: launches the helper, sends the commands, keeps
    what the helper reports and runs the audio exchange. Commands and reports are handled on
    the message thread; the connection thread only parses and posts; the mixer thread only
    exchanges audio and never takes the lock. */
class PluginChain::Impl : public juce::ChildProcessCoordinator, private juce::AsyncUpdater
{
public:
    Impl (PluginChain& owner, const juce::String& id);
    ~Impl() override;

    /** The exchange of one block (see PluginChain::process). Mixer thread; real-time safe. */
    void exchange (float* left, float* right) noexcept;

    /** Makes sure a helper runs, then sends the message; dropped when no helper could be
        started. Message thread. */
    void send (const juce::var& message);

    /** Sends "state" when a helper was started. Message thread. */
    void requestState();

    /** Replays a saved array as "add" messages. Message thread. */
    void restore (const juce::var& savedPlugins);

    void restart();
    juce::var toJson() const;
    juce::String takeProblem();
    std::vector<Entry> entries() const;

    const juce::String id;

    // Connection thread (and, for a lost connection, possibly the message thread).
    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

private:
    bool startHelper();
    void endHelperOnPurpose();
    void handleAsyncUpdate() override; // a stall seen by the mixer thread
    bool isCurrentHelper (std::uint32_t helper) const;
    void handleReport (const juce::var& message);
    void handleLostHelper (std::uint32_t helper);
    void setProblem (const juce::String& text);
    void notifyChange();

    template <typename Work>
    void postToMessageThread (Work&& work);

    PluginChain& owner;
    const std::unique_ptr<SharedAudioBlock> block;

    std::atomic<bool> running{ false }; ///< the exchange may be used
    std::atomic<bool> started{ false }; ///< a helper was launched and sent "open"
    std::atomic<bool> late{ false };    ///< the last block's reply did not come in time
    std::atomic<int> misses{ 0 };       ///< consecutive polled misses since the last good reply

    // Each launched helper gets the next number, so that news about an earlier helper (or about
    // one that this chain ended itself, by restart, stall or destruction) is not taken for a
    // crash of the current one.
    std::atomic<std::uint32_t> helperNumber{ 0 };
    std::atomic<std::uint32_t> endedOnPurpose{ 0 };
    std::atomic<std::uint32_t> stalledHelper{ 0 };

    // The current helper's process number from its "hello" (0 until then). Set on the connection
    // thread; taken on the message thread when the helper is ended or lost, to see it out.
    std::atomic<int> helperProcessId{ 0 };
    juce::WaitableEvent helloArrived; // signalled when the current helper's "hello" came
    void retireHelperProcess();

    mutable std::mutex lock; // over the three members below
    std::vector<Entry> entryList;
    juce::var plugins;
    juce::String problem;
    bool listReceived = false; // message thread only

    // Plugins asked for that the current helper has not answered yet (with a list or a problem),
    // so that a plugin that crashes its helper while being loaded is reported, not silent.
    // Message thread only.
    int addsUnanswered = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Impl)
    const juce::WeakReference<Impl> self{ this }; // copied by posted work, which checks it first
};
