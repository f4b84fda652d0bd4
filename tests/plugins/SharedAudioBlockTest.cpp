// The shared block and its two signals, as both sides of the exchange use them.
#include "plugins/SharedAudioBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// A random 64-bit value in hex, so each test names its own objects and cannot meet those of
// another test or run.
juce::String uniqueId()
{
    return juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

/** Where this system keeps named shared memory and named semaphores. */
juce::File systemFileOf (const juce::String& id, const juce::String& suffix)
{
    // substring (1) drops the slash that POSIX object names begin with; on Linux the memory
    // appears in /dev/shm under that name, and each named semaphore appears as sem. plus the name.
    const auto name = SharedAudioBlock::objectName (id, suffix).substring (1);
    return juce::File ("/dev/shm").getChildFile (suffix == "map" ? name : "sem." + name);
}

// If stat fails, the zeroed struct comes back, so a missing file shows as mode 0 and size 0 and
// the checks fail instead of reading garbage.
struct stat statOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return info;
}

double millisecondsOf (const std::function<void()>& work)
{
    // Measured on the steady clock, which changes to the wall clock cannot move.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (SharedAudioBlock, BothSidesShareOneBlockOnlyTheOwnerCanOpen)
{
    const auto id = uniqueId();
    auto chainSide = SharedAudioBlock::create (id);
    ASSERT_NE (chainSide, nullptr);
    auto helperSide = SharedAudioBlock::open (id);
    ASSERT_NE (helperSide, nullptr);

    for (const auto* suffix : { "map", "req", "rep" })
    {
        SCOPED_TRACE (suffix);
        const auto file = systemFileOf (id, suffix);
        // Every object exists, can be read and written by its owner only (0600), and belongs to
        // the user running the test.
        ASSERT_TRUE (file.exists());
        EXPECT_EQ (statOf (file).st_mode & 0777u, 0600u);
        EXPECT_EQ (statOf (file).st_uid, ::getuid());
    }
    // 3840 bytes is 2 × 480 × 4: the two float channels the checks below index up to frame 479,
    // back to back, with nothing else in the mapping.
    EXPECT_EQ (statOf (systemFileOf (id, "map")).st_size, 3840);

    for (int i = 0; i < SharedAudioBlock::numFrames; ++i)
    {
        // A new block starts silent; each frame is then given a value the other side can recognise
        // by its index.
        EXPECT_EQ (chainSide->left()[i], 0.0f);
        chainSide->left()[i] = (float) i;
        chainSide->right()[i] = -(float) i;
    }
    // Right begins exactly numFrames floats after left, and the helper's mapping sees the chain's
    // writes.
    EXPECT_EQ (helperSide->right() - helperSide->left(), SharedAudioBlock::numFrames);
    EXPECT_EQ (helperSide->left()[479], 479.0f);
    EXPECT_EQ (helperSide->right()[17], -17.0f);

    // Dropping the creating side unlinks all three names even though helperSide still has them
    // open, so no later open can find them.
    chainSide.reset();
    for (const auto* suffix : { "map", "req", "rep" })
        EXPECT_FALSE (systemFileOf (id, suffix).exists()) << suffix;
    EXPECT_EQ (SharedAudioBlock::open (id), nullptr);
}

TEST (SharedAudioBlock, SignalsNeverCountAboveOneAndAResetDrainsThem)
{
    const auto id = uniqueId();
    auto chainSide = SharedAudioBlock::create (id);
    auto helperSide = SharedAudioBlock::open (id);
    ASSERT_NE (helperSide, nullptr);

    EXPECT_FALSE (helperSide->waitForRequest (0)) << "signals start cleared";
    EXPECT_FALSE (chainSide->waitForReply (0));

    // Three signals in a row still leave only one wait to succeed: a signal is either set or
    // clear, never a count.
    for (int i = 0; i < 3; ++i)
    {
        chainSide->signalRequest();
        helperSide->signalReply();
    }
    EXPECT_TRUE (helperSide->waitForRequest (0));
    EXPECT_FALSE (helperSide->waitForRequest (0));
    EXPECT_TRUE (chainSide->waitForReply (0));
    EXPECT_FALSE (chainSide->waitForReply (0));

    helperSide->signalReply();
    // resetReply clears a reply that was already signalled, so a wait afterwards finds nothing.
    chainSide->resetReply();
    EXPECT_FALSE (chainSide->waitForReply (0));
}

TEST (SharedAudioBlock, AWaitEndsAtItsTimeoutOrWhenTheOtherSideSignals)
{
    const auto id = uniqueId();
    auto chainSide = SharedAudioBlock::create (id);
    auto helperSide = SharedAudioBlock::open (id);
    ASSERT_NE (helperSide, nullptr);

    bool replied = true;
    const auto waitedMs = millisecondsOf ([&] { replied = chainSide->waitForReply (8); });
    EXPECT_FALSE (replied);
    // The timed-out wait lasts its 8 ms; 7.9 allows for clock rounding, and the 2000 ms bound only
    // catches a wait that ignores its timeout.
    EXPECT_GE (waitedMs, 7.9);
    EXPECT_LT (waitedMs, 2000.0);

    std::thread helper (
        [&]
        {
            if (helperSide->waitForRequest (10000))
                helperSide->signalReply();
        });
    // The request may arrive before the helper thread starts waiting; the signal stays set until
    // it is waited for, so the reply still comes.
    chainSide->signalRequest();
    EXPECT_TRUE (chainSide->waitForReply (10000));
    helper.join();
}

TEST (SharedAudioBlock, StaleObjectsOfTheSameNameAreReplaced)
{
    const auto id = uniqueId();
    const auto memoryName = SharedAudioBlock::objectName (id, "map");
    const auto requestName = SharedAudioBlock::objectName (id, "req");
    const auto replyName = SharedAudioBlock::objectName (id, "rep");
    struct RemoveAtEnd // should the block fail to replace them, they are not left on the system
    {
        // Holds references to the names declared above it; being declared after them, it is
        // destroyed first, while they still exist, and its destructor also runs when an ASSERT
        // returns early.
        const juce::String& memory;
        const juce::String& request;
        const juce::String& reply;
        ~RemoveAtEnd()
        {
            ::shm_unlink (memory.toRawUTF8());
            ::sem_unlink (request.toRawUTF8());
            ::sem_unlink (reply.toRawUTF8());
        }
    } removeAtEnd{ memoryName, requestName, replyName };

    // Left behind by a run that died: readable by everyone, the wrong size, signals set.
    const int fd = ::shm_open (memoryName.toRawUTF8(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE (fd, 0);
    ::fchmod (fd, 0644);
    // The stale memory gets mode 0644 (the fchmod applies it whatever the umask removed), a
    // 100-byte size and non-zero contents, so each property create must reset starts out wrong.
    ASSERT_EQ (::ftruncate (fd, 100), 0);
    ASSERT_EQ (::write (fd, "stale", 5), 5);
    ::close (fd);
    for (const auto& name : { requestName, replyName })
    {
        // Both stale semaphores start at 1, that is, signalled.
        sem_t* signal = ::sem_open (name.toRawUTF8(), O_CREAT, 0644, 1u);
        ASSERT_NE (signal, SEM_FAILED);
        ::sem_close (signal);
    }

    // create must take over the stale names rather than fail or reuse them as they are: owner-only
    // mode, the full size, zeroed sound and cleared signals.
    auto chainSide = SharedAudioBlock::create (id);
    ASSERT_NE (chainSide, nullptr);
    EXPECT_EQ (statOf (systemFileOf (id, "map")).st_mode & 0777u, 0600u);
    EXPECT_EQ (statOf (systemFileOf (id, "map")).st_size, 3840);
    EXPECT_EQ (statOf (systemFileOf (id, "rep")).st_mode & 0777u, 0600u);
    EXPECT_EQ (chainSide->left()[0], 0.0f);
    EXPECT_FALSE (chainSide->waitForReply (0));

    auto helperSide = SharedAudioBlock::open (id);
    ASSERT_NE (helperSide, nullptr);
    EXPECT_FALSE (helperSide->waitForRequest (0));
}

TEST (SharedAudioBlock, IdsThatCouldNameOtherObjectsAreRefused)
{
    // Each id is refused by both create and open, so none of them reaches an object name.
    for (const auto* id : { "", "../etc", "ab/cd", "12 34", "x" })
    {
        EXPECT_EQ (SharedAudioBlock::create (id), nullptr) << id;
        EXPECT_EQ (SharedAudioBlock::open (id), nullptr) << id;
    }
}
