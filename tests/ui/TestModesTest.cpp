// The two checks the program runs on itself from the command line, as a script runs them: the
// earlier-services check ("--recs-test") and the problem-report check ("--report-test"), each
// against our local listening service.
#include "broadcast/RecordedServices.h"
#include "support/ChildProgram.h"
#include "support/FixedReplyServer.h"
#include "support/ListeningService.h"
#include "support/TempFolder.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>

namespace
{
// Fixture for the command-line checks: each test gets its own local listening service, a temporary
// home folder and a settings file, and runs the built program as a child process against them.
class TestModes : public ::testing::Test
{
protected:
    // Runs before each test, and the ASSERTs end the test early if the service did not start or
    // the settings file could not be written. The window-manager atoms are set up before any child
    // program opens a window on the test display.
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        x11windows::createWindowManagerAtoms();
        ASSERT_TRUE (settings.replaceWithText (R"({"code": "DEMO2024"})"));
    }

    // HOME and the XDG config and state folders all point into the temporary home, so files the
    // program keeps there stay out of the real user's folders. The report test relies on this when
    // it looks for the Desktop under home.
    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", home.get().getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "LUMENHALL_AUDIO_SYSTEM", "virtual" } };
    }

    // Builds the shared arguments (settings file, data folder and service base address) and
    // appends the mode's own arguments. It returns what runBooth returns, which every test here
    // compares with 0 as the exit code.
    int runMode (const juce::StringArray& mode, const juce::String& base)
    {
        juce::StringArray args{ "--settings", settings.getFullPathName(),
                                "--data-dir", (home / "booth").getFullPathName(),
                                "--base",     base };
        args.addArray (mode);
        return runBooth (args, environment(), 120000);
    }

    // Declared before client because members are initialised in declaration order, and client
    // reads service.baseUrl().
    ListeningService service;
    ServiceClient client{ service.baseUrl() };
    TempFolder home;
    // Declared after home for the same reason: it is built from home's folder.
    juce::File settings = home / "settings.json";
};
} // namespace

TEST_F (TestModes, RecsTestDownloadsTheFirstServiceMadeOfSegments)
{
    // Oldest first: a file uploaded from the church's page, a kept broadcast, a hidden one.
    const auto tone = recorded::aacFrames (13.0);
    ASSERT_GT (tone.size(), 600);
    juce::MemoryBlock m4a;
    {
        // The temporary folder lasts only for the encode; the file's bytes are copied into m4a
        // before the folder is removed.
        TempFolder f;
        const auto file = f / "old.m4a";
        ASSERT_EQ (audiofiles::ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", "4", "-c:a",
                                         "aac", file.getFullPathName() }),
                   0);
        file.loadFileAsData (m4a);
    }
    ASSERT_NE (recorded::uploadFile (client, m4a, "Old tape", "in 1998", 4.0), "");
    const auto kept = recorded::broadcastFrames (client, "Kept", tone);
    ASSERT_NE (kept, "");
    ASSERT_EQ (
        client.postJson ("/api/booth/demo/recording", recorded::code, jsonObject ({ { "id", kept }, { "keep", true } }))
            .status,
        200);
    const auto hidden = recorded::broadcastFrames (client, "Hidden", tone);
    ASSERT_NE (hidden, "");
    ASSERT_EQ (client
                   .postJson ("/api/booth/demo/recording", recorded::code,
                              jsonObject ({ { "id", hidden }, { "hidden", true } }))
                   .status,
               200);

    const auto folder = home / "recs";
    // The check writes result.txt, first.aac and recs.png into this folder.
    ASSERT_EQ (runMode ({ "--recs-test", folder.getFullPathName() }, service.baseUrl()), 0);
    const auto result = folder.getChildFile ("result.txt").loadFileAsString();
    const auto download = folder.getChildFile ("first.aac");
    // shown=3 counts all three services, the hidden one included. bytes must equal the size of
    // first.aac on disk.
    EXPECT_EQ (result, "OK shown=3 id=" + hidden + " bytes=" + juce::String (download.getSize()) + "\r\n")
        << "the newest service that is not a single file";
    const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("recs.png"));
    EXPECT_TRUE (picture.isValid());

    const auto decoded = audiofiles::decodeWithFfmpeg (download.getFullPathName());
    // Each AAC frame holds 1024 samples at 48000 Hz, so 600 frames would be 12.8 s. The decoded
    // length must match the frame count's length to within 0.05 s.
    EXPECT_NEAR (decoded.getNumSamples() / 48000.0, tone.size() * 1024.0 / 48000.0, 0.05)
        << "the whole service, every segment";
}

