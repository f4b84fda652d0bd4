// The earlier-services panel against the real local listening service: the list as the service
// holds it, renaming, hiding, keeping and deleting, downloads with their button texts, the link
// on the clipboard, and the texts of each row.
#include "ui/RecordingsPanel.h"

#include "base/Folders.h"
#include "broadcast/RecordedServices.h"
#include "support/FixedReplyServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "ui/BoothLook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace
{
// Upper bound in milliseconds for every waitUntil in this file.
constexpr int waitMs = 30000;
// The church name given to each session. The download-name checks expect it as the file name's
// first part.
const juce::String church = "Grace Church";

// Member order matters. Members are destroyed in reverse: first the panel, then calls (which waits
// for its threads), then session and client, and the service last.
struct PanelRig
{
    ListeningService service;
    ServiceClient client{ service.baseUrl() };
    ChurchSession session{ client };
    BackgroundCalls calls; ///< the panel's service calls, waited for before the service goes
    std::unique_ptr<ui::RecordingsPanel> panel;
    // revealed and opened record what the panel's reveal and openInBrowser hooks received, instead
    // of showing a file or opening a browser.
    juce::Array<juce::File> revealed;
    juce::Array<juce::URL> opened;

    PanelRig() { look::BoothLook::installed(); }

    void open()
    {
        // The church must be set before the panel is made; the panel loads the list on
        // construction, and open waits for that first load.
        session.setChurch ({ recorded::code, recorded::slug, church });
        panel = std::make_unique<ui::RecordingsPanel> (calls, session);
        panel->reveal = [this] (const juce::File& f) { revealed.add (f); };
        panel->openInBrowser = [this] (const juce::URL& u) { opened.add (u); };
        ASSERT_TRUE (waitUntil ([this] { return panel->isLoaded(); }, waitMs));
    }

    /** Presses a button the way a click does, then waits for the list to come back. */
    void pressAndReload (juce::TextButton& button)
    {
        // Runs the handler directly, as a click would.
        button.onClick();
        // "Saving..." is set at once, before any answer from the service.
        ASSERT_EQ (panel->getStatus(), "Saving...");
        // Waits both for the list to reload and for the status to move past "Saving...".
        ASSERT_TRUE (waitUntil ([this] { return panel->isLoaded() && panel->getStatus() != "Saving..."; }, waitMs));
    }

    // Asks the service itself for the list, bypassing the panel, so checks compare what the panel
    // shows against what the service stores.
    juce::var listed() const
    {
        return client
            .request ("GET", "/api/booth/demo/recordings", recorded::code, std::nullopt, "application/json", 20000)
            .json["recordings"];
    }

    // Returns a void var when no entry has the id or the reply holds no array. The delete test
    // relies on this through isVoid.
    juce::var listedById (const juce::String& id) const
    {
        const auto all = listed();
        if (const auto* list = all.getArray())
            for (const auto& r : *list)
                if (r["id"].toString() == id)
                    return r;
        return {};
    }

    // Returns nullptr when no row has the id. Rows are rebuilt on every reload, so each check
    // looks its row up again instead of keeping a pointer.
    ui::RecordingsPanel::Row* rowOf (const juce::String& id) const
    {
        for (int i = 0; i < panel->getNumRows(); ++i)
            if (panel->getRow (i)->getRec().id == id)
                return panel->getRow (i);
        return nullptr;
    }
};

juce::var item (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    return jsonObject (properties);
}

// The month is given 1-based and passed to juce::Time 0-based; true means local time. localMs
// (2024, 3, 3, 9, 30) is 9:30 AM on March 3, 2024, local.
double localMs (int year, int month, int day, int hour, int minute)
{
    return (double) juce::Time (year, month - 1, day, hour, minute, 0, 0, true).toMilliseconds();
}
} // namespace

