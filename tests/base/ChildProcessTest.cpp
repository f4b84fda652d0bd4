// Seeing a child process out: one that ends by itself is collected, one that will not end is
// ended by force once its grace time is over, and either way nothing of it is left behind.
#include "base/Platform.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
pid_t spawn (std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    pid_t child = 0;
    return ::posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : 0;
}

/** True while the process table still lists the child, running or ended but not collected. */
bool listed (pid_t child)
{
    return juce::File ("/proc/" + juce::String (child)).isDirectory();
}
} // namespace

TEST (ChildProcess, OneThatEndsByItselfIsCollected)
{
    const auto child = spawn ({ "sleep", "0.2" });
    ASSERT_GT (child, 0);
    const auto start = juce::Time::getMillisecondCounter();
    retireChildProcess (child, 10000);
    EXPECT_TRUE (waitUntil ([&] { return ! listed (child); }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u) << "collected as it ended, not after the grace";
    EXPECT_EQ (::waitpid (child, nullptr, WNOHANG), -1) << "someone else collected it";
}

TEST (ChildProcess, OneThatWillNotEndIsEndedAfterItsGrace)
{
    const auto child = spawn ({ "sleep", "60" });
    ASSERT_GT (child, 0);
    retireChildProcess (child, 300);
    juce::Thread::sleep (100);
    EXPECT_TRUE (listed (child)) << "still within its grace";
    EXPECT_TRUE (waitUntil ([&] { return ! listed (child); }, 5000));
}
