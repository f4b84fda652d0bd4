// The mixer's promise, checked: once running, a block allocates and frees nothing, with every
// strip at work. This binary replaces the C allocator and operator new with counting ones; only
// what the test's own thread does while it makes a block is counted, so the song read-ahead, the
// recording writer and the devices' threads may allocate as they like.
#include "EngineRig.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENHALL_COUNT_ALLOCATIONS 0 // the sanitizers own the allocator
#else
#define LUMENHALL_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> allocatorCalls{ 0 };
} // namespace

#if LUMENHALL_COUNT_ALLOCATIONS
namespace
{
void noteAllocatorCall()
{
    if (countingThisThread)
        ++allocatorCalls;
}
} // namespace

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocatorCall();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocatorCall();
        return __libc_calloc (count, size);
    }
    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocatorCall();
        return __libc_realloc (pointer, size);
    }
    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteAllocatorCall();
        __libc_free (pointer);
    }
}

void* operator new (std::size_t size)
{
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void operator delete (void* pointer) noexcept
{
    free (pointer);
}
void operator delete[] (void* pointer) noexcept
{
    free (pointer);
}
void operator delete (void* pointer, std::size_t) noexcept
{
    free (pointer);
}
void operator delete[] (void* pointer, std::size_t) noexcept
{
    free (pointer);
}
#endif

TEST (MixerAllocation, TheCounterSeesAnAllocationOnThisThread)
{
#if ! LUMENHALL_COUNT_ALLOCATIONS
    GTEST_SKIP() << "a sanitizer build replaces the allocator";
#endif
    allocatorCalls = 0;
    countingThisThread = true;
    auto* text = new juce::String ("counted");
    delete text;
    countingThisThread = false;
    EXPECT_GE (allocatorCalls.load(), 2) << "one allocation and one free";
}

TEST (MixerAllocation, SteadyBlocksWithEveryStripWorkingAllocateNothing)
{
#if ! LUMENHALL_COUNT_ALLOCATIONS
    GTEST_SKIP() << "a sanitizer build replaces the allocator";
#endif
    TempFolder folder;
    ManualRig rig;
    Engine::Options options;
    options.runMixer = false;
    options.runDiagnostics = false;
    options.keepMix = true;
    options.musicFolder = folder.get();
    rig.engine = std::make_unique<Engine> (options);
    auto& engine = *rig.engine;

    // Loud inputs pushed up by their faders, so that the limiter works on every block.
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (0.9f, 440.0));
    rig.open (Engine::soundBoard, ManualRig::board, ManualRig::sine (0.8f, 660.0));
    ASSERT_EQ (engine.setHeadphones (ManualRig::phones), "");
    ASSERT_EQ (engine.applyEqCommands ("mic:low=3,lomid=-2,himid=2,high=-1,lowcut=100;"
                                       "board:low=-3,lomid=1.5,himid=-2,high=2,lowcut=80;"
                                       "songs:low=2,lomid=-1,himid=1,high=1,lowcut=60;"
                                       "out:low=1,lomid=-1,himid=1.5,high=-2,lowcut=40"),
               "");
    engine.strip (Engine::microphone).setGain (2.0f);
    engine.strip (Engine::soundBoard).setGain (2.0f);
    engine.strip (Engine::microphone).setListen (true);

    const auto song = folder / "Hymn.wav";
    ASSERT_TRUE (audiofiles::writeWav (song, audiofiles::sine (2, 20 * 44100, 330.0, 0.5, 44100.0), 44100.0));
    engine.addSongs ({ song });
    engine.playSong (0);
    ASSERT_EQ (engine.startRecording(), "");
    rig.prime();

    std::vector<float> left (Engine::blockFrames), right (Engine::blockFrames);
    const auto makeBlocks = [&] (int count, bool counted)
    {
        for (int b = 0; b < count; ++b)
        {
            rig.deliverBlock();
            countingThisThread = counted;
            engine.processBlock();
            countingThisThread = false;
            engine.readMix (left.data(), right.data(), Engine::blockFrames);
            rig.pullPhones (Engine::blockFrames, rig.outLeft, rig.outRight);
            juce::Thread::sleep (10); // real time: the song's read-ahead and the writer keep up
        }
    };

    makeBlocks (200, false); // warm-up: everything the first blocks set up is in place
    ASSERT_GT (engine.strip (Engine::songs).meterLeft(), 0.1f) << "the song plays";
    engine.takeLimiterReductionDb();

    allocatorCalls = 0;
    makeBlocks (500, true);
    EXPECT_EQ (allocatorCalls.load(), 0) << "allocations or frees on the mixer's path";

    EXPECT_GT (engine.takeLimiterReductionDb(), 1.0f) << "the limiter was reducing";
    EXPECT_GT (engine.strip (Engine::songs).meterLeft(), 0.1f) << "the song still plays";
    EXPECT_TRUE (engine.isRecording());
    EXPECT_GT (engine.strip (Engine::toListeners).meterLeft(), 0.5f);
    engine.stopRecording();
}