TEST (RecordingsPanel, ListsWhatTheServiceHoldsNewestFirst)
{
    PanelRig rig;
    rig.open();
    // An empty list shows a hint in place of rows.
    EXPECT_EQ (rig.panel->getStatus(), "Services will show up here after you broadcast.");
    EXPECT_EQ (rig.panel->getNumRows(), 0);

    const auto frames = recorded::aacFrames (7.0);
    const auto first = recorded::broadcastFrames (rig.client, "Easter: 9 AM", frames);
    // Refresh stays disabled from the press until the list has loaded.
    rig.panel->refreshButton().onClick();
    EXPECT_FALSE (rig.panel->refreshButton().isEnabled());
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->isLoaded(); }, waitMs));
    EXPECT_TRUE (rig.panel->refreshButton().isEnabled());
    EXPECT_EQ (rig.panel->getStatus(), "1 service. Newest first.");

    // Keeps the three start times apart, so newest-first has one clear order.
    juce::Thread::sleep (5); // distinct start times
    // An upload with an empty title, "in 1998" as when, and 1530 seconds. 1530 s is 25.5 min,
    // which the row shows as "26 min".
    const auto upload = recorded::uploadFile (rig.client, juce::MemoryBlock ("0123456789", 10), "", "in 1998", 1530.0);
    juce::Thread::sleep (5);
    const auto second = recorded::broadcastFrames (rig.client, "Evening prayer", frames);
    ASSERT_TRUE (first.isNotEmpty() && upload.isNotEmpty() && second.isNotEmpty());

    rig.panel->refreshButton().onClick();
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->isLoaded(); }, waitMs));
    EXPECT_EQ (rig.panel->getStatus(), "3 services. Newest first.");
    ASSERT_EQ (rig.panel->getNumRows(), 3);
    EXPECT_EQ (rig.panel->getRow (0)->getRec().id, second);
    EXPECT_EQ (rig.panel->getRow (1)->getRec().id, upload);
    EXPECT_EQ (rig.panel->getRow (2)->getRec().id, first);

    const auto& untitled = rig.panel->getRow (1)->getRec();
    EXPECT_TRUE (untitled.untitled);
    EXPECT_TRUE (untitled.file);
    const auto started = (double) rig.listedById (upload)["startedAt"];
    // An untitled row's title is its start time formatted, with " 0" removed. "Sunday, March 03,
    // 09:30 AM" becomes "Sunday, March 3, 9:30 AM".
    EXPECT_EQ (untitled.title,
               juce::Time ((juce::int64) started).formatted ("%A, %B %d, %I:%M %p").replace (" 0", " "));
    EXPECT_FALSE (untitled.title.contains (" 0"));
    // Uploads show length, "uploaded" and "recorded " plus the when, with no date in front.
    EXPECT_EQ (untitled.details, "26 min  -  uploaded  -  recorded in 1998");
    EXPECT_TRUE (untitled.expiry.startsWith ("Deletes itself ")) << untitled.expiry;
    EXPECT_TRUE (untitled.expiry.endsWith (". Press Keep forever to save it.")) << untitled.expiry;

    const auto& easter = rig.panel->getRow (2)->getRec();
    EXPECT_EQ (easter.title, "Easter: 9 AM");
    // A 7-second broadcast shows "under 1 min", with zero counts after it.
    EXPECT_TRUE (easter.details.endsWith ("  -  under 1 min  -  0 listeners  -  0 at once  -  0 hearts"))
        << easter.details;

    // The Refresh that gets no answer keeps the rows shown before.
    rig.service.addFault (jsonObject ({ { "path", "/api/booth/demo/recordings" }, { "close", true } }));
    // The fault closes the connection on the list path, so this Refresh gets no answer.
    rig.panel->refreshButton().onClick();
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->refreshButton().isEnabled(); }, waitMs));
    EXPECT_EQ (rig.panel->getStatus(), "Could not load the list. Check the internet, then press Refresh.");
    // The three rows shown before stay.
    EXPECT_EQ (rig.panel->getNumRows(), 3);
}

