// Problem reports: sent to the real local listening service, saved on the Desktop when that is
// not possible, and said truthfully when even the Desktop cannot take them; the dialog's
// buttons and texts around it.
#include "ui/ProblemReport.h"

#include "support/ListeningService.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "ui/BoothLook.h"
#include "ui/ReportPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Upper bound in milliseconds for every waitUntil in this file. A report that takes longer fails
// the test instead of hanging it.
constexpr int waitMs = 30000;

// Builds a 320x200 dark blue image with an orange 100x60 rectangle at (20,30). Pixel (50,50) falls
// inside the rectangle, so after the PNG round trip it must read back as orange.
juce::Image picture()
{
    juce::Image image (juce::Image::RGB, 320, 200, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkblue);
    g.setColour (juce::Colours::orange);
    g.fillRect (20, 30, 100, 60);
    return image;
}

// Records what the ReportDone callback was given. waitUntil polls finished, which becomes true
// only when the callback runs, and sent and message then hold its two arguments.
struct Outcome
{
    bool finished = false, sent = false;
    juce::String message;
    // The lambda captures this. In each test the Outcome is declared before the BackgroundCalls,
    // so it is destroyed after them and outlives the report's thread.
    ui::ReportDone callback()
    {
        return [this] (bool s, const juce::String& m)
        {
            finished = true;
            sent = s;
            message = m;
        };
    }
};

/** A home of its own with the Desktop where the test says. */
struct Desktop
{
    TempFolder home;
    // Points HOME at a fresh temporary folder and XDG_DESKTOP_DIR at a path under it. The Desktop
    // folder itself is not created, so a test can check that a sent report never makes it. setenv
    // overwrites for the whole process, so the newest Desktop wins.
    explicit Desktop (const juce::String& relative = "Desktop")
    {
        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DESKTOP_DIR", (home / relative).getFullPathName().toRawUTF8(), 1);
    }
    // Reads the path back from the environment instead of keeping a copy. It therefore names
    // whatever the last Desktop set.
    juce::File folder() const { return juce::File (std::getenv ("XDG_DESKTOP_DIR")); }
};

// Returns the single subfolder, or a default File when there are none or several. Either way
// isDirectory on the result is false, so the assertions after it catch both cases.
juce::File onlyChild (const juce::File& folder)
{
    const auto children = folder.findChildFiles (juce::File::findDirectories, false);
    return children.size() == 1 ? children[0] : juce::File();
}
} // namespace

// A successful send: the service stores the note, the log, the picture and the metadata, and the
// Desktop stays untouched.
TEST (ProblemReport, GoesToTheServiceWithNoteLogAndPicture)
{
    LogCapture log;
    Desktop desktop;
    ListeningService service;
    ASSERT_TRUE (service.running());
    // Written before the report so the check below can find this line in the log.txt the service
    // received.
    logLine ("something happened before the report");

    Outcome outcome;
    BackgroundCalls calls; // the report's thread, waited for before what it uses goes
    // Mixes \n with \r\n and runs past 5000 characters. The checks show the service gets only the
    // first 4000 characters, with their line ends as given.
    const auto note =
        juce::String ("The sound cut out\nthen came back\r\ntwice. ") + juce::String::repeatedString ("x", 5000);
    // The church's slug "demo" decides where the service files the report: under reports/demo.
    ui::sendProblemReport (calls,
                           ServiceApi (ServiceClient (service.baseUrl()), { "DEMO2024", "demo", "Grace Church" }),
                           picture(), note, outcome.callback());
    ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
    EXPECT_TRUE (outcome.sent);
    EXPECT_EQ (outcome.message, "Sent. Thank you! We'll take a look.");
    // A sent report makes no Desktop copy; the Desktop folder is never even created.
    EXPECT_FALSE (desktop.folder().exists());

    // The service stores each report it receives in a folder of its own under reports/<slug>.
    // onlyChild requires exactly one such folder.
    const auto received = onlyChild (service.dataFolder().getChildFile ("reports/demo"));
    ASSERT_TRUE (received.isDirectory());
    const auto meta = juce::JSON::parse (received.getChildFile ("meta.json"));
    // The service's note.txt is the 4000-character cut, unchanged. By contrast, the Desktop copy
    // in the next test gets \r\n line ends and a church line.
    EXPECT_EQ (received.getChildFile ("note.txt").loadFileAsString(), note.substring (0, 4000));
    EXPECT_EQ (meta["version"].toString(), "0.3.1");
    EXPECT_EQ (meta["windows"].toString(), machineSummary());
    EXPECT_TRUE (
        received.getChildFile ("log.txt").loadFileAsString().contains ("something happened before the report"));
    const auto png = juce::ImageFileFormat::loadFrom (received.getChildFile ("screen.png"));
    ASSERT_TRUE (png.isValid());
    EXPECT_EQ (png.getBounds(), picture().getBounds());
    // A pixel inside the orange rectangle proves the image content survived the round trip, not
    // just its size.
    EXPECT_EQ (png.getPixelAt (50, 50), juce::Colours::orange);

    // \r\n is replaced before \n so each line end becomes exactly two spaces. "came back\r\ntwice"
    // logs as "came back  twice"; the other order would leave a stray \r.
    const auto oneLine = note.substring (0, 4000).replace ("\r\n", "  ").replace ("\n", "  ");
    // The note is logged once, on one line, with the same 4000-character cut.
    EXPECT_EQ (log.count ("Report a problem: sending (note: " + oneLine + ")"), 1);
    EXPECT_EQ (log.count ("Report a problem: Sent. Thank you! We'll take a look."), 1);
}

