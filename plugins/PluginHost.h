#pragma once

#include <juce_core/juce_core.h>

/** Plugin-host mode. When the command line contains "plugin-host", this process becomes the
    helper of one plugin chain: it creates the process's HostWorker and connects it to the
    program that started it; when that fails it asks the application to quit, without a word.
    Returns true in both cases (the application then does nothing else), false when the
    command line does not ask for it. Message thread, first thing at start-up. */
bool runPluginHostIfAsked (const juce::String& commandLine);

/** Deletes the helper's worker, with its windows and plugins, while JUCE is still fully up.
    Called at application shutdown; does nothing in the other modes. */
void endPluginHost();
