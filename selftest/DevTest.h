#pragma once

#include <juce_events/juce_events.h>

#include <memory>

class Engine;

/** What the developer test is asked to do. */
struct DevTestOptions
{
    juce::String device;  ///< the input device opened as MICROPHONE
    int seconds = 0;      ///< how long it runs
    int stallEveryMs = 0; ///< every input callback sleeps now and then (0: never)
    int stallForMs = 0;
    juce::String log; ///< output lines also go to the end of this file
};

/** The developer test ("--devtest" DEVICE SECONDS): opens one input device as MICROPHONE on an
    engine of its own, prints the STATUS line every second for SECONDS seconds and quits. With
    "--stall-every" and "--stall-for" every input callback sleeps now and then, to exercise the
    FIFO counters and the stall watchdog. Each output line goes to the booth log after
    "devtest: " and, with "--log" FILE, to the end of FILE. Message thread. */
class DevTest : private juce::Timer
{
public:
    explicit DevTest (const DevTestOptions& options);
    ~DevTest() override;

private:
    void timerCallback() override;
    void output (const juce::String& text);

    juce::File outputFile;
    int seconds = 0;
    int tick = 0;
    std::unique_ptr<Engine> engine;

    JUCE_DECLARE_NON_COPYABLE (DevTest)
};
