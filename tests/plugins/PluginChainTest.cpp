// The plugin chain with real helper processes (the built program in plugin-host mode) and the
// in-tree test plugins, driven by a real mixer thread where timing matters. The same tests run
// on Linux and, with the plugins built for Windows, under Wine.
#include "plugins/PluginChain.h"

#include "PluginTestSupport.h"
#include "TestMixer.h"
#include "plugins/SharedAudioBlock.h"
#include "support/TempFolder.h"
#include "testplugins/TestPluginSignals.h"

#include <gtest/gtest.h>

using namespace plugintest;

namespace
{
const juce::String crashSentence =
    "A plugin crashed. Your broadcast is still going, without the plugin. Press Restart Plugins to bring them back.";
const juce::String stallSentence = "A plugin stopped responding. Your broadcast is still going, without the plugin. "
                                   "Press Restart Plugins to bring them back.";

constexpr int helperStartMs = 20000; // a helper's start and first list, on a busy machine

class PluginChainTest : public ::testing::Test
{
protected:
    void SetUp() override { PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE)); }

    void TearDown() override
    {
        // Every helper of a test ends with its chain, and is collected: none is left behind as
        // a zombie, whether it crashed, stalled, was restarted or ended with its chain.
        EXPECT_TRUE (waitUntil ([] { return helperProcesses().empty(); }, 15000));
        EXPECT_TRUE (waitUntil ([] { return uncollectedHelpers().empty(); }, 10000))
            << "never collected: " << describeProcesses (uncollectedHelpers());
    }

    /** Waits until the mixer has put a block through that came out scaled by gain on both sides. */
    static bool waitForScaledBlock (const TestMixer& mixer, float gain, int timeoutMs = helperStartMs)
    {
        return waitUntil (
            [&]
            {
                const auto blocks = mixer.blocksFrom (mixer.blocksDone() - 1);
                return ! blocks.empty() && isScaled (blocks.back().inLeft.data(), blocks.back().outLeft.data(), gain) &&
                       isScaled (blocks.back().inRight.data(), blocks.back().outRight.data(), gain);
            },
            timeoutMs);
    }

    /** Runs blocks on this thread until one comes back processed (a block can be late while a
        helper starts up) and returns it; a block with an empty output when none did. */
    static TestMixer::Block processUntilChanged (PluginChain& chain)
    {
        for (int n = 0; n < 100; ++n)
        {
            TestMixer::Block block;
            TestMixer::fillInput (n, block.inLeft.data(), block.inRight.data());
            block.outLeft = block.inLeft;
            block.outRight = block.inRight;
            chain.process (block.outLeft.data(), block.outRight.data());
            if (! block.isDry())
                return block;
            runMessageLoop (10);
        }
        return {};
    }
};
} // namespace

TEST_F (PluginChainTest, WithoutPluginsNoHelperStartsAndTheBlockIsNeverTouched)
{
    PluginChain chain;
    const auto shared = SharedAudioBlock::open (chain.id());
    ASSERT_NE (shared, nullptr) << "the chain makes its block when it is created";

    std::array<float, 480> left{}, right{};
    for (int n = 0; n < 50; ++n)
    {
        TestMixer::fillInput (n, left.data(), right.data());
        const auto inLeft = left, inRight = right;
        chain.process (left.data(), right.data());
        ASSERT_EQ (left, inLeft);
        ASSERT_EQ (right, inRight);
    }
    chain.requestState();
    runMessageLoop (500);

    EXPECT_TRUE (helperProcesses().empty());
    EXPECT_FALSE (shared->waitForRequest (0)) << "no block was handed over";
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (shared->left()[i], 0.0f);
    EXPECT_EQ (chain.lateBlocks(), 0u);
    EXPECT_EQ (chain.pluginCount(), 0);
    EXPECT_TRUE (chain.toJson().isArray());
    EXPECT_EQ (chain.toJson().size(), 0);
}