TEST (RecordingsPanel, RenameHideKeepAndDeleteChangeWhatTheServiceLists)
{
    PanelRig rig;
    const auto frames = recorded::aacFrames (7.0);
    const auto id = recorded::broadcastFrames (rig.client, "Morning", frames);
    const auto other = recorded::broadcastFrames (rig.client, "Other", frames);
    ASSERT_TRUE (id.isNotEmpty() && other.isNotEmpty());
    rig.open();
    ASSERT_EQ (rig.panel->getNumRows(), 2);

    // A name of 100 characters goes out as its first 80.
    const auto longName = juce::String::repeatedString ("abcdefghij", 10);
    // Clears what the service recorded, so the request count below is of the rename alone.
    rig.service.reset();
    // The surrounding spaces are trimmed, then the 100 characters are cut to 80.
    rig.rowOf (id)->renameTo ("  " + longName + "  ");
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->isLoaded() && rig.panel->getStatus() != "Saving..."; }, waitMs));
    const auto sent = rig.service.requestsOf ("POST", "/api/booth/demo/recording");
    ASSERT_EQ (sent.size(), 1);
    // The exact JSON body expected for the rename. Its UTF-8 byte count must equal the length of
    // the single request the service saw.
    const auto expectedBody =
        juce::JSON::toString (jsonObject ({ { "id", id }, { "title", longName.substring (0, 80) } }), true, 15);
    EXPECT_EQ ((int) sent[0]["length"], expectedBody.getNumBytesAsUTF8());
    EXPECT_EQ (rig.listedById (id)["title"].toString(), longName.substring (0, 80));
    EXPECT_EQ (rig.rowOf (id)->getRec().title, longName.substring (0, 80));

    // An empty name takes the name away: the row shows its date again.
    rig.rowOf (id)->renameTo ("   ");
    // The row is looked up afresh each poll because the reload rebuilds the rows.
    ASSERT_TRUE (waitUntil ([&] { return rig.rowOf (id) != nullptr && rig.rowOf (id)->getRec().untitled; }, waitMs));
    EXPECT_EQ (rig.listedById (id)["title"].toString(), "");

    // Each hide press flips the service's hidden flag, and the button text and details follow it.
    rig.pressAndReload (rig.rowOf (id)->hideButton());
    EXPECT_TRUE ((bool) rig.listedById (id)["hidden"]);
    EXPECT_EQ (rig.rowOf (id)->hideButton().getButtonText(), "Show to listeners");
    EXPECT_TRUE (rig.rowOf (id)->getRec().details.endsWith ("  -  hidden from listeners"));
    rig.pressAndReload (rig.rowOf (id)->hideButton());
    EXPECT_FALSE ((bool) rig.listedById (id)["hidden"]);
    EXPECT_EQ (rig.rowOf (id)->hideButton().getButtonText(), "Hide from listeners");

    // Keep sets the service's keep flag. The row's expiry becomes "Kept forever." and the button
    // takes the colour checked below.
    rig.pressAndReload (rig.rowOf (id)->keepButton());
    EXPECT_TRUE ((bool) rig.listedById (id)["keep"]);
    EXPECT_EQ (rig.rowOf (id)->keepButton().getButtonText(), "Kept forever (undo)");
    EXPECT_EQ (rig.rowOf (id)->getRec().expiry, "Kept forever.");
    EXPECT_EQ (rig.rowOf (id)->keepButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2d5fa3));

    // Delete takes two presses on the same row; another row's press arms only that row.
    rig.rowOf (id)->deleteButton().onClick();
    EXPECT_TRUE (rig.rowOf (id)->isDeleteArmed());
    EXPECT_EQ (rig.rowOf (id)->deleteButton().getButtonText(), "Really delete? Press again");
    EXPECT_FALSE (rig.rowOf (other)->isDeleteArmed());
    // Arming another row leaves the first one armed too, so the next press on the first row
    // deletes it.
    rig.rowOf (other)->deleteButton().onClick();
    EXPECT_TRUE (rig.rowOf (other)->isDeleteArmed());
    rig.rowOf (id)->deleteButton().onClick();
    // While the delete runs, the button reads "Deleting..." and is disabled.
    EXPECT_EQ (rig.rowOf (id)->deleteButton().getButtonText(), "Deleting...");
    EXPECT_FALSE (rig.rowOf (id)->deleteButton().isEnabled());
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->isLoaded() && rig.panel->getNumRows() == 1; }, waitMs));
    // The service no longer lists the deleted id.
    EXPECT_TRUE (rig.listedById (id).isVoid());
    EXPECT_FALSE (rig.rowOf (other)->isDeleteArmed()) << "the rebuilt list starts unarmed";

    // A change that gets no answer says so and leaves the row as it was.
    rig.service.addFault (jsonObject ({ { "path", "/api/booth/demo/recording" }, { "close", true } }));
    // The fault closes the connection on the change path, so this Keep gets no answer.
    rig.rowOf (other)->keepButton().onClick();
    ASSERT_TRUE (waitUntil ([&] { return rig.panel->getStatus() != "Saving..."; }, waitMs));
    EXPECT_EQ (rig.panel->getStatus(), "Did not save. Check the internet and try again.");
    // The Keep button text shows the row was not changed.
    EXPECT_EQ (rig.rowOf (other)->keepButton().getButtonText(), "Keep forever");
}

