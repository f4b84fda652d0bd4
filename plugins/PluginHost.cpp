/*
 * Makes this process a plugin helper when its command line carries the helper id, keeping its one
 * HostWorker in a function-local static until endPluginHost destroys it at shutdown.
 */
#include "plugins/PluginHost.h"

#include "plugins/HostWorker.h"
#include "plugins/PluginMessages.h"

namespace
{
/** The one worker of a helper process. */
std::unique_ptr<HostWorker>& processWorker()
{
    static std::unique_ptr<HostWorker> worker;
    return worker;
}
} // namespace

bool runPluginHostIfAsked (const juce::String& commandLine)
{
    if (! commandLine.contains (pluginmessages::helperUniqueId))
        return false;

    auto& worker = processWorker();
    worker = std::make_unique<HostWorker>();
    if (! worker->initialiseFromCommandLine (commandLine, pluginmessages::helperUniqueId,
                                             pluginmessages::helperTimeoutMs))
    {
        worker.reset();
        juce::JUCEApplicationBase::quit();
    }
    // True even when connecting failed, so the caller starts no other mode while the quit is
    // pending.
    return true;
}

void endPluginHost()
{
    processWorker().reset();
}