TEST_F (PluginChainTest, TheFirstCommandStartsTheHelperAndLaterOnesUseIt)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    const auto helpers = helperProcesses();
    ASSERT_EQ (helpers.size(), 1u) << "the helper is started before add returns";

    chain.add (pluginPath ("BoothTestGain"));
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 2; }, helperStartMs));
    EXPECT_EQ (helperProcesses(), helpers);
    EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");

    // Audio goes through both plugins: the helper opened the block the chain named.
    const auto block = processUntilChanged (chain);
    EXPECT_TRUE (isScaled (block.inLeft.data(), block.outLeft.data(), 0.25f));
    EXPECT_TRUE (isScaled (block.inRight.data(), block.outRight.data(), 0.25f));

    const auto entries = chain.entries();
    ASSERT_EQ (entries.size(), 2u);
    for (const auto& entry : entries)
    {
        EXPECT_EQ (entry.name, testplugins::gainName);
        EXPECT_EQ (entry.path, pluginPath ("BoothTestGain"));
    }

    const auto saved = chain.toJson();
    ASSERT_EQ (saved.size(), 2);
    auto* element = saved[0].getDynamicObject();
    ASSERT_NE (element, nullptr);
    const auto& properties = element->getProperties();
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "name");
    EXPECT_EQ (properties.getName (1).toString(), "path");
    EXPECT_EQ (properties.getName (2).toString(), "state");
    juce::MemoryBlock state;
    EXPECT_TRUE (state.fromBase64Encoding (properties.getValueAt (2).toString()));
    EXPECT_GT (state.getSize(), 0u);
}

TEST_F (PluginChainTest, GainPluginChangesTheLevelAndBypassLeavesTheBlockUntouched)
{
    PluginChain chain;
    chain.add (pluginPath ("BoothTestGain"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));

    chain.setBypassAll (true);
    const auto lateBefore = chain.lateBlocks();
    const auto firstBypassed = mixer.blocksDone() + 1;
    ASSERT_TRUE (waitUntil ([&] { return mixer.blocksDone() > firstBypassed + 30; }, 10000));
    for (const auto& block : mixer.blocksFrom (firstBypassed))
        ASSERT_TRUE (block.isDry()) << "block " << block.number;
    EXPECT_EQ (chain.lateBlocks(), lateBefore) << "a bypassed chain does not exchange at all";

    chain.setBypassAll (false);
    EXPECT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain, 5000));
}

TEST_F (PluginChainTest, SavedStateSurvivesIntoANewHelper)
{
    constexpr float savedGain = 0.3f;
    const auto state = gainPluginState (savedGain);
    ASSERT_TRUE (state.isNotEmpty());

    juce::var restored;
    restored.append (savedPlugin (testplugins::gainName, pluginPath ("BoothTestGain"), state));

    juce::var written;
    {
        PluginChain chain;
        chain.restore (restored);
        // The helper has not reported yet: the settings still get what was loaded.
        EXPECT_TRUE (juce::JSON::toString (chain.toJson()) == juce::JSON::toString (restored));

        TestMixer mixer (chain);
        ASSERT_TRUE (waitForScaledBlock (mixer, savedGain));
        chain.requestState();
        ASSERT_TRUE (waitUntil ([&] { return chain.entries().size() == 1; }, 5000));
        written = juce::JSON::parse (juce::JSON::toString (chain.toJson())); // as through the file
    }

    ASSERT_EQ (written.size(), 1);
    PluginChain next;
    next.restore (written);
    TestMixer mixer (next);
    EXPECT_TRUE (waitForScaledBlock (mixer, savedGain));
}

TEST_F (PluginChainTest, PluginsThatCannotBeLoadedAreNamedAndStillSaved)
{
    TempFolder folder;
    (folder / "Empty Folder").createDirectory();
    (folder / "Fake.vst3").createDirectory();
    (folder / "notes.txt").replaceWithText ("not a plugin");

    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, helperStartMs));

    for (const auto* name : { "Empty Folder", "Fake.vst3", "notes.txt", "missing.vst3" })
    {
        SCOPED_TRACE (name);
        log.problems.clear();
        chain.add ((folder / name).getFullPathName());
        ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, 10000));
        EXPECT_EQ (log.problems[0], juce::String ("Could not open that plugin: ") + name);
        EXPECT_EQ (chain.pluginCount(), 1);
        EXPECT_EQ (chain.entries().size(), 1u);
    }

    // A strip whose only plugin cannot be loaded any more keeps it in its settings.
    juce::var saved;
    saved.append (savedPlugin ("Gone", (folder / "gone.vst3").getFullPathName(), ""));
    PluginChain other;
    ProblemLog otherLog (other);
    other.restore (saved);
    ASSERT_TRUE (waitUntil ([&] { return ! otherLog.problems.isEmpty(); }, helperStartMs));
    EXPECT_EQ (otherLog.problems[0], "Could not open that plugin: gone.vst3");
    EXPECT_EQ (juce::JSON::toString (other.toJson()), juce::JSON::toString (saved));
}

