/*
 * Passes every call on to Impl. process() first checks the bypass flag and the plugin count
 * itself, so a bypassed or empty chain never touches the shared block. add(), remove() and
 * openEditor() build a command message and hand it to Impl::send, which starts a helper first if
 * none is running.
 */
#include "plugins/PluginChain.h"

#include "plugins/PluginChainImpl.h"
#include "plugins/PluginMessages.h"

namespace
{
juce::String randomChainId()
{
    // The id is the hex text of a random 64-bit number.
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}
} // namespace

PluginChain::PluginChain (const juce::String& chainId)
    : impl (std::make_unique<Impl> (*this, chainId.isNotEmpty() ? chainId : randomChainId()))
{
}

PluginChain::~PluginChain()
{
    impl.reset();
}

void PluginChain::process (float* left, float* right) noexcept
{
    // Relaxed loads are enough here: a stale value only decides for one block whether it is
    // processed or passed through.
    if (bypass.load (std::memory_order_relaxed) || count.load (std::memory_order_relaxed) == 0)
        return;
    impl->exchange (left, right);
}

void PluginChain::add (const juce::String& path)
{
    impl->send (pluginmessages::make ("add", { { "path", path } }));
}

void PluginChain::remove (int index)
{
    impl->send (pluginmessages::make ("remove", { { "index", index } }));
}

void PluginChain::openEditor (int index)
{
    impl->send (pluginmessages::make ("editor", { { "index", index } }));
}

// This goes straight to Impl rather than through send(), so asking for the state never launches a
// helper.
void PluginChain::requestState()
{
    impl->requestState();
}

juce::var PluginChain::toJson() const
{
    return impl->toJson();
}

void PluginChain::restore (const juce::var& plugins)
{
    impl->restore (plugins);
}

void PluginChain::restart()
{
    impl->restart();
}

juce::String PluginChain::takeProblem()
{
    return impl->takeProblem();
}

std::vector<PluginChain::Entry> PluginChain::entries() const
{
    return impl->entries();
}

juce::String PluginChain::id() const
{
    return impl->id;
}
