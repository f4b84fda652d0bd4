#pragma once

#include "app/CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace demo
{
class BoothDriver;
}
class DevTest;
class SelfTest;
class Engine;
class MainWin;

/** The application object: decides the mode from the command line, settles the folders, starts
    the booth log and builds what the mode needs; at shutdown it tears it down in a fixed order. */
class App : public juce::JUCEApplication
{
public:
    App();
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

private:
    /** Ends start-up with a one-line explanation on standard error and a failing exit code. */
    void quitWithError (const juce::String& message);

    void startNormalMode (const BoothOptions& options, bool screenshotAsked);
    /** "--screenshot": writes a PNG of the window's content at scale 1 to the file and quits,
        ending a live broadcast first. */
    void takeScreenshot (const juce::File& file);
    /** "--list-devices": prints the input, then the output device names. */
    void listDevices();

    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainWin> mainWindow;
    std::unique_ptr<demo::BoothDriver> demoDriver; ///< "--demo", "--recs-test", "--report-test"
    std::unique_ptr<SelfTest> selfTest;
    std::unique_ptr<DevTest> devTest;
};