TEST_F (PluginChainTest, RemoveOutsideTheChainChangesNothing)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, helperStartMs));

    log.changes = 0;
    chain.remove (-1);
    chain.remove (1);
    chain.requestState(); // answered after the removes, which the helper handles in order
    ASSERT_TRUE (waitUntil ([&] { return log.changes > 0; }, 10000));
    runMessageLoop (300);
    EXPECT_EQ (log.changes, 1) << "only the state request was answered";
    EXPECT_EQ (chain.pluginCount(), 1);

    chain.remove (0);
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 0; }, 10000));
    EXPECT_TRUE (chain.entries().empty());
    EXPECT_EQ (chain.toJson().size(), 0);
    EXPECT_TRUE (log.problems.isEmpty());
}

TEST_F (PluginChainTest, PluginsWithOtherLayoutsGetTheirChannelsMapped)
{
    struct Case
    {
        const char* bundle;
        float leftFromLeft, rightFromLeft, rightFromRight;
    };
    // Mono in, stereo out: left only goes in, its two outputs replace both sides.
    // One output: it goes to both sides. A stereo plugin keeps the sides apart.
    const Case cases[] = { { "BoothTestMonoToStereo", 0.5f, -0.5f, 0.0f },
                           { "BoothTestSingleOutput", 0.25f, 0.25f, 0.0f },
                           { "BoothTestGain", 0.5f, 0.0f, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        PluginChain chain;
        chain.add (pluginPath (c.bundle));
        ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, helperStartMs));

        const auto block = processUntilChanged (chain);
        std::array<float, 480> expectedRight{};
        for (size_t i = 0; i < expectedRight.size(); ++i)
            expectedRight[i] = c.rightFromLeft * block.inLeft[i] + c.rightFromRight * block.inRight[i];
        EXPECT_TRUE (isScaled (block.inLeft.data(), block.outLeft.data(), c.leftFromLeft));
        EXPECT_TRUE (isScaled (expectedRight.data(), block.outRight.data(), 1.0f));
    }
}

TEST_F (PluginChainTest, AHelperKilledFromOutsideIsACrashReportedOnce)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
    const auto helpers = helperProcesses();
    ASSERT_EQ (helpers.size(), 1u);

    killProcess (helpers[0]);
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 0; }, 15000));
    const auto afterCrash = mixer.blocksDone() + 1;

    // The mixer goes on, dry, and the operator hears of it once (however busy the computer is,
    // the blocks of two seconds come).
    ASSERT_TRUE (waitUntil ([&] { return mixer.blocksDone() > afterCrash + 200; }, 30000));
    runMessageLoop (200);
    const auto blocks = mixer.blocksFrom (afterCrash);
    EXPECT_GT (blocks.size(), 200u);
    for (const auto& block : blocks)
        ASSERT_TRUE (block.isDry()) << "block " << block.number;
    EXPECT_EQ (log.problems, juce::StringArray (crashSentence));

    // The next settings write still holds the plugin.
    const auto saved = chain.toJson();
    ASSERT_EQ (saved.size(), 1);
    EXPECT_EQ (saved[0]["path"].toString(), pluginPath ("BoothTestGain"));
}

TEST_F (PluginChainTest, AHelperThatDiedIsACrashEvenWhenItsLostConnectionIsNoticedLate)
{
    // A busy computer can hold back the once-a-second ping that notices a dead helper for longer
    // than the two seconds after which a silent helper counts as stopped. Here the ping never
    // notices: the test holds the connection's pipes open, so writing to the dead helper goes on
    // working and no end of the pipe shows.
    if (const auto why = whyAConnectionCannotBeHeldOpen(); why.isNotEmpty())
        GTEST_SKIP() << why;
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
    const auto helpers = helperProcesses();
    ASSERT_EQ (helpers.size(), 1u);

    juce::String problem;
    const auto held = holdConnectionOpen (helpers[0], problem);
    ASSERT_NE (held, nullptr) << problem;

    killProcess (helpers[0]);
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 0; }, 15000));
    runMessageLoop (500);
    EXPECT_EQ (log.problems, juce::StringArray (crashSentence)) << "it crashed; it did not merely stop responding";
}

