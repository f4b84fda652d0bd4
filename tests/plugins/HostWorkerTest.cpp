// The helper process on its own, spoken to message by message as a chain speaks to it.
#include "PluginTestSupport.h"
#include "TestMixer.h"
#include "plugins/PluginMessages.h"
#include "plugins/SharedAudioBlock.h"
#include "testplugins/TestPluginSignals.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>

using namespace plugintest;

namespace
{
/** A bare coordinator: launches the built program as a helper and keeps every message it sends. */
class RawCoordinator : public juce::ChildProcessCoordinator
{
public:
    ~RawCoordinator() override { killWorkerProcess(); }

    bool launch()
    {
        return launchWorkerProcess (juce::File (LUMENHALL_EXE), pluginmessages::helperUniqueId,
                                    pluginmessages::helperTimeoutMs, 0);
    }

    void send (const juce::var& message) { sendMessageToWorker (pluginmessages::encode (message)); }
    void sendBytes (const juce::String& text) { sendMessageToWorker ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }); }

    /** The next message as received, in order; a void value when none came in time. */
    juce::var next (int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard (lock);
        if (! arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! texts.empty(); }))
            return {};
        const auto text = texts.front();
        texts.pop_front();
        return juce::JSON::parse (text);
    }

    /** The raw text of the next message. */
    juce::String nextText (int timeoutMs = 20000)
    {
        const auto message = next (timeoutMs);
        return message.isVoid() ? juce::String() : juce::JSON::toString (message, true);
    }

    void handleMessageFromWorker (const juce::MemoryBlock& message) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            texts.push_back (message.toString());
        }
        arrived.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<juce::String> texts;
};

juce::String uniqueId()
{
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

/** Launches a helper and sends "open", whose first answer names the helper's process. */
void launchAndOpen (RawCoordinator& helper, const juce::String& id)
{
    ASSERT_TRUE (helper.launch());
    helper.send (pluginmessages::make ("open", { { "id", id } }));
    const auto hello = helper.next();
    ASSERT_EQ (pluginmessages::commandOf (hello), "hello");
    EXPECT_EQ (helperProcesses(), std::vector<pid_t>{ (pid_t) (int) hello["pid"] });
}

/** One round trip through the helper: true when it replied within timeoutMs. */
bool roundTrip (SharedAudioBlock& block, int timeoutMs)
{
    block.signalRequest();
    return block.waitForReply (timeoutMs);
}
} // namespace

TEST (HostWorker, WithoutPluginsItAnswersEveryRequestAndLeavesTheBlockAlone)
{
    const auto id = uniqueId();
    auto block = SharedAudioBlock::create (id);
    ASSERT_NE (block, nullptr);
    RawCoordinator helper;
    launchAndOpen (helper, id);

    ASSERT_TRUE (roundTrip (*block, 20000)) << "the helper opened the block and runs its audio thread";
    std::array<float, 480> left{}, right{};
    for (int n = 0; n < 100; ++n)
    {
        TestMixer::fillInput (n, left.data(), right.data());
        std::copy (left.begin(), left.end(), block->left());
        std::copy (right.begin(), right.end(), block->right());
        ASSERT_TRUE (roundTrip (*block, 5000)) << "request " << n;
        ASSERT_TRUE (std::equal (left.begin(), left.end(), block->left()));
        ASSERT_TRUE (std::equal (right.begin(), right.end(), block->right()));
    }

    helper.send (pluginmessages::make ("state"));
    EXPECT_EQ (helper.nextText(), R"({"cmd": "list", "plugins": []})");
}

TEST (HostWorker, ListsAreExactAndRequestsOutsideTheChainGetNoAnswer)
{
    const auto id = uniqueId();
    auto block = SharedAudioBlock::create (id);
    RawCoordinator helper;
    launchAndOpen (helper, id);
    const auto path = pluginPath ("BoothTestGain");
    helper.send (pluginmessages::make ("add", { { "path", path } }));

    const auto list = helper.next();
    ASSERT_EQ (pluginmessages::commandOf (list), "list");
    ASSERT_EQ (list["plugins"].size(), 1);
    const auto& entry = list["plugins"][0];
    const auto& keys = entry.getDynamicObject()->getProperties();
    ASSERT_EQ (keys.size(), 3);
    EXPECT_EQ (keys.getName (0).toString(), "name");
    EXPECT_EQ (keys.getName (1).toString(), "path");
    EXPECT_EQ (keys.getName (2).toString(), "state");
    EXPECT_EQ (entry["name"].toString(), testplugins::gainName);
    EXPECT_EQ (entry["path"].toString(), path);
    juce::MemoryBlock state;
    EXPECT_TRUE (state.fromBase64Encoding (entry["state"].toString()));
    EXPECT_TRUE (entry["state"].toString().startsWith (juce::String ((int) state.getSize()) + "."));

    // None of these gets an answer; the list that answers "state" comes next.
    helper.send (pluginmessages::make ("remove", { { "index", -1 } }));
    helper.send (pluginmessages::make ("remove", { { "index", 1 } }));
    helper.send (pluginmessages::make ("remove", { { "index", "0" } }));
    helper.send (pluginmessages::make ("editor", { { "index", 1 } }));
    helper.send (pluginmessages::make ("editor", { { "index", -1 } }));
    helper.send (pluginmessages::make ("bogus"));
    helper.sendBytes ("not json at all");
    helper.sendBytes ("[1, 2, 3]");
    helper.send (pluginmessages::make ("state"));
    const auto answer = helper.next();
    EXPECT_EQ (juce::JSON::toString (answer, true), juce::JSON::toString (list, true));

    // The saved state loads back into a plugin of its own in the same helper.
    helper.send (pluginmessages::make ("add", { { "path", path }, { "state", entry["state"] } }));
    const auto second = helper.next();
    ASSERT_EQ (second["plugins"].size(), 2);
    EXPECT_EQ (second["plugins"][1]["state"], entry["state"]);

    helper.send (pluginmessages::make ("remove", { { "index", 0 } }));
    EXPECT_EQ (helper.next()["plugins"].size(), 1);
}

