#include "plugins/HostWorker.h"

#include "base/AudioFacts.h"
#include "base/Platform.h"
#include "base/RealtimeScheduling.h"
#include "plugins/PluginMessages.h"

#include <cstdlib>
#include <limits>
#include <optional>

namespace
{
constexpr double sampleRate = audio::sampleRate; // the mixer's rate, fixed on both sides
constexpr int numFrames = SharedAudioBlock::numFrames;
constexpr size_t audioThreadStackBytes = 1 << 20;

// The audio thread wakes at least this often to notice that it should stop.
constexpr int requestSliceMs = 500;

// How long destruction waits for the audio thread, and how often a waiting hand-over checks
// whether the helper is ending.
constexpr int audioStopTimeoutMs = 2000;
constexpr int handOverSliceMs = 50;

/** The file name as the operator knows it: the part of the path after its last separator. */
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}

/** A position from a message; only a whole number that an int holds counts (a text such as
    "abc" would read as 0, and so would 4294967296 cut down to an int). */
std::optional<int> indexOf (const juce::var& message)
{
    const auto index = message.getProperty ("index", {});
    if (index.isInt())
        return (int) index;
    if (index.isInt64())
    {
        const auto wide = (juce::int64) index;
        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int) wide;
    }
    return std::nullopt;
}

/** The bytes of a saved state: false unless the text is exactly what
    MemoryBlock::toBase64Encoding writes (the byte count in decimal, ".", then six bits per
    character). JUCE's reader trusts the count and would try to allocate whatever a damaged
    settings file claims (a negative count asks for nearly all of memory, and the failed
    allocation ends the helper). */
bool decodeState (const juce::String& text, juce::MemoryBlock& bytes)
{
    constexpr int maxCountDigits = 9; // up to 999999999 bytes: the count fits an int
    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    const auto encoded = text.fromFirstOccurrenceOf (".", false, false);
    if (count.isEmpty() || count.length() > maxCountDigits || ! count.containsOnly ("0123456789") ||
        ! text.containsChar ('.'))
        return false;

    const auto numBytes = (juce::int64) count.getLargeIntValue();
    if (numBytes == 0 || (juce::int64) encoded.length() != (numBytes * 8 + 5) / 6 ||
        ! encoded.containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        return false;

    return bytes.fromBase64Encoding (text) && (juce::int64) bytes.getSize() == numBytes;
}

/** One plugin over the shared block. Audio thread; no allocation unless the scratch buffer
    must grow for a plugin with more channels than any before. */
void processOne (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& shared, juce::AudioBuffer<float>& scratch,
                 juce::MidiBuffer& midi)
{
    midi.clear();
    const int ins = plugin.getTotalNumInputChannels();
    const int outs = plugin.getTotalNumOutputChannels();

    // A plain stereo plugin works on the shared memory itself, without a copy.
    if (ins >= 2 && outs >= 2 && plugin.getMainBusNumInputChannels() <= 2 &&
        plugin.getMainBusNumOutputChannels() <= 2 && std::max (ins, outs) == 2)
    {
        plugin.processBlock (shared, midi);
        return;
    }

    // Any other layout: left (and right when it takes two inputs) in, first two outputs back;
    // a single output goes to both sides.
    scratch.setSize (std::max ({ 2, ins, outs }), numFrames, false, false, true);
    scratch.clear();
    scratch.copyFrom (0, 0, shared, 0, 0, numFrames);
    if (ins > 1)
        scratch.copyFrom (1, 0, shared, 1, 0, numFrames);
    plugin.processBlock (scratch, midi);
    shared.copyFrom (0, 0, scratch, 0, 0, numFrames);
    shared.copyFrom (1, 0, scratch, outs >= 2 ? 1 : 0, 0, numFrames);
}
} // namespace

//==============================================================================
/** A plugin's settings window: black, a close button only, native title bar, always on top,
    centred, sized to the editor. Closing it only hides it, so "editor" shows it again. */
