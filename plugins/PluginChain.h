#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The main program's side of one strip's VST3 plugins. The plugins run in a helper process
    (a second copy of this program in plugin-host mode) that the chain starts the first time it
    has something to tell it; the strip's audio goes through the helper on every mixer block,
    with a bounded wait, so that a crashed or stalled plugin drops out while the broadcast goes
    on. The chain keeps the helper's last list of plugins (names, files, states) for the
    settings file and for Restart, and turns helper trouble into one sentence for the operator.

    Threads: process() on the mixer thread; everything else on the message thread. */
class PluginChain
{
public:
    /** One plugin of the list, for display. */
    struct Entry
    {
        juce::String name; ///< the plugin's own name
        juce::String path; ///< the file it was loaded from
    };

    /** Creates the shared audio block and its signals; no helper is started yet. chainId names
        them; empty makes a random one, as every strip does (tests choose one). Message thread;
        allocates. */
    explicit PluginChain (const juce::String& chainId = {});

    /** Ends the helper and removes the shared block. The mixer must no longer call process().
        Message thread. */
    ~PluginChain();

    /** Runs one 480-frame block through the helper in place, or leaves it untouched (no
        plugins, bypassed, no helper, or the helper's reply is late). Mixer thread; real-time
        safe: no allocation, at most one wait of 8 ms, and no lock but the short one of JUCE's
        message queue, once, when a silent helper is declared stopped. */
    void process (float* left, float* right) noexcept;

    /** Loads a plugin file at the end of the chain. The first command of a chain (or the first
        after a crash, stall or restart) starts the helper and waits for it to connect, at most
        8 s. Message thread; allocates. */
    void add (const juce::String& path);

    /** Removes the plugin at a 0-based position; other positions are ignored by the helper.
        Message thread; allocates. */
    void remove (int index);

    /** Shows the settings window of the plugin at a position. Message thread; allocates. */
    void openEditor (int index);

    /** Asks a running helper for a fresh list, so that the next toJson() holds current states.
        Never starts a helper. Message thread; allocates. */
    void requestState();

    /** The "plugins" array for the settings file: the helper's last list; before the helper's
        first list in this run, the array the chain was restored from. Message thread;
        allocates. */
    juce::var toJson() const;

    /** Replays a saved "plugins" array as loads, in order; anything but an array restores
        nothing. Message thread; allocates. */
    void restore (const juce::var& plugins);

    /** "Restart plugins": ends the helper and reloads the last list, states included, in a
        fresh one. Message thread; allocates. */
    void restart();

    /** The pending sentence for the operator, emptied by the call; empty when none. Message
        thread; allocates. */
    juce::String takeProblem();

    /** The plugins of the last list, in chain order. Message thread; allocates. */
    std::vector<Entry> entries() const;

    /** The name this chain's shared block and signals are made from. */
    juce::String id() const;

    /** Which program is started as the helper: this executable unless set. Set it once, before
        any chain starts a helper (the tests point it at the built program). */
    static void setHelperProgram (const juce::File& program);

    /** Called on the message thread whenever the list, the count or the problem changes. */
    std::function<void()> onChange;

    /** Blocks that went through unprocessed because the helper's reply was late, since the
        last take. Any thread. */
    std::uint32_t lateBlocks() const noexcept { return late.load(); }
    /** The same, then 0: the diagnostics line is its one taker. */
    std::uint32_t takeLateBlocks() noexcept { return late.exchange (0); }

    /** Plugins in the helper's last list; 0 at start and after a crash or stall. Any thread. */
    int pluginCount() const noexcept { return count.load(); }

    /** While set, the audio skips the helper entirely. Not saved. Any thread. */
    void setBypassAll (bool on) noexcept { bypass = on; }
    bool bypassesAll() const noexcept { return bypass.load(); }

    class Impl;

private:
    std::atomic<std::uint32_t> late{ 0 }; // raised by the mixer thread
    std::atomic<int> count{ 0 };          // written by the helper's reports
    std::atomic<bool> bypass{ false };
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (PluginChain)
};
