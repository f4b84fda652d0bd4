#include "app/App.h"

#include "base/BoothLog.h"
#include "base/BuildInfo.h"
#include "base/Folders.h"
#include "base/Platform.h"
#include "dsp/EqTools.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "plugins/PluginHost.h"
#include "selftest/DevTest.h"
#include "selftest/SelfTest.h"
#include "ui/Booth.h"
#include "ui/MainWin.h"
#include "ui/demo/BoothDriver.h"

App::App() = default;
App::~App() = default;

const juce::String App::getApplicationName()
{
    return "Lumenhall Booth";
}

const juce::String App::getApplicationVersion()
{
    return buildinfo::version;
}

bool App::moreThanOneInstanceAllowed()
{
    // Several booths may run at once, and the plugin helpers are instances of this program too.
    return true;
}

void App::quitWithError (const juce::String& message)
{
    printText (message + "\n", true);
    setApplicationReturnValue (1);
    quit();
}

void App::initialise (const juce::String& commandLine)
{
    // A plugin helper is nothing else: no log, no window.
    if (runPluginHostIfAsked (commandLine))
        return;

    const auto arguments = getCommandLineParameterArray();
    const auto options = parseArguments (arguments);
    // Only the command-line modes print to the prompt they were started from. The window must not
    // be tied to it: a booth attached to that console would quit with it (closed, or Ctrl+C in
    // it), even on the air and without the close question.
    if (options.mode != Mode::normal || options.version || options.help || options.listDevices)
        useParentConsole();

    if (options.version || options.help)
    {
        printText ("Lumenhall Booth " + juce::String (buildinfo::version) + "\n" +
                   (options.help ? "\n" + usageText() : juce::String()));
        quit();
        return;
    }

    if (options.mode == Mode::eqTool)
    {
        setApplicationReturnValue (runEqTool (eqToolOptions (options)));
        quit();
        return;
    }

    if (const auto error = chooseAudioSystem (options.audioSystem); error.isNotEmpty())
    {
        quitWithError (error);
        return;
    }

    if (options.listDevices)
    {
        listDevices();
        quit();
        return;
    }

    quitOnTerminationSignals();

    if (options.dataDir.isNotEmpty())
        useDataFolder (juce::File::getCurrentWorkingDirectory().getChildFile (options.dataDir));

    startLog (buildinfo::version);
    logLine ("Full speed when hidden: " + keepFullSpeedWhenHidden());
    if (const auto problem = audioSystemProblem(); problem.isNotEmpty())
        logLine (problem);

    if (options.mode == Mode::devTest)
    {
        devTest = std::make_unique<DevTest> (devTestOptions (options));
        return;
    }

    if (options.mode == Mode::selfTest)
    {
        selfTest = std::make_unique<SelfTest> (selfTestOptions (options));
        return;
    }

    // "--screenshot" given with no file after it still asks for a picture, which cannot be
    // written: the program says so and fails instead of running on as if it were not there.
    const auto screenshotAsked = arguments.contains ("--screenshot");
    startNormalMode (options, screenshotAsked);
}

