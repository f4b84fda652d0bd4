#include "plugins/PluginChainImpl.h"

#include "base/Platform.h"
#include "plugins/PluginMessages.h"

#include <cstring>

namespace
{
// The mixer's budget per strip: it never waits longer than this for the helper's reply, which
// leaves room in the 10 ms block for everything else.
constexpr int replyTimeoutMs = 8;

// Consecutive polled misses (10 ms blocks) after which a silent helper counts as stopped: 2 s.
constexpr int maxMisses = 200;

constexpr size_t channelBytes = SharedAudioBlock::numFrames * sizeof (float);

// How long an ended helper gets to quit on its own (it stops its audio thread within 2 s)
// before it is ended by force: a plugin hanging the helper must not keep it alive for ever.
constexpr int helperQuitGraceMs = 5000;

// How long ending a helper that has not said "hello" yet waits for it: without its process
// number it could be neither ended by force nor collected once it quits.
constexpr int helloWaitMs = 3000;

const juce::String couldNotStartHelper = "Could not start the plugin helper.";
const juce::String crashSentence = "A plugin crashed. Your broadcast is still going, without the plugin. "
                                   "Press Restart Plugins to bring them back.";
const juce::String stallSentence = "A plugin stopped responding. Your broadcast is still going, without the "
                                   "plugin. Press Restart Plugins to bring them back.";

juce::File& helperProgram()
{
    static juce::File program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return program;
}
} // namespace

void PluginChain::setHelperProgram (const juce::File& program)
{
    helperProgram() = program;
}

PluginChain::Impl::Impl (PluginChain& chain, const juce::String& chainId)
    : id (chainId)
    , owner (chain)
    , block (SharedAudioBlock::create (chainId))
    , plugins (juce::Array<juce::var>())
{
}

PluginChain::Impl::~Impl()
{
    // Work already posted to the message thread finds the chain gone and does nothing.
    masterReference.clear();
    cancelPendingUpdate();
    running = false;
    endHelperOnPurpose();
}

template <typename Work>
void PluginChain::Impl::postToMessageThread (Work&& work)
{
    juce::MessageManager::callAsync (
        [ref = self, work = std::forward<Work> (work)]() mutable
        {
            if (auto* impl = ref.get())
                work (*impl);
        });
}

//==============================================================================
// Mixer thread

void PluginChain::Impl::exchange (float* left, float* right) noexcept
{
    // Real-time: no allocation, no lock, no logging; the only wait is the bounded one below.
    if (! running.load (std::memory_order_acquire) || block == nullptr)
        return;

    if (late.load (std::memory_order_relaxed))
    {
        // The helper still owes the previous reply: do not wait, and do not touch the block.
        if (! block->waitForReply (0))
        {
            owner.late.fetch_add (1, std::memory_order_relaxed);
            if (misses.fetch_add (1, std::memory_order_relaxed) + 1 > maxMisses)
            {
                running.store (false);
                stalledHelper.store (helperNumber.load());
                triggerAsyncUpdate(); // posts a preallocated message: no allocation here
            }
            return;
        }
        late.store (false, std::memory_order_relaxed); // the stale result is dropped
    }

    std::memcpy (block->left(), left, channelBytes);
    std::memcpy (block->right(), right, channelBytes);
    block->signalRequest();

    if (block->waitForReply (replyTimeoutMs))
    {
        misses.store (0, std::memory_order_relaxed);
        std::memcpy (left, block->left(), channelBytes);
        std::memcpy (right, block->right(), channelBytes);
    }
    else
    {
        late.store (true, std::memory_order_relaxed);
        owner.late.fetch_add (1, std::memory_order_relaxed);
    }
}

//==============================================================================
// Message thread

bool PluginChain::Impl::startHelper()
{
    if (started)
        return true;

    // Whatever is left of an earlier helper is ended before the next one gets its number.
    endHelperOnPurpose();
    ++helperNumber;
    helloArrived.reset();

    // JUCE's launch can report success before the helper has connected (on this platform its
    // pipe is made without waiting for the other side); "open" goes through only once the helper
    // listens, so its failure is a failed start as well.
    const auto program = helperProgram();
    if (! program.existsAsFile() ||
        ! launchWorkerProcess (program, pluginmessages::helperUniqueId, pluginmessages::helperTimeoutMs, 0) ||
        ! sendMessageToWorker (pluginmessages::encode (pluginmessages::make ("open", { { "id", id } }))))
    {
        endHelperOnPurpose();
        setProblem (couldNotStartHelper);
        notifyChange();
        return false;
    }

    started = true;
    late = false;
    misses = 0;
    if (block != nullptr)
        block->resetReply(); // a reply an earlier helper left behind is not this one's
    running = true;
    return true;
}

void PluginChain::Impl::endHelperOnPurpose()
{
    // A helper ended just after its start (a second restart, the program closing) may not have
    // said who it is yet; it does within moments of connecting.
    if (started && helperProcessId.load() == 0)
        helloArrived.wait (helloWaitMs);

    endedOnPurpose = helperNumber.load();
    killWorkerProcess(); // JUCE reports this through handleConnectionLost at once
    retireHelperProcess();
    addsUnanswered = 0;
    started = false;
    running = false;
}