TEST (RecordingsPanel, DownloadSavesShowsAndLogs)
{
    LogCapture log;
    PanelRig rig;
    // Thirteen seconds of frames, so the recording has a segment 1, which the fault below targets.
    const auto frames = recorded::aacFrames (13.0);
    const auto id = recorded::broadcastFrames (rig.client, "Easter: 9 AM", frames);
    ASSERT_TRUE (id.isNotEmpty());
    rig.open();
    auto* row = rig.rowOf (id);
    ASSERT_NE (row, nullptr);

    TempFolder downloads;
    ::setenv ("XDG_DOWNLOAD_DIR", downloads.get().getFullPathName().toRawUTF8(), 1);
    const auto target = rig.panel->defaultDownloadFile (row->getRec());
    // "Easter: 9 AM" loses its colon in the file name, which goes in the download folder named by
    // XDG_DOWNLOAD_DIR.
    EXPECT_EQ (target, downloads / "Grace Church - Easter 9 AM.aac");

    auto& button = row->downloadButton();
    // The button passed in shows the download's progress and outcome.
    rig.panel->saveTo (row->getRec(), target, &button);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_TRUE (button.getButtonText().startsWith ("Saving..."));
    ASSERT_TRUE (waitUntil ([&] { return button.isEnabled(); }, waitMs));
    EXPECT_EQ (button.getButtonText(), "Saved");
    // After the save, the file is revealed exactly once.
    EXPECT_EQ (rig.revealed, juce::Array<juce::File> ({ target }));
    // The file's size equals the sum of the frame sizes.
    EXPECT_EQ (target.getSize(),
               [&]
               {
                   juce::int64 n = 0;
                   for (const auto& f : frames)
                       n += (juce::int64) f.getSize();
                   return n;
               }());
    EXPECT_EQ (log.count ("Earlier services: download " + id + " saved to " + target.getFullPathName()), 1);

    // A connection that keeps dropping on one segment: nothing under the name, and the words.
    target.deleteFile();
    // Closes the connection on segment 1 five times, so the download cannot finish.
    rig.service.addFault (jsonObject ({ { "path", "/seg/demo/" + id + "/1.aac" }, { "close", true }, { "count", 5 } }));
    rig.panel->saveTo (row->getRec(), target, &button);
    ASSERT_TRUE (waitUntil ([&] { return button.isEnabled(); }, waitMs));
    EXPECT_EQ (button.getButtonText(), "Did not save. Try again.");
    EXPECT_FALSE (target.exists());
    // Nothing is left under the name: no partial file and no other file in the folder.
    EXPECT_EQ (downloads.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (log.count ("Earlier services: download " + id + " FAILED"), 1);
    // A failed download reveals nothing.
    EXPECT_EQ (rig.revealed.size(), 1);

    // Closing the panel while a download runs: the file is still written and logged.
    rig.service.reset();
    // Delays segment 1 by one second, so the panel is destroyed while the download runs.
    rig.service.addFault (jsonObject ({ { "path", "/seg/demo/" + id + "/1.aac" }, { "delayMs", 1000 } }));
    rig.panel->saveTo (row->getRec(), target, &button);
    rig.panel.reset();
    // The count of 2 includes the first, successful download's line.
    ASSERT_TRUE (waitUntil ([&] { return log.count ("saved to " + target.getFullPathName()) == 2; }, waitMs));
    EXPECT_TRUE (target.existsAsFile());
    // Runs the message loop so any reveal queued for the panel would happen before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (rig.revealed.size(), 1) << "nothing is shown for a panel that is gone";
}

TEST (RecordingsPanel, CopyLinkAndTheWebPage)
{
    PanelRig rig;
    const auto id = recorded::broadcastFrames (rig.client, "Morning", recorded::aacFrames (7.0));
    rig.open();
    auto* row = rig.rowOf (id);
    ASSERT_NE (row, nullptr);
    row->copyLinkButton().onClick();
    // The link is the service's base URL, then /c/, the slug, and ?r= with the recording id.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), rig.service.baseUrl() + "/c/demo?r=" + id);
    EXPECT_EQ (row->copyLinkButton().getButtonText(), "Copied!");

    rig.panel->webPageButton().onClick();
    ASSERT_EQ (rig.opened.size(), 1);
    // toString (false) leaves out parameters, so the page opened is exactly <base>/booth.
    EXPECT_EQ (rig.opened[0].toString (false), rig.service.baseUrl() + "/booth");
}

TEST (RecordingsPanel, FileNamesLoseTheCharactersNoFileNameMayHold)
{
    struct Case
    {
        juce::String church, title, expected;
    };
    // The whole name is trimmed after joining, not each part. "  Spaces  " + " - " + "  " trims to
    // "Spaces   -". In the last case, "C - " plus 86 characters gives exactly 90, ending mid-word
    // in "l".
    const Case cases[] = {
        { "Grace Church", "Easter: 9 AM", "Grace Church - Easter 9 AM" },
        { "St. John's \"Old\" <Kirk>", "a/b\\c*d?e|f", "St. John's Old Kirk - abcdef" },
        { "  Spaces  ", "  ", "Spaces   -" },
        { "Tabs\tand\nlines", "x", "Tabsandlines - x" },
        { "C", juce::String::repeatedString ("long ", 40),
          "C - " + juce::String::repeatedString ("long ", 40).substring (0, 86).trim() },
    };
    for (const auto& c : cases)
    {
        const auto name = ui::RecordingsPanel::downloadName (c.church, c.title);
        EXPECT_EQ (name, c.expected);
        // No name is longer than 90 characters.
        EXPECT_LE (name.length(), 90);
        // None of these characters survives in a name.
        EXPECT_FALSE (name.containsAnyOf ("\\/:*?\"<>|"));
    }
}

TEST (RecordingsPanel, RowTextsFromTheListReply)
{
    // 9:30 AM local, March 3, 2024; deletes is the same time a year later.
    const auto sunday = localMs (2024, 3, 3, 9, 30);
    const auto deletes = localMs (2025, 3, 3, 9, 30);
    struct Case
    {
        juce::var item;
        juce::String title, details, expiry;
    };
    // 90, 150 and 210 seconds show as 2, 2 and 4 min; 29 and 0 s as "under 1 min"; 3600 s as 60
    // min. Missing counts show 0, while values no service could send, and non-integer or string
    // ones, show "?" or "unknown". keep gives "Kept forever.", and a deletesAt of 0, -1 or 1e300
    // gives no expiry. Uploads put no date in their details, and an empty when adds nothing. A
    // loudness is rounded to whole units and shown only when it is a sensible number. The true
    // peak is not shown.
    const Case cases[] = {
        { item ({ { "id", "a" },
                  { "title", "" },
                  { "startedAt", sunday },
                  { "seconds", 90 },
                  { "unique", 12 },
                  { "peak", 7.0 },
                  { "hearts", 3 },
                  { "deletesAt", deletes } }),
          "Sunday, March 3, 9:30 AM", "Sunday, March 3, 9:30 AM  -  2 min  -  12 listeners  -  7 at once  -  3 hearts",
          "Deletes itself March 3, 2025. Press Keep forever to save it." },
        { item ({ { "id", "b" },
                  { "title", "Easter" },
                  { "startedAt", sunday },
                  { "seconds", 150 },
                  { "hidden", true },
                  { "keep", true } }),
          "Easter",
          "Sunday, March 3, 9:30 AM  -  2 min  -  0 listeners  -  0 at once  -  0 hearts  -  hidden from listeners",
          "Kept forever." },
        { item ({ { "id", "c" },
                  { "title", "Tape" },
                  { "startedAt", sunday },
                  { "seconds", 210 },
                  { "file", true },
                  { "when", "" } }),
          "Tape", "4 min  -  uploaded", "" },
        { item ({ { "id", "d" },
                  { "title", "Tape" },
                  { "startedAt", sunday },
                  { "seconds", 3600 },
                  { "file", true },
                  { "when", "May 1998" },
                  { "hidden", true },
                  { "deletesAt", 0 } }),
          "Tape", "60 min  -  uploaded  -  recorded May 1998  -  hidden from listeners", "" },
        // Values no service could mean show as unknown, not as they come.
        { item ({ { "id", "e" },
                  { "title", "" },
                  { "startedAt", -9223372036854775807.0 },
                  { "seconds", -3600 },
                  { "unique", -1 },
                  { "peak", (juce::int64) std::numeric_limits<juce::int64>::min() },
                  { "hearts", 2.5 },
                  { "deletesAt", 1e300 } }),
          "Date unknown", "Date unknown  -  length unknown  -  ? listeners  -  ? at once  -  ? hearts", "" },
        { item ({ { "id", "f" },
                  { "title", "Short" },
                  { "startedAt", "Sunday" },
                  { "seconds", 1e300 },
                  { "unique", 1e300 },
                  { "deletesAt", -1 } }),
          "Short", "Date unknown  -  length unknown  -  ? listeners  -  0 at once  -  0 hearts", "" },
        { item ({ { "id", "g" }, { "title", "Blessing" }, { "startedAt", sunday }, { "seconds", 29 } }), "Blessing",
          "Sunday, March 3, 9:30 AM  -  under 1 min  -  0 listeners  -  0 at once  -  0 hearts", "" },
        { item ({ { "id", "h" }, { "title", "Tape" }, { "seconds", 0 }, { "file", true } }), "Tape",
          "under 1 min  -  uploaded", "" },
        // The loudness the booth sent with its stop call, before the hidden note.
        { item ({ { "id", "i" },
                  { "title", "Loud" },
                  { "startedAt", sunday },
                  { "seconds", 120 },
                  { "hidden", true },
                  { "lufs", -17.24 },
                  { "truePeakDbtp", -3.0 } }),
          "Loud",
          juce::String (juce::CharPointer_UTF8 ("Sunday, March 3, 9:30 AM  -  2 min  -  0 listeners  -  0 at once  -  "
                                                "0 hearts  -  \xe2\x88\x92"
                                                "17 LUFS  -  hidden from listeners")),
          "" },
        { item ({ { "id", "j" }, { "title", "Quiet" }, { "startedAt", sunday }, { "seconds", 120 }, { "lufs", -31 } }),
          "Quiet",
          juce::String (juce::CharPointer_UTF8 ("Sunday, March 3, 9:30 AM  -  2 min  -  0 listeners  -  0 at once  -  "
                                                "0 hearts  -  \xe2\x88\x92"
                                                "31 LUFS")),
          "" },
        { item ({ { "id", "k" }, { "title", "Odd" }, { "startedAt", sunday }, { "seconds", 120 }, { "lufs", 1e300 } }),
          "Odd", "Sunday, March 3, 9:30 AM  -  2 min  -  0 listeners  -  0 at once  -  0 hearts", "" },
        { item ({ { "id", "l" }, { "title", "Odd" }, { "startedAt", sunday }, { "seconds", 120 }, { "lufs", "-17" } }),
          "Odd", "Sunday, March 3, 9:30 AM  -  2 min  -  0 listeners  -  0 at once  -  0 hearts", "" },
    };
    for (const auto& c : cases)
    {
        // makeRec turns one list entry into the row's texts, without a panel or a service.
        const auto rec = ui::RecordingsPanel::makeRec (c.item);
        EXPECT_EQ (rec.title, c.title);
        EXPECT_EQ (rec.details, c.details);
        EXPECT_EQ (rec.expiry, c.expiry);
    }
}

namespace
{
/** A panel over a server that answers every request with one fixed list reply. */
struct HostileRig
{
    FixedReplyServer server;
    ChurchSession session{ ServiceClient (server.baseUrl()) };
    BackgroundCalls calls;
    std::unique_ptr<ui::RecordingsPanel> panel;

    explicit HostileRig (const juce::String& reply)
        : server (200, reply)
    {
        look::BoothLook::installed();
    }

    // Waits for either a load or a re-enabled Refresh, so a reply that fails to load still ends
    // the wait.
    void open()
    {
        ASSERT_TRUE (server.running());
        session.setChurch ({ "DEMO2024", "demo", church });
        panel = std::make_unique<ui::RecordingsPanel> (calls, session);
        ASSERT_TRUE (waitUntil ([this] { return panel->isLoaded() || panel->refreshButton().isEnabled(); }, waitMs));
    }
};
} // namespace

TEST (RecordingsPanel, OnlyServicesBecomeRows)
{
    HostileRig rig (R"({"recordings": [1, "x", null, [], {"title": "no id"}, {"id": 7},
        {"id": "a", "title": "One\u0000 service"}, true, {"id": "b", "title": "Two"}]})");
    rig.open();
    EXPECT_EQ (rig.panel->getStatus(), "2 services. Newest first.");
    ASSERT_EQ (rig.panel->getNumRows(), 2);
    // The NUL is replaced by one character, and the rest of the title is kept.
    EXPECT_EQ (rig.panel->getRow (0)->getRec().title, "One" + juce::String::charToString (0xfffd) + " service")
        << "one odd character costs only itself";
    EXPECT_EQ (rig.panel->getRow (1)->getRec().id, "b");
}

