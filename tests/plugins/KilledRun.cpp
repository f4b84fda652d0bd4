// Plays a run of the program that is killed while a strip has a plugin: makes a chain with the
// id given, loads the plugin in its helper, runs a few blocks through it, says "ready" and the
// helper's connection keeps going until the test kills this process.
//
//   killed_run ID HELPER_PROGRAM PLUGIN
#include "plugins/PluginChain.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    PluginChain::setHelperProgram (juce::File (argv[2]));
    PluginChain chain (argv[1]);
    chain.add (argv[3]);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (chain.pluginCount() == 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (chain.pluginCount() == 0)
        return 1;

    float left[480] = {}, right[480] = {};
    for (int n = 0; n < 10; ++n)
        chain.process (left, right);

    std::puts ("ready");
    std::fflush (stdout);
    for (;;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
}
