#include "selftest/SelfTest.h"

#include "base/BoothLog.h"
#include "base/Platform.h"
#include "broadcast/SegmentUploader.h"
#include "broadcast/ServiceApi.h"
#include "engine/Engine.h"
#include "engine/LoudnessMeter.h"

namespace
{
constexpr int tickMs = 1000;
constexpr int goLiveTick = 2;
constexpr int progressEveryTicks = 10;
constexpr int finishingAllowanceTicks = 120;
// A plugin helper starts within seconds; on a very busy computer the broadcast starts without
// the plugin after this long, and the plugin joins when it is ready.
constexpr int pluginWaitTicks = 30;
constexpr int serviceCallWaitMs = ServiceClient::jsonTimeoutMs + 5000;

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

SelfTest::SelfTest (const SelfTestOptions& o)
    : options (o)
{
    code = options.code;
    seconds = options.seconds;
    if (options.log.isNotEmpty())
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.log);

    // Until the upload has finished, an end (a signal, a failure) is a failed self test.
    setExitCode (1);

    // With no time on the air it would end before it is live, and then take the two minutes
    // allowed for the upload with the broadcast still open at the service.
    if (seconds < 1)
    {
        const juce::String problem = "The self test needs SECONDS of 1 or more, the time to stay on the air. "
                                     "Use: --selftest CODE FILE SECONDS";
        output (problem);
        printText (problem + "\n", true);
        setExitCode (2);
        juce::JUCEApplicationBase::quit();
        return;
    }

    // A sound file that is not there would make a broadcast of silence that passes.
    if (const auto sound = juce::File::getCurrentWorkingDirectory().getChildFile (options.soundFile);
        options.soundFile.isEmpty() || ! sound.existsAsFile())
    {
        const auto problem = "The self test cannot find the sound file " + sound.getFullPathName().quoted() +
                             ". Use: --selftest CODE FILE SECONDS";
        output (problem);
        printText (problem + "\n", true);
        setExitCode (2);
        juce::JUCEApplicationBase::quit();
        return;
    }

    Engine::Options engineOptions;
    engineOptions.serviceOrigin = options.serviceOrigin;
    engine = std::make_unique<Engine> (engineOptions);

    // It is read as a song is; one it cannot play would make a broadcast of silence.
    const auto sound = juce::File::getCurrentWorkingDirectory().getChildFile (options.soundFile);
    if (const auto unplayable = engine->setTestInput (sound, 1); unplayable.isNotEmpty())
    {
        const auto text = "The self test cannot play the sound file " + sound.getFullPathName().quoted() + ": " +
                          unplayable + " Use: --selftest CODE FILE SECONDS";
        output (text);
        printText (text + "\n", true);
        setExitCode (2);
        juce::JUCEApplicationBase::quit();
        return;
    }

    if (options.eq.isNotEmpty())
    {
        const auto error = engine->applyEqCommands (options.eq);
        output (error.isEmpty() ? "eq " + options.eq : "eq FAILED: " + error);
        logLine ("selftest eq: " + options.eq + (error.isEmpty() ? juce::String() : " FAILED: " + error));
    }

    if (options.plugin.isNotEmpty())
        engine->addPlugin (Engine::toListeners,
                           juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin).getFullPathName());
    pluginWatch = engine->watchPlugins (Engine::toListeners,
                                        [this]
                                        {
                                            const auto count = engine->stripState (Engine::toListeners).pluginCount;
                                            auto line = "plugins " + juce::String (count);
                                            pluginsAnswered = pluginsAnswered || count > 0;
                                            if (const auto problem = engine->takePluginProblem (Engine::toListeners);
                                                problem.isNotEmpty())
                                            {
                                                line << " problem: " << problem;
                                                pluginsAnswered = true;
                                            }
                                            output (line);
                                        });

    signInInBackground();
}

SelfTest::~SelfTest()
{
    *alive = false;
    stopTimer();
    // A service call cannot be interrupted, and the pool would end a thread that is still in one
    // by force after five seconds, which aborts the program. Each call ends within its own
    // time-out, so that long is waited for here.
    serviceCalls.removeAllJobs (true, serviceCallWaitMs);
}

void SelfTest::output (const juce::String& text)
{
    if (outputFile != juce::File())
        outputFile.appendText (text + "\r\n", false, false, nullptr);
}

void SelfTest::setExitCode (int exitCode)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (exitCode);
}