TEST (ProblemReport, FallsBackToTheDesktopWhenItCannotBeSent)
{
    // An empty slug is the not-signed-in case. fault is a rule added to the service, or void for
    // none. start is the cause phrase the message opens with, and statusInLog is the tail the log
    // line must carry.
    struct Case
    {
        const char* what;
        juce::String slug;
        juce::var fault;
        bool stopService;
        juce::String start, statusInLog;
    };
    // Builds a fault rule for the report path that answers with the given status and JSON body.
    const auto fault = [] (int status, const juce::var& body) {
        return jsonObject ({ { "path", "/api/booth/demo/report" }, { "status", status }, { "body", body } });
    };
    // The 503 case gives no body, and its expected log tail carries the service's own error text
    // for an injected fault. The not-signed-in and unreachable cases share the tail "(status 0 )".
    const Case cases[] = {
        { "not signed in", "", {}, false, "Not signed in, so it", "(status 0 )" },
        { "service in trouble", "demo", jsonObject ({ { "path", "/api/booth/demo/report" }, { "status", 503 } }), false,
          "The service is having trouble, so it", "(status 503 {\"error\":\"Injected fault (status 503).\"})" },
        { "too large", "demo", fault (413, jsonObject ({ { "error", "Reports are at most 8 MB." } })), false,
          "The report was too large for the service, so it", "(status 413 " },
        { "refused with a reason", "demo", fault (400, jsonObject ({ { "error", "Bad report." } })), false,
          "The service did not take the report (Bad report), so it", "(status 400 " },
        { "refused without one", "demo", fault (403, jsonObject ({})), false,
          "The service did not take the report, so it", "(status 403 {})" },
        { "unreachable", "demo", {}, true, "Could not reach the service, so it", "(status 0 )" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogCapture log;
        Desktop desktop;
        ListeningService service;
        // Void faults are skipped, so those cases run against a healthy service.
        if (c.fault.isObject())
            service.addFault (c.fault);
        // Stopped after it was made, so baseUrl still names an address but nothing answers there.
        if (c.stopService)
            service.stop();

        Outcome outcome;
        BackgroundCalls calls; // the report's thread, waited for before what it uses goes
        ui::sendProblemReport (calls,
                               ServiceApi (ServiceClient (service.baseUrl()), { "DEMO2024", c.slug, "Grace Church" }),
                               picture(), "first line\nsecond line", outcome.callback());
        ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
        EXPECT_FALSE (outcome.sent);
        // Every failure leaves exactly one new folder on the Desktop.
        const auto folder = onlyChild (desktop.folder());
        ASSERT_TRUE (folder.isDirectory());
        EXPECT_TRUE (folder.getFileName().startsWith ("Lumenhall problem report "));
        // The message is the cause phrase, then " was saved on the Desktop: ", then the folder's
        // name, so the user can find it.
        EXPECT_EQ (outcome.message, c.start + " was saved on the Desktop: " + folder.getFileName());
        // In the Desktop copy, the \n of the note becomes \r\n and a "Church: " line is added
        // after it.
        EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(),
                   "first line\r\nsecond line\r\nChurch: Grace Church");
        const auto logText = folder.getChildFile ("log.txt").loadFileAsString();
        EXPECT_TRUE (logText.contains ("\r\n"));
        // After every \r\n is removed, no bare \n may remain. So the log's line ends are all \r\n.
        EXPECT_FALSE (logText.replace ("\r\n", "").containsChar ('\n'));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("screen.png")).isValid());
        // The log line is "Report a problem: ", the message, a space and the status tail, written
        // exactly once.
        EXPECT_EQ (log.count ("Report a problem: " + outcome.message + " " + c.statusInLog), 1) << log.text();

        // A second report (in the same minute, or the next) gets a folder of its own; the first
        // one's files stay as they were.
        if (c.stopService)
        {
            // Only the unreachable case sends a second report. It reuses the same calls, so both
            // threads are waited for when calls goes.
            Outcome again;
            ui::sendProblemReport (
                calls, ServiceApi (ServiceClient (service.baseUrl()), { "DEMO2024", c.slug, "Grace Church" }),
                picture(), "", again.callback());
            ASSERT_TRUE (waitUntil ([&] { return again.finished; }, waitMs));
            const auto folders = desktop.folder().findChildFiles (juce::File::findDirectories, false);
            ASSERT_EQ (folders.size(), 2);
            // Whichever of the two folders is not the first report's folder.
            const auto second = folders[0] == folder ? folders[1] : folders[0];
            EXPECT_TRUE (again.message.endsWith (second.getFileName())) << again.message;
            EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(),
                       "first line\r\nsecond line\r\nChurch: Grace Church");
            // An empty note still yields a line break followed by the church line.
            EXPECT_EQ (second.getChildFile ("note.txt").loadFileAsString(), "\r\nChurch: Grace Church");
            if (second.getFileName().startsWith (folder.getFileName())) // unless the minute turned over
            {
                // Within the same minute, the second folder takes the first one's name plus "
                // (2)".
                EXPECT_EQ (second.getFileName(), folder.getFileName() + " (2)");
            }
        }
    }
}