TEST (RecordingsPanel, AHugeListShowsTheNewestAndSaysHowManyMore)
{
    // Sixty thousand services in one reply (under the size a reply may have).
    constexpr int listed = 60000;
    // The ids run r0 to r59999, in reply order.
    juce::MemoryOutputStream reply;
    reply << "{\"recordings\": [";
    for (int i = 0; i < listed; ++i)
        reply << (i > 0 ? "," : "") << "{\"id\":\"r" << i << "\"}";
    reply << "]}";
    // The reply stays under the reply-size limit, so only the row cap is tested.
    ASSERT_LT (reply.getDataSize(), ServiceClient::maxApiReplyBytes);

    HostileRig rig (reply.toString());
    rig.open();
    ASSERT_TRUE (rig.panel->isLoaded());
    // The rows stop at maxRows, taken in the reply's order: r0 first, through r499.
    ASSERT_EQ (rig.panel->getNumRows(), ui::RecordingsPanel::maxRows);
    EXPECT_EQ (rig.panel->getRow (0)->getRec().id, "r0") << "the newest come first";
    EXPECT_EQ (rig.panel->getRow (ui::RecordingsPanel::maxRows - 1)->getRec().id,
               "r" + juce::String (ui::RecordingsPanel::maxRows - 1));
    // The status gives the full count, the number shown, and the rest: 60000 - 500 = 59500.
    EXPECT_EQ (rig.panel->getStatus(), "60000 services. The newest 500 are shown here, newest first; the church's web "
                                       "page lists the other 59500.");
}

