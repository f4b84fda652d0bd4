#pragma once

#include "plugins/SharedAudioBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The helper process's side of one plugin chain: loads the chain's VST3 plugins, runs each
    block that arrives in the shared audio block through them on its "PluginAudio" thread,
    shows a plugin's settings window on request, and reports the chain and its problems.

    Commands arrive on the JUCE connection thread and are handled one at a time in arrival
    order. Whatever touches a plugin or a window (loading, removing, reading states, editors)
    is handed over to the message thread, which the VST3 format and the windowing toolkit
    require, and the connection thread waits for it. */
class HostWorker : public juce::ChildProcessWorker, private juce::Thread
{
public:
    HostWorker();

    /** Stops the audio thread, then deletes the windows and the plugins. Message thread. */
    ~HostWorker() override;

    /** The commands "open" (answered once with "hello" and this process's number), "add",
        "remove", "editor" and "state"; others are ignored. Connection thread. */
    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;

    void handleConnectionMade() override {}

    /** Quits the application: a helper never outlives its chain. Connection or message thread. */
    void handleConnectionLost() override;

    class EditorWindow;

private:
    void run() override; // "PluginAudio"

    void openSharedBlock (const juce::String& id);

    // Message thread.
    void addPlugin (const juce::String& path, const juce::var& state);
    void removePlugin (int index);
    void showEditor (int index);
    void sendList();
    void sendProblem (const juce::String& text);

    /** Runs work on the message thread and waits for it; gives up (false) when the helper is
        ending. The work must hold copies of what it needs. Connection thread. */
    bool runOnMessageThread (std::function<void()> work);

    juce::AudioPluginFormatManager formats;

    // Changed on the message thread only; the audio thread reads plugins under lock.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<EditorWindow>> editorWindows;
    juce::StringArray paths;
    std::mutex lock; // held by the audio thread for a whole block

    std::unique_ptr<SharedAudioBlock> block; // set once by "open"
    bool opened = false;                     // connection thread: the first "open" came

    std::atomic<bool> quitting{ false };
    std::mutex commandLock; // held while a command is handled, so that destruction waits for it

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostWorker)
    const juce::WeakReference<HostWorker> self{ this }; // copied by handed-over work

    JUCE_DECLARE_NON_COPYABLE (HostWorker)
};