TEST (HostWorker, WithoutTheSharedBlockItProcessesNothingButStillAnswers)
{
    RawCoordinator helper;
    launchAndOpen (helper, uniqueId());                                    // nothing was made under that id
    helper.send (pluginmessages::make ("open", { { "id", uniqueId() } })); // the first "open" holds: no answer
    helper.send (pluginmessages::make ("add", { { "path", pluginPath ("BoothTestGain") } }));
    EXPECT_EQ (helper.next()["plugins"].size(), 1);
}

TEST (HostWorker, AMessageNestedTooDeepIsIgnoredLikeAnyOtherNonJson)
{
    RawCoordinator helper;
    launchAndOpen (helper, uniqueId());

    // JUCE's parser would recurse once per bracket, far past the end of the connection thread's
    // stack.
    const auto levels = 1000000;
    helper.sendBytes (R"({"cmd": "add", "path": )" + juce::String::repeatedString ("[", levels) +
                      juce::String::repeatedString ("]", levels) + "}");
    helper.sendBytes ("{\"cmd\": " + juce::String::repeatedString ("[", levels));
    helper.send (pluginmessages::make ("state"));
    EXPECT_EQ (helper.nextText(), R"({"cmd": "list", "plugins": []})") << "the helper is still there and unchanged";
}

TEST (HostWorker, ADamagedStateLoadsThePluginWithItsDefaultState)
{
    RawCoordinator helper;
    launchAndOpen (helper, uniqueId());
    const auto path = pluginPath ("BoothTestGain");
    helper.send (pluginmessages::make ("add", { { "path", path } }));
    const auto first = helper.next();
    ASSERT_EQ (first["plugins"].size(), 1);
    const auto defaultState = first["plugins"][0]["state"].toString();

    const char* damaged[] = {
        "-1.AAAAAA",               // a negative count: JUCE would ask for nearly all of memory
        "-2147483648.A",           // the most negative int
        "4294967300.AAAAAA",       // a count beyond an int
        "99999999999999999999.A",  // beyond any integer
        "999999999.AAAAAA",        // a count far beyond the text that follows it
        "4.AAAAAAAAAAAAAAAAAAAAA", // a text far beyond its count
        "4.AA!AAA",                // a character outside the alphabet
        "4.",                      // nothing after the count
        ".AAAAAA",                 // no count
        "4AAAAAA",                 // no dot
        "0.",                      // no bytes
        "not a state",
    };
    for (const auto* state : damaged)
    {
        SCOPED_TRACE (state);
        helper.send (pluginmessages::make ("add", { { "path", path }, { "state", state } }));
        const auto list = helper.next (10000);
        ASSERT_EQ (pluginmessages::commandOf (list), "list") << "the helper ended";
        const auto& plugins = list["plugins"];
        ASSERT_GE (plugins.size(), 2);
        EXPECT_EQ (plugins[plugins.size() - 1]["state"].toString(), defaultState);
    }

    // A sound state still loads.
    const auto saved = gainPluginState (0.3f);
    helper.send (pluginmessages::make ("add", { { "path", path }, { "state", saved } }));
    const auto list = helper.next();
    ASSERT_EQ (list["plugins"].size(), (int) std::size (damaged) + 2);
    EXPECT_EQ (list["plugins"][list["plugins"].size() - 1]["state"].toString(), saved);
}

TEST (HostWorker, ARemovePositionBeyondTheRangeOfAnIntChangesNothing)
{
    RawCoordinator helper;
    launchAndOpen (helper, uniqueId());
    const auto path = pluginPath ("BoothTestGain");
    helper.send (pluginmessages::make ("add", { { "path", path } }));
    ASSERT_EQ (helper.next()["plugins"].size(), 1);
    helper.send (pluginmessages::make ("add", { { "path", path }, { "state", gainPluginState (0.3f) } }));
    const auto list = helper.next();
    ASSERT_EQ (list["plugins"].size(), 2);

    // Each of these, cut down to an int, would name a position in the chain (or the first one).
    // (The 64-bit extremes are left out: JUCE's JSON reader overflows its integer on the most
    // negative one, which a sanitizer build stops at.)
    const juce::int64 positions[] = { 4294967296LL,
                                      4294967297LL,
                                      -4294967295LL,
                                      2147483648LL,
                                      std::numeric_limits<juce::int64>::max(),
                                      std::numeric_limits<juce::int64>::min() + 1 };
    for (const auto position : positions)
        helper.send (pluginmessages::make ("remove", { { "index", juce::var (position) } }));

    // The helper handles messages in order: the answer to "state" is the first one it sends.
    helper.send (pluginmessages::make ("state"));
    EXPECT_EQ (helper.nextText(), juce::JSON::toString (list, true));
}