TEST (RecordingsPanel, EveryButtonTextFitsItsButton)
{
    look::BoothLook::installed();
    ui::RecordingsPanel::Rec rec;
    rec.id = "a";
    rec.title = "Sunday";
    // Not hidden and not kept, then hidden and kept, so both texts of the hide and keep buttons
    // are measured.
    for (const auto& [hidden, keep] : { std::pair{ false, false }, std::pair{ true, true } })
    {
        rec.hidden = hidden;
        rec.keep = keep;
        // The row of a panel at its own width, and at the narrowest a panel is on a small screen.
        for (const int rowWidth : { 850, 760 })
        {
            // A fresh server with an empty list for each width, so every panel starts the same.
            FixedReplyServer server (200, R"({"recordings": []})");
            BackgroundCalls calls;
            ChurchSession session (ServiceClient (server.baseUrl()));
            session.setChurch ({ "DEMO2024", "demo", church });
            ui::RecordingsPanel panel (calls, session);
            // The row is made straight from rec, not from a reply.
            ui::RecordingsPanel::Row row (panel, rec);
            row.setSize (rowWidth, 112);
            // Arms delete so its longest text is the one measured.
            row.deleteButton().onClick(); // "Really delete? Press again"
            const auto font = look::font (ui::RecordingsPanel::Row::buttonFontSize, true);
            int right = 0;
            for (auto* b : { &row.renameButton(), &row.hideButton(), &row.keepButton(), &row.downloadButton(),
                             &row.copyLinkButton(), &row.deleteButton() })
            {
                const auto text = b->getButtonText();
                // Each button must be at least as wide as its text in the row's font, plus 12 px.
                EXPECT_GE ((float) b->getWidth(), font.getStringWidthFloat (text) + 12.0f)
                    << text << " at a row of " << rowWidth;
                // Buttons run left to right without overlapping.
                EXPECT_GE (b->getX(), right) << "in order, without overlap";
                right = b->getRight();
            }
            // The last button ends at least 10 px short of the row's right edge.
            EXPECT_LE (right, rowWidth - 10);
        }
    }
}

