/*
 * Tests the engine on a real JACK server started with the dummy driver at 48000 Hz and 480-frame
 * periods. JackServer starts jackd in its constructor and stops it in its destructor, so the
 * server lives exactly as long as the test's local variable. The test switches the process to the
 * jack audio system. It waits for the server's "system" port, opens it as the microphone and as
 * the headphones, and checks the callback and frame counts after 2 s. At the end it switches back
 * to the virtual system.
 */
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The real device path: JUCE's JACK type against a JACK server with the dummy driver, started
// here under a name of its own so that parallel tests never meet.

namespace
{
class JackServer
{
public:
    JackServer()
        : name ("lumenhall-test-" + juce::String (::getpid()))
    {
        // Set before the spawn, so that both jackd, which inherits environ, and the JACK clients
        // in this process use the same server name.
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        std::vector<std::string> args{
            "jackd", "--no-realtime", "-n", name.toStdString(), "-d", "dummy", "-r", "48000", "-p", "480"
        };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // posix_spawnp searches PATH for jackd. If the spawn fails, pid stays -1, so started()
        // reports false.
        if (posix_spawnp (&pid, "jackd", nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    bool started() const { return pid > 0; }

private:
    juce::String name;
    pid_t pid = -1;
};
} // namespace

TEST (JackDevices, OpensTheServersPortsAsInputAndHeadphones)
{
    JackServer server;
    ASSERT_TRUE (server.started()) << "jackd (Debian package jackd2) is needed";
    chooseAudioSystem ("jack");

    // The server takes a moment to come up; the device list shows it.
    juce::StringArray inputs;
    // Tries for up to about 5 s, at 100 ms per attempt.
    for (int attempt = 0; attempt < 50 && ! inputs.contains ("system"); ++attempt)
    {
        juce::Thread::sleep (100);
        inputs = Engine::inputDeviceNames();
    }
    ASSERT_TRUE (inputs.contains ("system")) << inputs.joinIntoString (", ");
    EXPECT_TRUE (Engine::outputDeviceNames().contains ("system"));

    LogCapture log;
    {
        Engine engine (Engine::Options{ true, false, nullptr });
        ASSERT_EQ (engine.setSource (Engine::microphone, "system"), "");
        EXPECT_TRUE (
            engine.sourceStatus (Engine::microphone).startsWith ("\"system\" opened at 48000 Hz, buffer 480 samples, "))
            << engine.sourceStatus (Engine::microphone);
        ASSERT_EQ (engine.setHeadphones ("system"), "");

        juce::Thread::sleep (2000);
        auto& mic = engine.input (Engine::microphone);
        // Blocks of 480 frames at 48000 Hz give 100 callbacks a second, so 2 s should give about
        // 200. The check asks for more than 150.
        EXPECT_GT (mic.callbacks.load(), 150); // 100 a second
        // 2 s × 48000 Hz = 96000 frames, with 20000 either way allowed.
        EXPECT_NEAR (static_cast<double> (mic.framesReceived.load()), 96000.0, 20000.0);
        EXPECT_TRUE (engine.headphones().active.load());
        EXPECT_EQ (engine.input (Engine::microphone).dropouts.load(), 0);
        const auto line = engine.statusLine();
        EXPECT_TRUE (line.contains ("| MIC in ")) << line;
        EXPECT_TRUE (line.contains ("| PHONES dropouts 0")) << line;
    }
    // Checked after the engine is destroyed at the end of the scope.
    EXPECT_EQ (log.count ("MICROPHONE source: \"system\" opened at 48000 Hz"), 1);
    EXPECT_EQ (log.count ("Headphones output: system"), 1);
    // Puts back the virtual system for the tests that run later in the same process.
    chooseAudioSystem ("virtual");
}