TEST (ProblemReport, AReportStillGoingWhenTheProgramClosesLandsOnTheDesktop)
{
    LogCapture log;
    Desktop desktop;
    ListeningService service;
    // Holds the service's answer to the report for 20 seconds, so the report is still waiting when
    // its owner goes.
    service.addFault (jsonObject ({ { "path", "/api/booth/demo/report" }, { "delayMs", 20000 } }));
    Outcome outcome;
    {
        BackgroundCalls calls; // the main screen's, as the program closes
        ui::sendProblemReport (calls,
                               ServiceApi (ServiceClient (service.baseUrl()), { "DEMO2024", "demo", "Grace Church" }),
                               picture(), "closing now", outcome.callback());
        // Waits until the service has received the POST. Only then does the block end and destroy
        // calls with the report mid-flight.
        ASSERT_TRUE (
            waitUntil ([&] { return service.requestsOf ("POST", "/api/booth/demo/report").size() == 1; }, waitMs));
    }
    // The owner asked the report to stop and waited for it: cut short, it was saved on the
    // Desktop before the owner was gone, not lost with the program.
    const auto folder = onlyChild (desktop.folder());
    // Checked straight after the block, without waiting. The Desktop copy must therefore exist by
    // the time the BackgroundCalls destructor returns.
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getChildFile ("note.txt").loadFileAsString().startsWith ("closing now"));
    // A report cut short is described as the service being unreachable.
    EXPECT_EQ (log.count ("Report a problem: Could not reach the service, so it was saved on the Desktop: " +
                          folder.getFileName()),
               1)
        << log.text();
    // The callback may arrive after the save, so the test waits for it before checking.
    ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
    EXPECT_FALSE (outcome.sent);
}