void App::startNormalMode (const BoothOptions& options, bool screenshotAsked)
{
    if (options.hasSettings)
        setSettingsFileOverride (juce::File::getCurrentWorkingDirectory().getChildFile (options.settings));

    if (! canOpenWindows())
    {
        logLine ("No display to open the window on.");
        quitWithError ("Lumenhall Booth needs a display to open its window. Start it from the desktop, "
                       "or run it through ./run.sh, which starts a virtual display when there is none.");
        return;
    }

    Engine::Options engineOptions;
    engineOptions.serviceOrigin = options.base;
    engine = std::make_unique<Engine> (engineOptions);
    // The main screen reads the settings file as it is built and writes it from then on.
    auto holder = std::make_unique<BoothHolder> (*engine, settingsFile());
    auto& boothHolder = *holder;
    mainWindow = std::make_unique<MainWin> (std::move (holder));
    mainWindow->isOnAir = [this] { return engine != nullptr && engine->isLive(); };

    const auto playInto = [this] (const juce::String& path, int input, const char* name)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (const auto problem = engine->setTestInput (file, input); problem.isNotEmpty())
            logLine (juce::String (name) + ": cannot play the test input " + file.getFullPathName().quoted() + ": " +
                     problem);
    };
    if (options.testInput.isNotEmpty())
        playInto (options.testInput, Engine::soundBoard, "SOUND BOARD");
    if (options.micInput.isNotEmpty())
        playInto (options.micInput, Engine::microphone, "MICROPHONE");
    juce::Array<juce::File> songFiles;
    for (const auto& path : options.songs)
        if (path.isNotEmpty())
            songFiles.add (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    engine->addSongs (songFiles);
    if (options.eq.isNotEmpty())
        engine->applyEqCommands (options.eq); // a fault in it is ignored in normal mode
    for (int s = 0; s < juce::jmin (options.faderGains.size(), Engine::numStrips); ++s)
        engine->strip (s).setGain (options.faderGains[s]);

    if (options.contentSize)
        mainWindow->setContentSize (options.contentSize->width, options.contentSize->height);

    if (options.hasRecsTest || options.hasReportTest || ! options.demoScenes.isEmpty())
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        demoDriver = std::make_unique<demo::BoothDriver> (boothHolder, *engine);
        if (options.hasRecsTest)
            demoDriver->checkRecordingsLater (here.getChildFile (options.recsTest));
        if (options.hasReportTest)
            demoDriver->checkReportLater (options.reportTest, here.getChildFile (options.result));
        demoDriver->playScenes (options.demoScenes);
    }

    if (screenshotAsked)
    {
        if (options.screenshot.isEmpty())
        {
            logLine ("Screenshot: no file was given after --screenshot, so no picture was taken.");
            quitWithError ("Give a file name after --screenshot, for example --screenshot booth.png.");
            return;
        }
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.screenshot);
        juce::Timer::callAfterDelay (options.shotDelayMs, [this, file] { takeScreenshot (file); });
    }
}

void App::takeScreenshot (const juce::File& file)
{
    auto* content = mainWindow != nullptr ? mainWindow->getContentComponent() : nullptr;
    if (content == nullptr)
        return;
    const auto picture = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);

    file.deleteFile();
    juce::String problem;
    {
        juce::FileOutputStream stream (file, 16384);
        if (stream.failedToOpen())
            problem = stream.getStatus().getErrorMessage();
        else if (! juce::PNGImageFormat().writeImageToStream (picture, stream))
            problem = "the picture could not be encoded";
        else
        {
            stream.flush();
            if (stream.getStatus().failed())
                problem = stream.getStatus().getErrorMessage();
        }
    }
    if (problem.isNotEmpty())
    {
        logLine ("Screenshot: could not write " + file.getFullPathName() + " (" + problem + ").");
        setApplicationReturnValue (1);
        quit();
        return;
    }

    logLine ("Screenshot: saved " + file.getFullPathName() + " (" + juce::String (picture.getWidth()) + " x " +
             juce::String (picture.getHeight()) + ").");
    if (engine != nullptr && engine->isLive())
    {
        // Listeners hear the broadcast end properly before the program goes.
        engine->endBroadcast();
        juce::Timer::callAfterDelay (3000, [] { quit(); });
        return;
    }
    quit();
}

void App::listDevices()
{
    juce::String text = "inputs:\n";
    for (const auto& name : Engine::inputDeviceNames())
        text << name << "\n";
    text << "outputs:\n";
    for (const auto& name : Engine::outputDeviceNames())
        text << name << "\n";
    printText (text);
}

void App::shutdown()
{
    logLine ("closing");
    // A fade still running (a dropped song's drag picture fades for 120 ms) holds a window of
    // its own; left to JUCE's shutdown it would be freed after the display connection is gone.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    demoDriver.reset(); // before the window it drives
    mainWindow.reset(); // the main screen writes the settings as it goes
    engine.reset();
    selfTest.reset();
    devTest.reset();
    endPluginHost();
}

void App::systemRequestedQuit()
{
    quit();
}
