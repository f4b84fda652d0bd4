// The plugin block's named objects on Windows: the names both sides derive, the shared memory,
// the two auto-reset events and their lifetime.
#include "plugins/SharedAudioBlock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

namespace
{
// Sixteen or fewer hex digits from a random 64-bit value, so each test gets its own id and no two
// tests share named objects.
juce::String freshId()
{
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

// Both sides build every object name from the id and a suffix with this one function; "1f2e" is
// plain hex, so it is accepted.
TEST (WindowsSharedBlock, NamesLiveInTheSessionsNamespace)
{
    EXPECT_EQ (SharedAudioBlock::objectName ("1f2e", "map"), "Local\\LumenBooth_1f2e_map");
    EXPECT_EQ (SharedAudioBlock::objectName ("1f2e", "req"), "Local\\LumenBooth_1f2e_req");
    EXPECT_EQ (SharedAudioBlock::objectName ("1f2e", "rep"), "Local\\LumenBooth_1f2e_rep");
}

// The refused ids are: empty, one with a path separator, one with a non-hex letter, one with a
// namespace prefix, and one of 65 characters. For each of them, both create and open must return
// nullptr, not an object.
TEST (WindowsSharedBlock, RefusesIdsThatCouldNameAnotherObject)
{
    for (const auto& id : juce::StringArray{ "", "..\\x", "12g4", "Global\\x", juce::String::repeatedString ("a", 65) })
    {
        EXPECT_EQ (SharedAudioBlock::create (id), nullptr) << id;
        EXPECT_EQ (SharedAudioBlock::open (id), nullptr) << id;
    }
}

TEST (WindowsSharedBlock, BothSidesSeeTheSameSamples)
{
    const auto id = freshId();
    auto chain = SharedAudioBlock::create (id);
    ASSERT_NE (chain, nullptr);
    auto helper = SharedAudioBlock::open (id);
    ASSERT_NE (helper, nullptr);
    // Each side maps its own view of the memory, so the addresses differ even though the samples
    // are shared.
    ASSERT_NE (chain->left(), helper->left()) << "two separate views of one memory";

    for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
        EXPECT_EQ (chain->left()[i], 0.0f) << "a fresh block is silence";

    for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
    {
        chain->left()[i] = (float) i;
        chain->right()[i] = -(float) i;
    }
    // Written through one view and read through the other; frame 479 held 479 on the left, and
    // frame 1 held -1 on the right.
    EXPECT_EQ (helper->left()[479], 479.0f);
    EXPECT_EQ (helper->right()[1], -1.0f);
    // The right channel starts exactly numFrames floats after the left in the mapping.
    EXPECT_EQ (helper->right() - helper->left(), SharedAudioBlock::numFrames);
}

TEST (WindowsSharedBlock, SignalsAreAutoResetEvents)
{
    const auto id = freshId();
    auto chain = SharedAudioBlock::create (id);
    auto helper = SharedAudioBlock::open (id);
    ASSERT_NE (helper, nullptr);

    EXPECT_FALSE (helper->waitForRequest (0)) << "nothing signalled yet";
    chain->signalRequest();
    // An event is either set or not, so two signals before a wait give just one wakeup.
    chain->signalRequest(); // a set signal stays set once
    EXPECT_TRUE (helper->waitForRequest (0));
    EXPECT_FALSE (helper->waitForRequest (0)) << "a successful wait consumes the signal";

    helper->signalReply();
    // resetReply clears a reply that is already pending, so a reply to an earlier request cannot
    // satisfy the next wait.
    chain->resetReply();
    EXPECT_FALSE (chain->waitForReply (0)) << "a reset drops the late reply";

    helper->signalReply();
    EXPECT_TRUE (chain->waitForReply (50));
    EXPECT_FALSE (chain->waitForReply (20)) << "a wait with nothing to take times out";
}

TEST (WindowsSharedBlock, AnIdInUseIsNotTakenOver)
{
    const auto id = freshId();
    auto first = SharedAudioBlock::create (id);
    ASSERT_NE (first, nullptr);
    // A second create on an id that is in use fails, and the first block's objects stay open-able.
    EXPECT_EQ (SharedAudioBlock::create (id), nullptr);
    EXPECT_NE (SharedAudioBlock::open (id), nullptr) << "the first is untouched";
}

// Named objects go away when their last handle closes; after the scope ends, neither the block nor
// its request event can be opened, and the id can be created afresh.
TEST (WindowsSharedBlock, NamesVanishWithTheLastHandle)
{
    const auto id = freshId();
    {
        auto chain = SharedAudioBlock::create (id);
        ASSERT_NE (chain, nullptr);
        auto helper = SharedAudioBlock::open (id);
        ASSERT_NE (helper, nullptr);
    }
    EXPECT_EQ (SharedAudioBlock::open (id), nullptr);
    EXPECT_EQ (OpenEventW (SYNCHRONIZE, FALSE, SharedAudioBlock::objectName (id, "req").toWideCharPointer()), nullptr);
    EXPECT_NE (SharedAudioBlock::create (id), nullptr) << "the id is free again";
}

TEST (WindowsSharedBlock, TwoThousandBlocksGoRoundTheHelperThread)
{
    const auto id = freshId();
    auto chain = SharedAudioBlock::create (id);
    auto helper = SharedAudioBlock::open (id);
    ASSERT_NE (helper, nullptr);

    constexpr int blocks = 2000;
    std::atomic<bool> stop{ false };
    std::thread worker (
        [&]
        {
            // The 100 ms wait lets the worker check stop between requests, so join returns soon
            // after stop is set.
            while (! stop)
                if (helper->waitForRequest (100))
                {
                    for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
                    {
                        helper->left()[i] *= 2.0f;
                        helper->right()[i] += 1.0f;
                    }
                    helper->signalReply();
                }
        });

    int wrong = 0, late = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
        {
            chain->left()[i] = (float) b;
            chain->right()[i] = (float) i;
        }
        chain->signalRequest();
        // Generous: the machine is shared; the mixer's own bound is 8 ms.
        if (! chain->waitForReply (5000))
        {
            ++late;
            continue;
        }
        // Worked check for block 5: left[7] was 5 and comes back as 10; right[479] was 479 and
        // comes back as 480. A late block skips this check and counts only as late.
        if (chain->left()[7] != 2.0f * (float) b || chain->right()[479] != 480.0f)
            ++wrong;
    }
    stop = true;
    worker.join();
    EXPECT_EQ (late, 0);
    EXPECT_EQ (wrong, 0);
}
} // namespace