TEST_F (PluginChainTest, AHelperEndedJustAfterItsStartIsCollected)
{
    // Ended before it could say who it is (restart pressed twice, the program closing at once):
    // the helper still quits and is collected (the checks after every test).
    for (int i = 0; i < 3; ++i)
    {
        PluginChain chain;
        chain.add (pluginPath ("BoothTestGain"));
        chain.restart();
    }
}

TEST_F (PluginChainTest, APluginThatCrashesWhileBeingLoadedIsACrashToo)
{
    // The crash plugin crashes as it loads this saved gain: a plugin that takes its helper down
    // while it is opened, before the helper could list anything.
    const auto state = gainPluginState (testplugins::crashOnLoadGain, "BoothTestCrash");
    ASSERT_TRUE (state.isNotEmpty());
    juce::var restored;
    restored.append (savedPlugin (testplugins::crashName, pluginPath ("BoothTestCrash"), state));

    PluginChain chain;
    ProblemLog log (chain);
    chain.restore (restored);
    ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, helperStartMs));
    runMessageLoop (1000);
    EXPECT_EQ (log.problems, juce::StringArray (crashSentence));
    EXPECT_EQ (chain.pluginCount(), 0);
    EXPECT_EQ (chain.toJson().size(), 1) << "the settings keep the plugin";
}

TEST_F (PluginChainTest, AStallingPluginIsDeclaredStoppedAboutTwoSecondsAfterTheFirstMiss)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestStall"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));

    mixer.injectFirstSample (testplugins::stallTriggerLevel);
    ASSERT_TRUE (waitUntil ([&] { return mixer.triggeredBlock() >= 0; }, 5000));
    ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, 10000));
    const double declaredMs = mixer.millisecondsSinceStart();
    const auto trigger = mixer.blocksFrom (mixer.triggeredBlock()).front();

    EXPECT_EQ (log.problems, juce::StringArray (stallSentence));
    EXPECT_EQ (chain.pluginCount(), 0);
    // 1 block timed out, then 201 polled misses, one per 10 ms block: the 201st is due 2010 ms
    // after the first miss on the mixer's schedule. A mixer thread that runs late cannot make it
    // earlier; a loaded machine can make it later.
    EXPECT_EQ (chain.lateBlocks() - trigger.lateBefore, 202u);
    const double elapsedMs = declaredMs - trigger.dueMs;
    EXPECT_GE (elapsedMs, 2005.0);
    EXPECT_LT (elapsedMs, 3500.0);

    runMessageLoop (300);
    for (const auto& block : mixer.blocksFrom (trigger.number))
        ASSERT_TRUE (block.isDry()) << "block " << block.number;
    EXPECT_EQ (chain.toJson().size(), 1);
}

TEST_F (PluginChainTest, RestartAfterACrashReloadsThePluginsWithTheirStates)
{
    constexpr float savedGain = 0.3f;
    const float chainGain = testplugins::defaultGain * savedGain; // the crash plugin's own gain, then the saved one
    juce::var restored;
    restored.append (savedPlugin (testplugins::crashName, pluginPath ("BoothTestCrash"), ""));
    restored.append (savedPlugin (testplugins::gainName, pluginPath ("BoothTestGain"), gainPluginState (savedGain)));

    PluginChain chain;
    ProblemLog log (chain);
    chain.restore (restored);
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, chainGain));
    const auto firstHelper = helperProcesses();

    mixer.injectFirstSample (testplugins::crashTriggerLevel);
    ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, 15000));
    EXPECT_EQ (log.problems, juce::StringArray (crashSentence));
    EXPECT_EQ (chain.pluginCount(), 0);

    log.problems.clear();
    chain.restart();
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 2; }, helperStartMs));
    EXPECT_TRUE (waitForScaledBlock (mixer, chainGain));
    EXPECT_NE (helperProcesses(), firstHelper);
    const auto entries = chain.entries();
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].name, testplugins::crashName);
    EXPECT_EQ (entries[1].name, testplugins::gainName);

    runMessageLoop (1500);
    EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");
}

