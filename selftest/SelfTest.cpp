#include "selftest/SelfTest.h"

#include "base/BoothLog.h"
#include "broadcast/SegmentUploader.h"
#include "broadcast/ServiceClient.h"
#include "engine/Engine.h"

namespace
{
constexpr int tickMs = 1000;
constexpr int goLiveTick = 2;
constexpr int progressEveryTicks = 10;
constexpr int finishingAllowanceTicks = 120;
constexpr int loginTimeoutMs = 20000;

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

    Engine::Options engineOptions;
    engineOptions.serviceOrigin = options.serviceOrigin;
    engine = std::make_unique<Engine> (engineOptions);

    if (options.eq.isNotEmpty())
    {
        const auto error = engine->applyEqCommands (options.eq);
        output (error.isEmpty() ? "eq " + options.eq : "eq FAILED: " + error);
        logLine ("selftest eq: " + options.eq + (error.isEmpty() ? juce::String() : " FAILED: " + error));
    }

    auto& masterPlugins = engine->strip (Engine::toListeners).plugins;
    if (options.plugin.isNotEmpty())
        masterPlugins.add (juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin).getFullPathName());
    masterPlugins.onChange = [this, &masterPlugins]
    {
        auto line = "plugins " + juce::String (masterPlugins.pluginCount.load());
        if (const auto problem = masterPlugins.takeProblem(); problem.isNotEmpty())
            line << " problem: " << problem;
        output (line);
    };

    // The sign-in blocks only the start of this driver, before any tick: nothing else runs yet.
    const auto login =
        ServiceClient (options.serviceOrigin)
            .request ("POST", "/api/booth/login", code, std::nullopt, "application/json", loginTimeoutMs);
    slug = login.json["church"]["slug"].toString();
    output ("login " + juce::String (login.status) + " " + slug);

    engine->setTestInput (juce::File::getCurrentWorkingDirectory().getChildFile (options.soundFile), 1);
    startTimer (tickMs);
}

SelfTest::~SelfTest()
{
    *alive = false;
    stopTimer();
}

void SelfTest::output (const juce::String& text)
{
    if (outputFile != juce::File())
        outputFile.appendText (text + "\r\n", false, false, nullptr);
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
                        juce::JUCEApplicationBase::quit();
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

    if (tick == goLiveTick)
        goLiveInBackground();

    if (tick == seconds / 2 + goLiveTick && options.retitle.has_value())
        retitleInBackground (*options.retitle);

    if (tick > goLiveTick && tick % progressEveryTicks == 0)
        output ("t=" + juce::String (tick - goLiveTick) + " sent=" + juce::String (uploader.sent()) +
                " behind=" + juce::String (uploader.secondsBehind()) +
                " outLevel=" + juce::String (engine->strip (Engine::toListeners).meterLeft(), 3) +
                " session live=" + (engine->isLive() ? "1" : "0") + " problem=" + uploader.problem());

    if (tick == seconds + goLiveTick)
    {
        engine->endBroadcast();
        output ("ending");
    }

    if (tick > seconds + goLiveTick && uploader.isDone())
    {
        output ("finished sent=" + juce::String (uploader.sent()));
        stopTimer();
        juce::JUCEApplicationBase::quit();
        return;
    }

    if (tick > seconds + finishingAllowanceTicks)
    {
        output ("timed out");
        stopTimer();
        juce::JUCEApplicationBase::quit();
    }
}