class HostWorker::EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& pluginName, juce::AudioProcessorEditor* editor)
        : DocumentWindow (pluginName, juce::Colours::black, DocumentWindow::closeButton, false)
    {
        // Shaped before it reaches the screen: on the desktop each of these calls would replace
        // the native window, and a close request sent to the replaced one would be lost.
        setUsingNativeTitleBar (true);
        setAlwaysOnTop (true);
        setContentOwned (editor, true);
        centreWithSize (getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { setVisible (false); }
};

//==============================================================================
HostWorker::HostWorker()
    : juce::Thread ("PluginAudio", audioThreadStackBytes)
{
    formats.addFormat (new juce::VST3PluginFormat());
}

HostWorker::~HostWorker()
{
    quitting = true;
    {
        // A command being handled finishes first (a hand-over gives up once quitting is set).
        const std::lock_guard<std::mutex> guard (commandLock);
    }

    signalThreadShouldExit();
    if (block != nullptr)
        block->signalRequest(); // wakes the audio thread at once
    if (! waitForThreadToExit (audioStopTimeoutMs))
    {
        // A plugin is stuck inside its processing. Deleting it under the running thread would
        // crash; the process is ending anyway, so it ends here.
        std::_Exit (0);
    }

    editorWindows.clear(); // the windows own the editors, which go before their plugins
    plugins.clear();
}

void HostWorker::handleConnectionLost()
{
    quitting = true;
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
// Connection thread

void HostWorker::handleMessageFromCoordinator (const juce::MemoryBlock& bytes)
{
    const std::lock_guard<std::mutex> guard (commandLock);
    if (quitting)
        return;

    const auto message = pluginmessages::decode (bytes);
    const auto cmd = pluginmessages::commandOf (message);

    if (cmd == "open")
    {
        // The first "open" is answered with this process's number, so that the chain can see
        // this helper out when it ends it.
        if (! opened)
            sendMessageToCoordinator (
                pluginmessages::encode (pluginmessages::make ("hello", { { "pid", currentProcessId() } })));
        opened = true;
        openSharedBlock (message.getProperty ("id", {}).toString());
    }
    else if (cmd == "add")
    {
        runOnMessageThread ([this, path = message.getProperty ("path", {}).toString(),
                             state = message.getProperty ("state", {})] { addPlugin (path, state); });
    }
    else if (cmd == "remove")
    {
        if (const auto index = indexOf (message))
            runOnMessageThread ([this, i = *index] { removePlugin (i); });
    }
    else if (cmd == "editor")
    {
        if (const auto index = indexOf (message))
            runOnMessageThread ([this, i = *index] { showEditor (i); });
    }
    else if (cmd == "state")
    {
        runOnMessageThread ([this] { sendList(); });
    }
}

void HostWorker::openSharedBlock (const juce::String& id)
{
    if (block != nullptr)
        return; // one chain per helper: the first "open" holds

    // Without all three objects nothing is processed; the chain then sees every block late.
    block = SharedAudioBlock::open (id);
    if (block != nullptr)
        startThread (juce::Thread::Priority::highest);
}

bool HostWorker::runOnMessageThread (std::function<void()> work)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync (
        [ref = self, work = std::move (work), done]
        {
            if (ref.get() != nullptr)
                work();
            done->signal();
        });

    while (! done->wait (handOverSliceMs))
        if (quitting)
            return false;
    return true;
}

//==============================================================================
// Message thread

void HostWorker::addPlugin (const juce::String& path, const juce::var& state)
{
    auto* vst3 = formats.getFormat (0);
    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, pluginFileToLoad (path));
    if (types.isEmpty())
    {
        sendProblem ("Could not open that plugin: " + fileNameOf (path));
        return;
    }

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], sampleRate, numFrames, error);
    if (instance == nullptr)
    {
        sendProblem ("Could not start " + types[0]->name + ": " + error);
        return;
    }

    instance->setPlayConfigDetails (2, 2, sampleRate, numFrames);
    instance->prepareToPlay (sampleRate, numFrames);

    // A missing, empty or damaged state leaves the plugin with its own default state.
    juce::MemoryBlock stateBytes;
    if (state.isString() && decodeState (state.toString(), stateBytes))
        instance->setStateInformation (stateBytes.getData(), (int) stateBytes.getSize());

    paths.add (path);
    {
        const std::lock_guard<std::mutex> guard (lock);
        plugins.push_back (std::move (instance));
        editorWindows.emplace_back();
    }
    // The list reads every plugin's state; that happens outside the lock so that the audio
    // thread does not wait for it.
    sendList();
}

void HostWorker::removePlugin (int index)
{
    if (index < 0 || index >= (int) plugins.size())
        return;

    editorWindows.erase (editorWindows.begin() + index);

    std::unique_ptr<juce::AudioPluginInstance> removed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        removed = std::move (plugins[(size_t) index]);
        plugins.erase (plugins.begin() + index);
    }
    removed.reset(); // after the lock: the audio thread no longer sees it
    paths.remove (index);
    sendList();
}

void HostWorker::showEditor (int index)
{
    if (index < 0 || index >= (int) plugins.size())
        return;

    if (auto& window = editorWindows[(size_t) index])
    {
        window->setVisible (true);
        window->toFront (true);
        return;
    }

    // Without a display a window cannot be made (JUCE would crash the helper); the main
    // program always has one, so this only guards runs without a screen.
    if (! canOpenWindows())
        return;

    auto& plugin = *plugins[(size_t) index];
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
    {
        sendProblem (plugin.getName() + " has no settings window.");
        return;
    }
    editorWindows[(size_t) index] = std::make_unique<EditorWindow> (plugin.getName(), editor);
}

void HostWorker::sendList()
{
    juce::Array<juce::var> list;
    for (size_t i = 0; i < plugins.size(); ++i)
    {
        juce::MemoryBlock state;
        plugins[i]->getStateInformation (state);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", plugins[i]->getName());
        entry->setProperty ("path", paths[(int) i]);
        entry->setProperty ("state", state.toBase64Encoding());
        list.add (juce::var (entry));
    }
    sendMessageToCoordinator (pluginmessages::encode (pluginmessages::make ("list", { { "plugins", list } })));
}

void HostWorker::sendProblem (const juce::String& text)
{
    sendMessageToCoordinator (pluginmessages::encode (pluginmessages::make ("problem", { { "text", text } })));
}

//==============================================================================
// "PluginAudio" thread

void HostWorker::run()
{
    // Real-time: everything is allocated before the loop; nothing is logged. The mixer waits for
    // this thread's answer, so it is scheduled like the mixer: a helper at an ordinary priority
    // answers late whenever other programs keep the processors busy.
    const RealtimeScheduling realtime;
    juce::AudioBuffer<float> scratch (2, numFrames);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        if (! block->waitForRequest (requestSliceMs) || threadShouldExit())
            continue;

        {
            const std::lock_guard<std::mutex> guard (lock);
            float* channels[] = { block->left(), block->right() };
            juce::AudioBuffer<float> shared (channels, 2, numFrames); // a view, no copy
            for (auto& plugin : plugins)
                processOne (*plugin, shared, scratch, midi);
        }
        block->signalReply();
    }
}