TEST_F (TestModes, ReportTestSendsThePictureAndTheLog)
{
    const auto result = home / "result.txt";
    ASSERT_EQ (
        runMode ({ "--report-test", "The sound cut out", "--result", result.getFullPathName() }, service.baseUrl()), 0);
    EXPECT_EQ (result.loadFileAsString(), "OK Sent. Thank you! We'll take a look.");
    // The search is recursive because each report lands in its own folder under the service's
    // data. Exactly one report must exist.
    const auto reports = service.dataFolder().findChildFiles (juce::File::findFiles, true, "screen.png");
    ASSERT_EQ (reports.size(), 1);
    const auto picture = juce::ImageFileFormat::loadFrom (reports[0]);
    EXPECT_EQ (picture.getWidth(), 1240);
    EXPECT_EQ (picture.getHeight(), 780);
    const auto folder = reports[0].getParentDirectory();
    EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(), "The sound cut out");
    EXPECT_TRUE (folder.getChildFile ("log.txt").loadFileAsString().contains ("Signed in for Demo Church."))
        << "the log's tail, up to the moment of the report";
}

TEST_F (TestModes, ReportTestWithTheServiceUnreachableSavesOnTheDesktop)
{
    const auto result = home / "result.txt";
    // With the service stopped before the run, both the sign-in and the upload fail.
    service.stop();
    ASSERT_EQ (runMode ({ "--report-test", "No internet", "--result", result.getFullPathName() }, service.baseUrl()),
               0);
    const auto text = result.loadFileAsString();
    // startsWith is used because the folder name goes on after this prefix.
    EXPECT_TRUE (text.startsWith ("FAIL Not signed in, so it was saved on the Desktop: Lumenhall problem report "))
        << text << " (the sign-in could not reach the service either)";
    const auto folders =
        (home / "Desktop").findChildFiles (juce::File::findDirectories, false, "Lumenhall problem report *");
    ASSERT_EQ (folders.size(), 1);
    for (const auto* name : { "screen.png", "log.txt", "note.txt" })
        EXPECT_TRUE (folders[0].getChildFile (name).existsAsFile()) << name;
}

TEST_F (TestModes, AHugeListOfEarlierServicesLeavesTheProgramStoppable)
{
    // One reply for every request: the church for the sign-in, and sixty thousand services
    // (under the size a reply may have) for the list.
    juce::MemoryOutputStream reply;
    // The server gives this one body to every request, so it carries both the church the sign-in
    // reads and the recordings list.
    reply << R"({"church": {"slug": "demo", "name": "Grace Church"}, "recordings": [)";
    for (int i = 0; i < 60000; ++i)
        reply << (i > 0 ? "," : "") << "{\"id\":\"r" << i << "\"}";
    reply << "]}";
    // Kept under the reply size limit so the list is accepted and has to be shown, not turned away
    // for its size.
    ASSERT_LT (reply.getDataSize(), ServiceClient::maxApiReplyBytes);
    FixedReplyServer server (200, reply.toString());
    ASSERT_TRUE (server.running());

    const auto folder = home / "recs";
    EXPECT_EQ (runMode ({ "--recs-test", folder.getFullPathName() }, server.baseUrl()), 0);
    // Of the 60000 services served, the result reports 500 shown.
    EXPECT_TRUE (folder.getChildFile ("result.txt").loadFileAsString().contains (" shown=500 "))
        << folder.getChildFile ("result.txt").loadFileAsString();

    // Asked to stop while the list is being shown, it stops.
    const auto listed = [&server]
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path.endsWith ("/recordings") ? 1 : 0;
        return n;
    };
    // Counts requests for the list before the second run, so the wait below can tell when the new
    // program has asked for it.
    const auto before = listed();
    juce::StringArray args{
        "--settings", settings.getFullPathName(), "--data-dir",  (home / "booth").getFullPathName(),
        "--base",     server.baseUrl(),           "--recs-test", (home / "again").getFullPathName()
    };
    auto program = ChildProgram::booth (args, environment());
    // Polls every 50 ms for up to 60 s, until the new program has requested the list.
    for (int waited = 0; waited < 60000 && listed() == before; waited += 50)
        juce::Thread::sleep (50);
    ASSERT_GT (listed(), before);
    // The pause lets the signal arrive while the program is handling the huge list, not before it
    // has fetched it.
    juce::Thread::sleep (500);
    program->sendSignal (SIGTERM);
    EXPECT_TRUE (program->waitForExit (20000).has_value()) << "it stops when asked";
}