TEST_F (PluginChainTest, RestartOfAHealthyChainIsNoCrash)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestGain"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
    const auto firstHelper = helperProcesses();

    chain.restart();
    ASSERT_TRUE (
        waitUntil ([&] { return chain.pluginCount() == 1 && helperProcesses() != firstHelper; }, helperStartMs));
    EXPECT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
    runMessageLoop (1500);
    EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");
    EXPECT_EQ (chain.pluginCount(), 1);
}

TEST_F (PluginChainTest, AKilledRunLeavesNoHelperAndItsStaleObjectsDoNotStopANewChain)
{
    // A run killed while a strip had a plugin leaves its three named objects behind, and a
    // helper that loses its program.
    if (const auto why = whyAKilledRunLeavesNoObjects(); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto id = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto killedRun = killARunWithAPlugin (KILLED_RUN, id, pluginPath ("BoothTestGain"));
    ASSERT_TRUE (killedRun.problem.isEmpty()) << killedRun.problem;
    const auto& orphans = killedRun.orphans;
    ASSERT_EQ (orphans.size(), 1u);

    EXPECT_TRUE (waitUntil ([&] { return ! isRunning (orphans[0]); }, 15000)) << "the helper ends with its program";
    ASSERT_NE (SharedAudioBlock::open (id), nullptr) << "the killed run left its objects";

    {
        PluginChain chain (id);
        ProblemLog log (chain);
        chain.add (pluginPath ("BoothTestGain"));
        TestMixer mixer (chain);
        EXPECT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
        EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");
    }
    EXPECT_EQ (SharedAudioBlock::open (id), nullptr) << "the chain removes its objects when it goes";
}

TEST_F (PluginChainTest, AHelperThatCannotStartIsReportedAndTheCommandDropped)
{
    TempFolder folder;
    PluginChain::setHelperProgram (folder / "no-such-program");
    PluginChain chain;
    ProblemLog log (chain);

    chain.add (pluginPath ("BoothTestGain")); // waits for the helper's connection in vain
    runMessageLoop (200);
    EXPECT_EQ (log.problems, juce::StringArray ("Could not start the plugin helper."));
    EXPECT_EQ (chain.pluginCount(), 0);

    // Nothing is retried on its own; the next command tries again.
    PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE));
    chain.requestState();
    runMessageLoop (200);
    EXPECT_TRUE (helperProcesses().empty());
    chain.add (pluginPath ("BoothTestGain"));
    EXPECT_TRUE (waitUntil ([&] { return chain.pluginCount() == 1; }, helperStartMs));
}

TEST_F (PluginChainTest, RestartsOfAChainThatNeverListedReloadExactlyTheSavedPlugins)
{
    // A copy of the gain plugin that can be taken away and brought back.
    TempFolder folder;
    const auto plugin = folder / "BoothTestGain.vst3";
    const auto away = folder / "away";
    ASSERT_TRUE (juce::File (pluginPath ("BoothTestGain")).copyDirectoryTo (away));
    juce::var saved;
    saved.append (savedPlugin (testplugins::gainName, plugin.getFullPathName(), ""));
    const auto savedText = juce::JSON::toString (saved);

    PluginChain chain;
    ProblemLog log (chain);
    chain.restore (saved);
    for (int restarts = 0; restarts <= 2; ++restarts)
    {
        SCOPED_TRACE (restarts);
        if (restarts > 0)
            chain.restart();
        ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, helperStartMs));
        runMessageLoop (1000); // time for any further loads to be answered
        EXPECT_EQ (log.problems, juce::StringArray ("Could not open that plugin: BoothTestGain.vst3"))
            << "one load, one problem";
        EXPECT_EQ (juce::JSON::toString (chain.toJson()), savedText);
        log.problems.clear();
    }

    // With the file back, the plugin runs once: the gain is applied once, not over and over.
    ASSERT_TRUE (away.moveFileTo (plugin));
    chain.restart();
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() > 0; }, helperStartMs));
    chain.requestState();
    runMessageLoop (1000);
    EXPECT_EQ (chain.pluginCount(), 1);
    EXPECT_EQ (chain.toJson().size(), 1);
    const auto block = processUntilChanged (chain);
    EXPECT_TRUE (isScaled (block.inLeft.data(), block.outLeft.data(), testplugins::defaultGain));
    EXPECT_TRUE (log.problems.isEmpty()) << log.problems.joinIntoString ("\n");
}