void SelfTest::finish (int exitCode)
{
    stopTimer();
    setExitCode (exitCode);
    juce::JUCEApplicationBase::quit();
}

void SelfTest::signInInBackground()
{
    // A reply that trickles in must not hold the message thread (signals, plugin reports):
    // the sign-in runs on the service thread, and the test goes on when it has returned.
    serviceCalls.addJob (
        [this, guard = alive, service = ServiceApi (ServiceClient (options.serviceOrigin), { code, {}, {} })]
        {
            const auto login = service.signIn();
            const auto status = login.status;
            const auto churchSlug = login.slug;
            juce::MessageManager::callAsync (
                [this, guard, status, churchSlug]
                {
                    if (! *guard)
                        return;
                    slug = churchSlug;
                    output ("login " + juce::String (status) + " " + slug);
                    // Without a church there is nothing to go live as: the test stops here.
                    if (status != 200 || slug.isEmpty())
                    {
                        output ("login failed: " + juce::String (status == 0 ? "could not reach the service."
                                                                 : status == 200
                                                                     ? "the service named no church."
                                                                     : "the service did not accept the booth code."));
                        finish (1);
                        return;
                    }
                    startTimer (tickMs);
                });
        });
}

void SelfTest::goLiveInBackground()
{
    serviceCalls.addJob (
        [this, guard = alive, c = code, s = slug, title = options.title]
        {
            const auto error = engine->goLive (c, s, title);
            juce::MessageManager::callAsync (
                [this, guard, error]
                {
                    if (! *guard)
                        return;
                    if (error.isNotEmpty())
                    {
                        output ("goLive failed: " + error);
                        finish (1);
                        return;
                    }
                    output ("live title=" + quoted (engine->uploader().airName()));
                });
        });
}

void SelfTest::retitleInBackground (const juce::String& title)
{
    serviceCalls.addJob (
        [this, guard = alive, title]
        {
            const auto error = engine->retitle (title);
            juce::MessageManager::callAsync (
                [this, guard, error]
                {
                    if (*guard)
                        output (error.isEmpty() ? "retitle ok title=" + quoted (engine->uploader().airName())
                                                : "retitle failed: " + error);
                });
        });
}

void SelfTest::timerCallback()
{
    ++tick;
    auto& uploader = engine->uploader();

    // The broadcast starts once the plugin asked for processes the mix, so that what listeners
    // get is the plugin's sound from the first second.
    if (liveTick < 0)
    {
        const bool pluginsReady = options.plugin.isEmpty() || pluginsAnswered || tick >= goLiveTick + pluginWaitTicks;
        if (tick < goLiveTick || ! pluginsReady)
            return;
        liveTick = tick;
        goLiveInBackground();
    }

    if (tick == seconds / 2 + liveTick && options.retitle.has_value())
        retitleInBackground (*options.retitle);

    if (tick > liveTick && (tick - liveTick + goLiveTick) % progressEveryTicks == 0)
        output ("t=" + juce::String (tick - liveTick) + " sent=" + juce::String (uploader.sent()) +
                " behind=" + juce::String (uploader.secondsBehind()) +
                " outLevel=" + juce::String (engine->strip (Engine::toListeners).meterLeft(), 3) +
                " session live=" + (engine->isLive() ? "1" : "0") + " problem=" + uploader.problem());

    if (tick == seconds + liveTick)
    {
        // What the booth measured of the broadcast, before the end makes it the last one.
        carriedSound = engine->loudness().broadcastReading().integratedLufs > LoudnessMeter::silentLufs;
        engine->endBroadcast();
        output ("ending");
    }

    if (tick > seconds + liveTick && uploader.isDone())
    {
        output ("finished sent=" + juce::String (uploader.sent()));
        // A broadcast that reached listeners only in part, or carried silence, has not passed.
        bool passed = true;
        if (const auto missed = uploader.notTaken(); missed > 0)
        {
            output ("not taken: " + juce::String (missed) + " segments, " + juce::String (uploader.secondsNotTaken()) +
                    " s that listeners missed");
            passed = false;
        }
        if (! carriedSound)
        {
            output ("no sound: the broadcast carried silence");
            passed = false;
        }
        finish (passed ? 0 : 1);
        return;
    }

    if (tick > seconds + liveTick + finishingAllowanceTicks - goLiveTick)
    {
        output ("timed out");
        finish (1);
    }
}