TEST (ProblemReport, ADesktopThatCannotBeWrittenIsSaidTruthfully)
{
    LogCapture log;
    Desktop desktop ("Desktop");
    // Where the Desktop should be lies a plain file: no folder can be made in it, not even by root.
    ASSERT_TRUE (desktop.folder().replaceWithText ("not a folder"));

    Outcome outcome;
    BackgroundCalls calls; // the report's thread, waited for before what it uses goes
    // The empty slug makes this the not-signed-in case, so the Desktop is the only place the
    // report could go.
    ui::sendProblemReport (calls, ServiceApi (ServiceClient ("http://127.0.0.1:9"), { "DEMO2024", "", "Grace Church" }),
                           picture(), "help", outcome.callback());
    ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
    EXPECT_FALSE (outcome.sent);
    // The message must not claim a save that did not happen.
    EXPECT_FALSE (outcome.message.contains ("was saved on the Desktop:")) << outcome.message;
    EXPECT_TRUE (outcome.message.startsWith (
        "Not signed in, and the report could not be saved either: the folder on the Desktop could not be made"))
        << outcome.message;
    EXPECT_TRUE (outcome.message.endsWith ("Take a photo of the screen instead.")) << outcome.message;
    // The log adds the status tail and the folder path that was tried: the Desktop path plus the
    // start of the dated folder name.
    EXPECT_EQ (log.count ("Report a problem: " + outcome.message +
                          " (status 0 ) Folder: " + desktop.folder().getFullPathName() + "/Lumenhall problem report "),
               1)
        << log.text();
    // The plain file standing where the Desktop should be is left as it was.
    EXPECT_EQ (desktop.folder().loadFileAsString(), "not a folder");
}

TEST (ProblemReport, AFolderAlreadyThereIsLeftAsItIs)
{
    LogCapture log;
    Desktop desktop;
    // Something stands under the names of this minute and the next (in case the minute turns
    // over): a folder with a file of its own, and a plain file.
    const auto now = juce::Time::getCurrentTime();
    // Both the current and the next minute are covered, so the names are taken even if the minute
    // turns over before the report saves.
    for (const auto t : { now, now + juce::RelativeTime::minutes (1) })
    {
        // A real folder holding its own note under the plain dated name.
        ASSERT_TRUE (ui::problemReportFolder (t).createDirectory());
        ASSERT_TRUE (ui::problemReportFolder (t).getChildFile ("note.txt").replaceWithText ("an older report"));
        // A plain file under the " (2)" name. The report must skip both names and use " (3)".
        ASSERT_TRUE (ui::problemReportFolder (t)
                         .getSiblingFile (ui::problemReportFolder (t).getFileName() + " (2)")
                         .replaceWithText ("a file"));
    }

    Outcome outcome;
    BackgroundCalls calls; // the report's thread, waited for before what it uses goes
    ui::sendProblemReport (calls,
                           ServiceApi (ServiceClient ("http://127.0.0.1:9"), { "DEMO2024", "demo", "Grace Church" }),
                           picture(), "help", outcome.callback());
    ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
    EXPECT_FALSE (outcome.sent);
    ASSERT_TRUE (outcome.message.endsWith (" (3)")) << outcome.message;
    // The folder name is whatever follows the last ": " in the message.
    const auto folder = desktop.folder().getChildFile (outcome.message.fromLastOccurrenceOf (": ", false, false));
    EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(), "help\r\nChurch: Grace Church");
    // The older notes under both minutes' names are unchanged.
    for (const auto t : { now, now + juce::RelativeTime::minutes (1) })
        EXPECT_EQ (ui::problemReportFolder (t).getChildFile ("note.txt").loadFileAsString(), "an older report");
}

TEST (ProblemReport, ANoteHoldsNoControlCharacters)
{
    LogCapture log;
    Desktop desktop;
    Outcome outcome;
    BackgroundCalls calls;
    ui::sendProblemReport (calls, ServiceApi (ServiceClient ("http://127.0.0.1:9"), { "DEMO2024", "", "Grace Church" }),
                           picture(), "bell\a and \x1b[31mred\nnext line", outcome.callback());
    ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
    const auto folder = onlyChild (desktop.folder());
    EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(),
               "bell and [31mred\r\nnext line\r\nChurch: Grace Church");
    // In the log, the same cleaned note appears with its line break turned into two spaces.
    EXPECT_EQ (log.count ("Report a problem: sending (note: bell and [31mred  next line)"), 1) << log.text();
}

