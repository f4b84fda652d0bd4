// The plugin chain on Windows: the program started as its own plugin helper, the in-tree test
// plugins built for Windows, the block exchanged through the named mapping and events, and the
// mix going on, dry, when a plugin crashes its helper or stalls.
#include "plugins/PluginChain.h"
#include "plugins/TestMixer.h"
#include "plugins/testplugins/TestPluginSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <tlhelp32.h>
#include <vector>

namespace
{
// Every wait for a helper's first processed block uses this by default.
constexpr int helperStartMs = 30000; // a helper's start under Wine, on a busy machine

// These must match takeProblem's text exactly, since the tests compare whole StringArrays.
const juce::String crashSentence =
    "A plugin crashed. Your broadcast is still going, without the plugin. Press Restart Plugins to bring them back.";
const juce::String stallSentence = "A plugin stopped responding. Your broadcast is still going, without the plugin. "
                                   "Press Restart Plugins to bring them back.";

juce::String pluginPath (const juce::String& bundleName)
{
    // The chain is given the bundle folder under BOOTH_TEST_PLUGINS_DIR, not the module inside it.
    return juce::File (BOOTH_TEST_PLUGINS_DIR).getChildFile (bundleName + ".vst3").getFullPathName();
}

/** The running processes this one started. */
std::vector<DWORD> childProcesses()
{
    std::vector<DWORD> children;
    // If no snapshot can be taken, the list is empty.
    const HANDLE snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof (entry);
    // A process counts only when its parent id is this process and it is still running.
    for (BOOL more = Process32FirstW (snapshot, &entry); more; more = Process32NextW (snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
        {
            // Ended processes can stay listed while a handle to them is open.
            if (const HANDLE process = OpenProcess (SYNCHRONIZE, FALSE, entry.th32ProcessID))
            {
                // A zero-timeout wait that times out means the process is still running; a process
                // that cannot be opened is left out.
                if (WaitForSingleObject (process, 0) == WAIT_TIMEOUT)
                    children.push_back (entry.th32ProcessID);
                CloseHandle (process);
            }
        }
    CloseHandle (snapshot);
    return children;
}

bool isScaled (const float* in, const float* out, float gain)
{
    // Each of the numFrames samples must match gain times its input within 1e-6; for example, with
    // gain 0.5 an input of 0.4 needs an output within 1e-6 of 0.2.
    for (int i = 0; i < TestMixer::numFrames; ++i)
        if (std::abs (out[i] - gain * in[i]) > 1.0e-6f)
            return false;
    return true;
}

struct ProblemLog
{
    explicit ProblemLog (PluginChain& chain)
    {
        // takeProblem is called on every change and only non-empty texts are kept, so the log
        // holds one entry per problem the chain reported.
        chain.onChange = [this, &chain]
        {
            if (const auto problem = chain.takeProblem(); problem.isNotEmpty())
                problems.add (problem);
        };
    }

    juce::StringArray problems;
};

class WindowsPluginChain : public ::testing::Test
{
protected:
    // Set before any chain is made, so each test's helpers are started from the program itself.
    void SetUp() override { PluginChain::setHelperProgram (juce::File (LUMENHALL_EXE)); }

    void TearDown() override
    {
        // After each test, every helper must be gone within 15 s of the chain's end.
        EXPECT_TRUE (waitUntil ([] { return childProcesses().empty(); }, 15000)) << "a helper was left running";
    }

    static bool waitForScaledBlock (const TestMixer& mixer, float gain, int timeoutMs = helperStartMs)
    {
        return waitUntil (
            [&]
            {
                // blocksFrom(blocksDone() - 1) asks for the latest block only, so the wait ends
                // once the newest block is scaled on both channels.
                const auto blocks = mixer.blocksFrom (mixer.blocksDone() - 1);
                return ! blocks.empty() && isScaled (blocks.back().inLeft.data(), blocks.back().outLeft.data(), gain) &&
                       isScaled (blocks.back().inRight.data(), blocks.back().outRight.data(), gain);
            },
            timeoutMs);
    }

    /** After the chain lost its plugin: the mixer keeps its pace, dry, for two seconds. */
    static void expectDryFrom (const TestMixer& mixer, std::int64_t first)
    {
        // Running the message loop lets the chain deliver its changes while the mixer keeps going;
        // more than 100 blocks in those two seconds count as keeping pace.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        const auto blocks = mixer.blocksFrom (first);
        EXPECT_GT (blocks.size(), 100u) << "the mix kept going";
        for (const auto& block : blocks)
            ASSERT_TRUE (block.isDry()) << "block " << block.number;
    }
};

TEST_F (WindowsPluginChain, AGainPluginInItsHelperHalvesTheMix)
{
    PluginChain chain;
    chain.add (pluginPath ("BoothTestGain"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));
    // The count is taken only after a scaled block came back, so the helper is sure to be running.
    EXPECT_EQ (childProcesses().size(), 1u) << "one helper per chain";
    EXPECT_EQ (chain.pluginCount(), 1);
    ASSERT_EQ (chain.toJson().size(), 1);
    EXPECT_EQ (chain.toJson()[0]["path"].toString(), pluginPath ("BoothTestGain")) << "the bundle is what is saved";
}

TEST_F (WindowsPluginChain, AHelperThatCrashesLeavesTheMixRunning)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestCrash"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));

    // The plugin acts on this first-sample level; the chain must then drop it, and dry blocks are
    // checked from one past the blocks done so far.
    mixer.injectFirstSample (testplugins::crashTriggerLevel);
    ASSERT_TRUE (waitUntil ([&] { return chain.pluginCount() == 0; }, 15000));
    expectDryFrom (mixer, mixer.blocksDone() + 1);
    EXPECT_EQ (log.problems, juce::StringArray (crashSentence));
    // The crash removes the plugin from the running chain but not from what toJson saves.
    EXPECT_EQ (chain.toJson().size(), 1) << "the settings keep the plugin";
}

TEST_F (WindowsPluginChain, AStallingPluginIsDroppedAndTheMixRunsOn)
{
    PluginChain chain;
    ProblemLog log (chain);
    chain.add (pluginPath ("BoothTestStall"));
    TestMixer mixer (chain);
    ASSERT_TRUE (waitForScaledBlock (mixer, testplugins::defaultGain));

    mixer.injectFirstSample (testplugins::stallTriggerLevel);
    // triggeredBlock turns non-negative once the trigger block has gone out; from that block on,
    // every block must be dry.
    ASSERT_TRUE (waitUntil ([&] { return mixer.triggeredBlock() >= 0; }, 5000));
    ASSERT_TRUE (waitUntil ([&] { return ! log.problems.isEmpty(); }, 15000));
    EXPECT_EQ (log.problems, juce::StringArray (stallSentence));
    EXPECT_EQ (chain.pluginCount(), 0);
    expectDryFrom (mixer, mixer.triggeredBlock());
}
} // namespace
