#pragma once

#include "app/CommandLine.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>

class Engine;

/** The end-to-end self test ("--selftest" CODE FILE SECONDS): on an engine of its own it signs
    in, plays FILE into SOUND BOARD, goes live two seconds after start, optionally renames the
    broadcast halfway, ends it after SECONDS seconds and waits for the upload to finish, writing
    a progress line every ten seconds. Result lines go to the "--log" file (not to the booth
    log). Service calls run on background threads; everything else on the message thread. */
class SelfTest : private juce::Timer
{
public:
    explicit SelfTest (const BoothOptions& options);
    ~SelfTest() override;

private:
    void timerCallback() override;
    void output (const juce::String& text);
    void goLiveInBackground();
    void retitleInBackground (const juce::String& title);

    BoothOptions options;
    juce::File outputFile;
    juce::String code, slug;
    int seconds = 0;
    int tick = 0;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ThreadPool serviceCalls{ 1 }; ///< after the engine: it waits for its calls before the engine goes

    JUCE_DECLARE_NON_COPYABLE (SelfTest)
};