void PluginChain::Impl::retireHelperProcess()
{
    // JUCE neither waits for an ended helper nor ends one that ignores its request to quit.
    if (const auto processId = helperProcessId.exchange (0); processId > 0)
        retireChildProcess (processId, helperQuitGraceMs);
}

void PluginChain::Impl::send (const juce::var& message)
{
    if (! startHelper())
        return;
    if (pluginmessages::commandOf (message) == "add")
        ++addsUnanswered;
    sendMessageToWorker (pluginmessages::encode (message));
}

void PluginChain::Impl::requestState()
{
    if (started)
        sendMessageToWorker (pluginmessages::encode (pluginmessages::make ("state")));
}

void PluginChain::Impl::restore (const juce::var& savedPlugins)
{
    const auto* array = savedPlugins.getArray();
    if (array == nullptr)
        return;

    if (! listReceived)
    {
        // Until the helper reports, the settings file keeps what was loaded into it, instead of
        // losing the plugins of a strip whose helper has not answered (or cannot load them now).
        // It replaces what was kept before: a restart restores the kept array itself, and
        // appending would double the plugins with every restart of a helper that never listed.
        const std::lock_guard<std::mutex> guard (lock);
        plugins = savedPlugins.clone();
    }

    for (const auto& element : *array)
        send (pluginmessages::make (
            "add", { { "path", element.getProperty ("path", {}) }, { "state", element.getProperty ("state", {}) } }));
}

void PluginChain::Impl::restart()
{
    const auto saved = toJson();
    endHelperOnPurpose();
    restore (saved);
}

juce::var PluginChain::Impl::toJson() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A deep copy: the caller may keep or change it while new lists arrive.
    return plugins.clone();
}

juce::String PluginChain::Impl::takeProblem()
{
    const std::lock_guard<std::mutex> guard (lock);
    auto text = problem;
    problem.clear();
    return text;
}

std::vector<PluginChain::Entry> PluginChain::Impl::entries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return entryList;
}

void PluginChain::Impl::setProblem (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    problem = text;
}

void PluginChain::Impl::notifyChange()
{
    if (owner.onChange)
        owner.onChange();
}

bool PluginChain::Impl::isCurrentHelper (std::uint32_t helper) const
{
    return helper == helperNumber.load() && helper != endedOnPurpose.load();
}

void PluginChain::Impl::handleAsyncUpdate()
{
    const auto helper = stalledHelper.load();
    if (! isCurrentHelper (helper))
        return;

    // A helper that died stops answering as well. Its lost connection is noticed by a ping once
    // a second, which a busy computer can hold back longer than the two seconds of misses: what
    // the operator hears is what happened, a crash.
    const bool crashed = childProcessHasEnded (helperProcessId.load());
    endHelperOnPurpose();
    owner.count = 0;
    setProblem (crashed ? crashSentence : stallSentence);
    notifyChange();
}

void PluginChain::Impl::handleReport (const juce::var& message)
{
    const auto cmd = pluginmessages::commandOf (message);
    if ((cmd == "problem" || cmd == "list") && addsUnanswered > 0)
        --addsUnanswered; // the helper answers every "add" with one or the other

    if (cmd == "problem")
    {
        setProblem (message.getProperty ("text", {}).toString());
        notifyChange();
    }
    else if (cmd == "list")
    {
        auto list = message.getProperty ("plugins", {});
        if (! list.isArray())
            list = juce::Array<juce::var>(); // a list without plugins is an empty chain

        std::vector<Entry> newEntries;
        for (const auto& element : *list.getArray())
            newEntries.push_back (
                { element.getProperty ("name", {}).toString(), element.getProperty ("path", {}).toString() });
        const auto count = (int) newEntries.size();
        {
            const std::lock_guard<std::mutex> guard (lock);
            entryList = std::move (newEntries);
            plugins = list;
        }
        listReceived = true;
        owner.count = count;
        notifyChange();
    }
}

void PluginChain::Impl::handleLostHelper (std::uint32_t helper)
{
    if (! isCurrentHelper (helper))
        return;

    // Again here, after any start-up that ran while the news travelled.
    started = false;
    running = false;
    retireHelperProcess();
    // A helper lost while loading a plugin crashed on it: the operator hears of that too. The
    // loss can be reported twice (the read that failed, then the ping that went unanswered):
    // the adds died with the helper, so the second report finds nothing to tell.
    if (owner.count > 0 || addsUnanswered > 0)
    {
        setProblem (crashSentence);
        notifyChange();
    }
    addsUnanswered = 0;
    owner.count = 0;
    notifyChange();
}

//==============================================================================
// Connection thread

void PluginChain::Impl::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = pluginmessages::decode (message);
    if (parsed.isVoid())
        return;
    if (pluginmessages::commandOf (parsed) == "hello")
    {
        helperProcessId = static_cast<int> (parsed.getProperty ("pid", 0));
        helloArrived.signal();
        return;
    }
    postToMessageThread (
        [helper = helperNumber.load(), parsed = std::move (parsed)] (Impl& impl)
        {
            if (impl.isCurrentHelper (helper))
                impl.handleReport (parsed);
        });
}

void PluginChain::Impl::handleConnectionLost()
{
    running = false;
    started = false;
    postToMessageThread ([helper = helperNumber.load()] (Impl& impl) { impl.handleLostHelper (helper); });
}