TEST (ProblemReport, ABellInTheLogOrTheNoteSpoilsNoReport)
{
    LogCapture log;
    Desktop desktop;
    ListeningService service;
    ASSERT_TRUE (service.running());
    // Puts a bell into the captured log before any report, so log.txt carries it.
    logLine ("Shown to operator: a name with a bell\a in it");
    BackgroundCalls calls;
    for (int report = 0; report < 2; ++report) // the second one carries the first one's log lines
    {
        Outcome outcome;
        ui::sendProblemReport (calls,
                               ServiceApi (ServiceClient (service.baseUrl()), { "DEMO2024", "demo", "Grace Church" }),
                               picture(), "it rang\a", outcome.callback());
        ASSERT_TRUE (waitUntil ([&] { return outcome.finished; }, waitMs));
        // Both reports must be sent despite the control characters in the note and the log.
        EXPECT_TRUE (outcome.sent) << report << ": " << outcome.message;
    }
    // No report fell back to the Desktop.
    EXPECT_FALSE (desktop.folder().exists());
}

TEST (ProblemReport, ThePanelTriesAgainAfterAFailureAndClosesAfterSuccess)
{
    look::BoothLook::installed();
    Desktop desktop;
    ListeningService service;
    BackgroundCalls calls;
    ChurchSession session (ServiceClient (service.baseUrl()));
    session.setChurch ({ "DEMO2024", "demo", "Grace Church" });
    ui::ReportPanel panel (calls, session, picture());
    EXPECT_EQ (panel.getWidth(), 560);
    EXPECT_EQ (panel.getHeight(), 330);
    EXPECT_EQ (panel.cancelButton().getButtonText(), "Cancel");

    // Every report to the service fails with status 500 until the fault is used up.
    service.addFault (jsonObject ({ { "path", "/api/booth/demo/report" }, { "status", 500 } }));
    panel.noteBox().setText ("the meters froze");
    // Calls the handler directly, as a click would.
    panel.sendButton().onClick();
    EXPECT_FALSE (panel.sendButton().isEnabled());
    // Immediately after the press, Send is disabled and the result reads "Sending..." until the
    // answer comes.
    EXPECT_EQ (panel.getResult(), "Sending...");
    // Send comes back enabled after a failure, so the user can try again.
    ASSERT_TRUE (waitUntil ([&] { return panel.sendButton().isEnabled(); }, waitMs));
    EXPECT_TRUE (panel.getResult().startsWith ("The service is having trouble, so it was saved on the Desktop: "));
    // Once a report has been saved on the Desktop, Cancel reads Close.
    EXPECT_EQ (panel.cancelButton().getButtonText(), "Close");

    // The second press is expected to get through to the service, as the check below requires.
    panel.sendButton().onClick();
    ASSERT_TRUE (waitUntil ([&] { return panel.getResult() != "Sending..."; }, waitMs));
    EXPECT_EQ (panel.getResult(), "Sent. Thank you! We'll take a look.");
    // Runs the message loop for 100 ms so work the panel queued after success is done before the
    // check. After a successful send, Send stays disabled.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (panel.sendButton().isEnabled());
}

TEST (ProblemReport, APanelClosedFirstDropsTheAnswerButTheReportStillGoes)
{
    look::BoothLook::installed();
    LogCapture log;
    Desktop desktop;
    ListeningService service;
    // Delays the service's answer by 500 ms, so the report is still in flight when the panel is
    // destroyed.
    service.addFault (jsonObject ({ { "path", "/api/booth/demo/report" }, { "delayMs", 500 } }));
    BackgroundCalls calls;
    ChurchSession session (ServiceClient (service.baseUrl()));
    session.setChurch ({ "DEMO2024", "demo", "Grace Church" });
    auto panel = std::make_unique<ui::ReportPanel> (calls, session, picture());
    panel->send();
    // The panel goes while its report runs; the answer has nowhere to be shown.
    panel.reset();
    // The log shows the report finished without the panel.
    ASSERT_TRUE (waitUntil ([&] { return log.count ("Report a problem: Sent.") == 1; }, waitMs));
    // Dispatches any answer queued for the panel after it is gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // The service still received and stored the report.
    EXPECT_TRUE (onlyChild (service.dataFolder().getChildFile ("reports/demo")).isDirectory());
}
