/*
 * Runs one engine's microphone source for a set number of one-second timer ticks, logging its
 * status line on each tick and quitting after the last. The constructor opens the device and
 * starts the timer; if the device does not open, it sets exit code 1 and quits after 100 ms
 * instead. The stall simulation is set through a static ClockedInput call, so it is switched off
 * both when the run ends and in the destructor.
 */
#include "selftest/DevTest.h"

#include "base/BoothLog.h"
#include "engine/ClockedInput.h"
#include "engine/Engine.h"

namespace
{
constexpr int statusEveryMs = 1000;
constexpr int quitAfterFailureMs = 100;
} // namespace

DevTest::DevTest (const DevTestOptions& options)
    : seconds (options.seconds)
{
    if (options.log.isNotEmpty())
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.log);

    ClockedInput::setStallSimulation (options.stallEveryMs, options.stallForMs);

    engine = std::make_unique<Engine>();
    const auto error = engine->setSource (Engine::microphone, options.device);
    if (error.isNotEmpty())
    {
        output ("open FAILED " + error);
        juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (1);
        juce::Timer::callAfterDelay (quitAfterFailureMs, [] { juce::JUCEApplicationBase::quit(); });
        return;
    }

    output ("open " + engine->sourceStatus (Engine::microphone));
    startTimer (statusEveryMs);
}

DevTest::~DevTest()
{
    stopTimer();
    ClockedInput::setStallSimulation (0, 0);
    engine.reset();
}

void DevTest::output (const juce::String& text)
{
    logLine ("devtest: " + text);
    if (outputFile != juce::File())
        outputFile.appendText (text + "\r\n", false, false, nullptr);
}

void DevTest::timerCallback()
{
    ++tick;
    output (engine->statusLine());
    // With seconds of 0 or less, the first tick already ends the run.
    if (tick >= seconds)
    {
        stopTimer();
        ClockedInput::setStallSimulation (0, 0);
        output ("done");
        juce::JUCEApplicationBase::quit();
    }
}