TEST (RecordingsPanel, ARefusalIsToldWithTheServicesReasonNotAsTheInternet)
{
    HostileRig rig (R"({"recordings": [{"id": "a", "title": "One"}]})");
    rig.open();
    ASSERT_EQ (rig.panel->getNumRows(), 1);
    const struct
    {
        int status;
        const char* body;
        juce::String saved, loaded;
    } cases[] = {
        { 400, R"({"error": "Names are at most 80 characters."})",
          "Did not save: Names are at most 80 characters. Try again.",
          "Could not load the list: Names are at most 80 characters. Then press Refresh." },
        { 403, "{}", "Did not save: the service refused it. Try again.",
          "Could not load the list: the service refused it. Then press Refresh." },
        { 413, "{}", "Did not save: the service found it too large. Try again.",
          "Could not load the list: the service found it too large. Then press Refresh." },
        { 503, "{}", "Did not save: the service is having trouble. Wait a minute. Try again.",
          "Could not load the list: the service is having trouble. Wait a minute. Then press Refresh." },
    };
    for (const auto& c : cases)
    {
        // The new reply answers every later request, so the hide and the refresh both meet the
        // same refusal.
        rig.server.setReply (c.status, c.body);
        rig.panel->getRow (0)->hideButton().onClick();
        ASSERT_TRUE (waitUntil ([&] { return rig.panel->getStatus() != "Saving..."; }, waitMs));
        EXPECT_EQ (rig.panel->getStatus(), c.saved) << c.status;
        rig.panel->refreshButton().onClick();
        ASSERT_TRUE (waitUntil ([&] { return rig.panel->refreshButton().isEnabled(); }, waitMs));
        EXPECT_EQ (rig.panel->getStatus(), c.loaded) << c.status;
        // A refused refresh keeps the rows shown before.
        ASSERT_EQ (rig.panel->getNumRows(), 1) << "the rows shown before stay";
    }
}
