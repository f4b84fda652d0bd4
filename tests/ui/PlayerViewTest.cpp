// The player view on a running engine: the mixer pulls SONGS every 10 ms and the ends of songs
// arrive on this (the message) thread. The view's controls are clicked through JUCE's click
// path; drags are handed to the view as JUCE hands them to a drop target.
#include "ui/PlayerView.h"

#include "PanelTesting.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/VirtualDeviceRegistry.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using paneltest::click;
using paneltest::findButton;

TEST (PlayerTexts, ClockReadsWholeMinutesAndPaddedSeconds)
{
    // Negative times read 0:00, fractions of a second are dropped rather than rounded (0.99 is
    // 0:00, 59.99 is 0:59), and minutes do not roll over into hours: 4500 seconds is 75 minutes,
    // so 75:00.
    const std::pair<double, const char*> table[] = { { -3.0, "0:00" },  { 0.0, "0:00" },    { 0.99, "0:00" },
                                                     { 1.0, "0:01" },   { 59.99, "0:59" },  { 60.0, "1:00" },
                                                     { 187.0, "3:07" }, { 4500.0, "75:00" } };
    for (const auto& [seconds, text] : table)
        EXPECT_EQ (PlayerView::formatClock (seconds), text) << seconds;
}

// Elapsed drops the fraction while remaining rounds it up: at 10.7 of 200 seconds elapsed reads
// 0:10, and the 189.3 seconds left round up to 190, shown as -3:10.
TEST (PlayerTexts, ElapsedIsTruncatedAndRemainingRoundedUp)
{
    struct Case
    {
        double position, length;
        bool current;
        const char* elapsed;
        const char* remaining;
    };
    // At 59.9 of 60 the 0.1 left still reads -0:01, the very end reads -0:00, and a song that is
    // not the current one shows 0:00 for both, without the minus.
    for (const auto& c : { Case{ 10.7, 200.0, true, "0:10", "-3:10" }, Case{ 0.0, 200.0, true, "0:00", "-3:20" },
                           Case{ 59.9, 60.0, true, "0:59", "-0:01" }, Case{ 60.0, 60.0, true, "1:00", "-0:00" },
                           Case{ 0.0, 1.0, false, "0:00", "0:00" } })
    {
        EXPECT_EQ (PlayerView::elapsedText (c.position, c.length, c.current), c.elapsed) << c.position;
        EXPECT_EQ (PlayerView::remainingText (c.position, c.length, c.current), c.remaining) << c.position;
    }
}

// The cases show y plus the scroll rounded to the nearest row boundary and then held between 0 and
// the song count: with 30-pixel rows 14 gives 0, 15 gives 1 and 45 gives 2, while 500 is held at 5
// of 5 and -40 at 0.
TEST (PlayerTexts, InsertionIndexRoundsToTheNearestRowBoundaryWithinTheList)
{
    struct Case
    {
        int y, rowHeight, scroll, songs, index;
    };
    // Scrolled by 60, a y of 15 reads as 75, so index 3; a row height of 0 gives the end of the
    // list, 4 of 4, and an empty list gives 0.
    for (const auto& c :
         { Case{ 0, 30, 0, 5, 0 }, Case{ 14, 30, 0, 5, 0 }, Case{ 15, 30, 0, 5, 1 }, Case{ 44, 30, 0, 5, 1 },
           Case{ 45, 30, 0, 5, 2 }, Case{ 500, 30, 0, 5, 5 }, Case{ -40, 30, 0, 5, 0 }, Case{ 15, 30, 60, 5, 3 },
           Case{ 10, 0, 0, 4, 4 }, Case{ 10, 30, 0, 0, 0 } })
        EXPECT_EQ (PlayerView::insertionIndex (c.y, c.rowHeight, c.scroll, c.songs), c.index)
            << "y " << c.y << " row height " << c.rowHeight << " scroll " << c.scroll;
}

// The flag picks the reason: true reads as a missing file, false as one that could not be opened;
// the file name is quoted as given.
TEST (PlayerTexts, ASkippedSongIsNamedWithWhy)
{
    EXPECT_EQ (PlayerView::skipNotice ({ "Amazing Grace.mp3", true }),
               "Skipped \"Amazing Grace.mp3\": the file is missing. Add it again or remove it.");
    EXPECT_EQ (PlayerView::skipNotice ({ "Hymn 12.wav", false }),
               "Skipped \"Hymn 12.wav\": the file could not be opened. Add it again or remove it.");
}

// One refused file keeps its reason whole, full stop included; several are counted, each reason
// goes in parentheses without its full stop, the entries are joined by commas with "and" before
// the last, and no files give an empty string.
TEST (PlayerTexts, RefusedFilesAreNamedWithWhyInOneSentence)
{
    EXPECT_EQ (PlayerView::refusalNotice ({ { "Offertory.wma", "the file type is not supported." } }),
               "Cannot play \"Offertory.wma\": the file type is not supported.");
    EXPECT_EQ (PlayerView::refusalNotice (
                   { { "a.mp3", "the file is damaged or is not a sound file." }, { "b.wav", "the file is empty." } }),
               "Cannot play 2 of the files: \"a.mp3\" (the file is damaged or is not a sound file) and \"b.wav\" "
               "(the file is empty).");
    EXPECT_EQ (PlayerView::refusalNotice ({ { "a.txt", "the file type is not supported." },
                                            { "b", "it is not an ordinary file." },
                                            { "c.wav", "the file is missing." } }),
               "Cannot play 3 of the files: \"a.txt\" (the file type is not supported), \"b\" (it is not an "
               "ordinary file) and \"c.wav\" (the file is missing).");
    EXPECT_EQ (PlayerView::refusalNotice ({}), "");
}

// Each test builds its own engine only after the virtual device registry is reset and the virtual
// audio system chosen.
class PlayerViewTest : public ::testing::Test
{
protected:
    PlayerViewTest()
    {
        look::BoothLook::installed();
        VirtualDeviceRegistry::instance().reset();
        chooseAudioSystem ("virtual");
        Engine::Options options;
        options.runDiagnostics = false;
        engine = std::make_unique<Engine> (options);
    }

    // The view was made on *engine, so it is destroyed before that engine.
    ~PlayerViewTest() override
    {
        view.reset();
        engine.reset();
    }

    // The callbacks count reorders and collect notice texts for the checks, and the first tick
    // brings the view up to the engine's song list; songs added later need another tick.
    void makeView()
    {
        view = std::make_unique<PlayerView> (*engine);
        view->setSize (440, 520);
        view->onReordered = [this] { ++reorders; };
        view->onNotice = [this] (const juce::String& text) { notices.add (text); };
        view->tick();
    }

    /** Songs named "A", "B", ... of the given length each, added through the engine. */
    void addSongs (int count, double seconds)
    {
        juce::Array<juce::File> files;
        for (int k = 0; k < count; ++k)
        {
            // Names run from 'A', so three songs are A.wav, B.wav and C.wav, and their titles read
            // A, B and C in order().
            const auto file = folder / (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + k)) + ".wav");
            // Two channels of a quiet 440 Hz sine at 48 kHz, seconds times 48000 frames long: 0.3
            // seconds gives 14400 frames.
            audiofiles::writeWav (file, audiofiles::sine (2, static_cast<int> (seconds * 48000), 440.0, 0.1), 48000);
            files.add (file);
        }
        engine->addSongs (files);
        ASSERT_EQ (engine->getSongs().size(), static_cast<size_t> (count));
    }

    // The titles run together in engine order, so after B moves up three songs read "BAC".
    juce::String order() const
    {
        juce::String text;
        for (const auto& song : engine->getSongs())
            text += song.title;
        return text;
    }

    /** Hands the view a drop of row `from` at the height of insertion index `index`. */
    void drop (int from, int index)
    {
        // The drag names its row as "song:<from>", comes from the list box and points at the top
        // edge of row index: with 30-pixel rows, index 5 lies 150 pixels below the list's top.
        const juce::DragAndDropTarget::SourceDetails details (
            "song:" + juce::String (from), &view->listBox(),
            { 100, view->listBox().getY() + index * view->listBox().getRowHeight() });
        ASSERT_TRUE (view->isInterestedInDragSource (details));
        view->itemDragMove (details);
        // The drop line shows index while the drag moves and is cleared to -1 once the drop is
        // handled.
        EXPECT_EQ (view->dropRow(), index);
        view->itemDropped (details);
        EXPECT_EQ (view->dropRow(), -1);
    }

    TempFolder folder;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<PlayerView> view;
    int reorders = 0;
    juce::StringArray notices;
};
} // namespace

TEST_F (PlayerViewTest, UpAndDownMoveTheHighlightedSongAndStopAtTheEnds)
{
    addSongs (3, 1.0);
    makeView();
    auto& list = view->listBox();

    // Moving row 1 up puts B first, the highlight follows the song to row 0, and onReordered fires
    // once.
    list.selectRow (1);
    click (findButton (*view, "Up"));
    EXPECT_EQ (order(), "BAC");
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_EQ (reorders, 1);

    // A move past either end changes nothing and is not counted as a reorder.
    click (findButton (*view, "Up")); // already first
    EXPECT_EQ (order(), "BAC");
    EXPECT_EQ (reorders, 1);

    list.selectRow (2);
    click (findButton (*view, "Down")); // already last
    EXPECT_EQ (order(), "BAC");
    EXPECT_EQ (reorders, 1);

    list.selectRow (0);
    click (findButton (*view, "Down"));
    EXPECT_EQ (order(), "ABC");
    EXPECT_EQ (list.getSelectedRow(), 1);
    EXPECT_EQ (reorders, 2);

    list.deselectAllRows();
    click (findButton (*view, "Up"));
    click (findButton (*view, "Down"));
    EXPECT_EQ (order(), "ABC") << "nothing without a highlighted song";
    EXPECT_EQ (reorders, 2);
}

TEST_F (PlayerViewTest, DroppingARowInsertsItBeforeTheRowUnderTheDropLine)
{
    addSongs (6, 1.0);
    makeView();

    // From ABCDEF, row 2 (C) dropped at index 5 lands before F, giving ABDECF; a row dropped on
    // either of its own edges (2 at 2 or 3) leaves the order alone and counts no reorder; index 6
    // lies past the last row, so A goes to the end.
    struct Case
    {
        int from, index;
        const char* order;
        int reorders;
    };
    // Rows counted from 0; each case starts from the order the one before left.
    for (const auto& c : { Case{ 2, 5, "ABDECF", 1 }, Case{ 4, 2, "ABCDEF", 2 }, Case{ 2, 2, "ABCDEF", 2 },
                           Case{ 2, 3, "ABCDEF", 2 }, Case{ 0, 6, "BCDEFA", 3 }, Case{ 5, 0, "ABCDEF", 4 } })
    {
        drop (c.from, c.index);
        EXPECT_EQ (order(), c.order) << c.from << " to " << c.index;
        EXPECT_EQ (reorders, c.reorders) << c.from << " to " << c.index;
    }

    // Drags that do not describe a song row are refused; a move 31 pixels below the list top
    // rounds to index 1, and leaving the view clears the line.
    const juce::DragAndDropTarget::SourceDetails other ("file:3", nullptr, {});
    EXPECT_FALSE (view->isInterestedInDragSource (other));
    view->itemDragMove ({ "song:1", nullptr, { 100, view->listBox().getY() + 31 } });
    EXPECT_EQ (view->dropRow(), 1);
    view->itemDragExit ({ "song:1", nullptr, {} });
    EXPECT_EQ (view->dropRow(), -1);

    // The range 2 to 3 holds row 2 only, so the drag is described as that row; with row 4 added
    // two rows are selected, and no description is given.
    juce::SparseSet<int> rows;
    rows.addRange ({ 2, 3 });
    EXPECT_EQ (view->getDragSourceDescription (rows).toString(), "song:2");
    rows.addRange ({ 4, 5 });
    EXPECT_TRUE (view->getDragSourceDescription (rows).isVoid()) << "only a single row is dragged";
}

TEST_F (PlayerViewTest, ChosenSongsAreAddedInTheirOrderAndTheOthersAreNamedWithWhy)
{
    addSongs (1, 1.0);
    makeView();
    const auto tone = audiofiles::sine (2, 4800, 440.0, 0.1);
    ASSERT_TRUE (audiofiles::writeWav (folder / "Gloria.wav", tone, 48000));
    ASSERT_TRUE (audiofiles::writeWav (folder / "Amen.wav", tone, 48000));
    ASSERT_TRUE ((folder / "notes.txt").replaceWithText ("not a song"));
    // A zero-length file, which the check refuses as empty.
    ASSERT_TRUE ((folder / "Silent.wav").create());

    // The songs are checked while the message loop runs on, so the test waits for checkingSongs to
    // clear; the playable ones follow the existing A in the order chosen, and the text file is
    // named in one notice.
    view->songsChosen ({ folder / "Gloria.wav", folder / "notes.txt", folder / "Amen.wav" });
    ASSERT_TRUE (waitUntil ([&] { return ! view->checkingSongs(); }, 10000));
    EXPECT_EQ (order(), "AGloriaAmen");
    EXPECT_EQ (view->getNumRows(), 3);
    EXPECT_EQ (notices, juce::StringArray ("Cannot play \"notes.txt\": the file type is not supported."));

    // An empty choice stands for a cancelled dialog: no check starts, so checkingSongs is false at
    // once.
    view->songsChosen ({}); // cancelled
    EXPECT_FALSE (view->checkingSongs());
    view->songsChosen ({ folder / "Silent.wav" });
    ASSERT_TRUE (waitUntil ([&] { return ! view->checkingSongs(); }, 10000));
    EXPECT_EQ (order(), "AGloriaAmen");
    EXPECT_EQ (notices[1], "Cannot play \"Silent.wav\": the file is empty.");
    // Adding songs is not a reorder, so onReordered never fired here.
    EXPECT_EQ (reorders, 0);
}

TEST_F (PlayerViewTest, SongFilesDroppedFromTheFileManagerAreAddedAsChosenOnesAre)
{
    makeView();
    ASSERT_TRUE (audiofiles::writeWav (folder / "Gloria.wav", audiofiles::sine (2, 4800, 440.0, 0.1), 48000));
    ASSERT_TRUE ((folder / "notes.txt").replaceWithText ("not a song"));
    const juce::StringArray dragged{ (folder / "notes.txt").getFullPathName(),
                                     (folder / "Gloria.wav").getFullPathName() };

    // Dropped paths go through the same check as chosen ones: the text file is refused with the
    // same notice, and the sound file is added.
    EXPECT_TRUE (view->isInterestedInFileDrag (dragged));
    view->filesDropped (dragged, 20, 40);
    ASSERT_TRUE (waitUntil ([&] { return ! view->checkingSongs(); }, 10000));
    EXPECT_EQ (order(), "Gloria");
    EXPECT_EQ (notices, juce::StringArray ("Cannot play \"notes.txt\": the file type is not supported."));
}

TEST_F (PlayerViewTest, APipePickedAsASongNeverHoldsUpTheWindow)
{
    // Opening a pipe to read waits until something writes into it: for ever.
    makeView();
    const auto pipe = folder / "Stream.mp3";
    // mkfifo returns 0 on success; the pipe carries a .mp3 name, yet the notice refuses it as not
    // an ordinary file rather than for its type.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (audiofiles::writeWav (folder / "Gloria.wav", audiofiles::sine (2, 4800, 440.0, 0.1), 48000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    view->songsChosen ({ pipe, folder / "Gloria.wav" });
    // songsChosen must return within a second even with the pipe among the files.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0) << "the window goes on at once";
    ASSERT_TRUE (waitUntil ([&] { return ! view->checkingSongs(); }, 10000));
    EXPECT_EQ (order(), "Gloria");
    EXPECT_EQ (notices, juce::StringArray ("Cannot play \"Stream.mp3\": it is not an ordinary file."));
}

TEST_F (PlayerViewTest, RemoveTakesTheHighlightedSongOffTheListAndLeavesItsFile)
{
    addSongs (3, 1.0);
    makeView();
    // The path is read before the removal, while row 1 is still B.
    const juce::File fileB (engine->getSongs()[1].path);

    click (findButton (*view, "Remove"));
    EXPECT_EQ (order(), "ABC") << "nothing without a highlighted song";

    view->listBox().selectRow (1);
    click (findButton (*view, "Remove"));
    EXPECT_EQ (order(), "AC");
    // Removing takes the song off the list only: B's file stays on disk, and the view shows two
    // rows.
    EXPECT_TRUE (fileB.existsAsFile());
    EXPECT_EQ (view->getNumRows(), 2);
    EXPECT_EQ (reorders, 0);
}

TEST_F (PlayerViewTest, PlayStopAndNextDriveTheEngine)
{
    makeView();
    click (findButton (*view, "Play"));
    // With no songs, Play leaves nothing current, which the engine reports as -1.
    EXPECT_EQ (engine->currentSong(), -1) << "an empty list plays nothing";

    addSongs (3, 20.0);
    // Songs of 20 seconds, so none ends while the buttons are tried, and the view learns of them
    // only on this tick.
    view->tick();
    click (findButton (*view, "Play"));
    EXPECT_EQ (engine->currentSong(), 0) << "nothing highlighted plays the first";
    click (findButton (*view, "Next"));
    EXPECT_EQ (engine->currentSong(), 1);
    click (findButton (*view, "Stop"));
    EXPECT_EQ (engine->currentSong(), -1);

    view->listBox().selectRow (2);
    click (findButton (*view, "Play"));
    EXPECT_EQ (engine->currentSong(), 2);
    // A double click (click count 2) on row 0 plays that row, though row 2 is highlighted.
    view->listBoxItemDoubleClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0,
                                                         0, 0, 0, 0, view.get(), view.get(), {}, {}, {}, 2, false));
    EXPECT_EQ (engine->currentSong(), 0);
}

TEST_F (PlayerViewTest, TheSwitchesStartFromTheEngineAndSetIt)
{
    // The engine is set before the view exists, so the toggles must take these values rather than
    // their own defaults.
    engine->setAutoNext (false);
    engine->setLoop (true);
    makeView();
    auto* autoNext = findButton (*view, "Play next automatically");
    auto* repeat = findButton (*view, "Repeat the list");
    ASSERT_NE (autoNext, nullptr);
    ASSERT_NE (repeat, nullptr);
    EXPECT_FALSE (autoNext->getToggleState());
    EXPECT_TRUE (repeat->getToggleState());

    click (autoNext);
    click (repeat);
    EXPECT_TRUE (engine->autoNext());
    EXPECT_FALSE (engine->loops());
}

TEST_F (PlayerViewTest, AutoNextAndRepeatDecideWhatFollowsTheEndOfASong)
{
    // Songs of 0.3 seconds, so their ends arrive well within the waits below.
    addSongs (2, 0.3);
    makeView();
    auto* autoNext = findButton (*view, "Play next automatically");
    auto* repeat = findButton (*view, "Repeat the list");
    // The engine's starting states: auto next on, repeat off.
    ASSERT_TRUE (autoNext->getToggleState());
    ASSERT_FALSE (repeat->getToggleState());

    // Auto next on, repeat off: the first song leads to the second, and the list ends there.
    click (findButton (*view, "Play"));
    ASSERT_TRUE (waitUntil ([&] { return engine->currentSong() == 1; }, 10000));
    ASSERT_TRUE (waitUntil ([&] { return engine->currentSong() == -1; }, 10000));

    // Repeat on: after the last song the first plays again.
    click (repeat);
    // Starting from the last row shows the wrap: the end of that row's song leads back to row 0.
    view->listBox().selectRow (1);
    click (findButton (*view, "Play"));
    ASSERT_TRUE (waitUntil ([&] { return engine->currentSong() == 0; }, 10000));
    click (findButton (*view, "Stop"));

    // Auto next off: the end of a song stops the player.
    click (autoNext);
    view->listBox().selectRow (0);
    click (findButton (*view, "Play"));
    // Play makes row 0 current at once; the wait then sees its end stop the player.
    ASSERT_EQ (engine->currentSong(), 0);
    ASSERT_TRUE (waitUntil ([&] { return engine->currentSong() == -1; }, 10000));
}

TEST_F (PlayerViewTest, ASongThatNoLongerOpensIsSkippedWithOneNoticeNamingIt)
{
    // Two ways a listed song can fail to open: its file deleted, or its contents replaced with
    // text that is not sound.
    struct Case
    {
        bool missing;
        const char* notice;
    };
    for (const auto& c :
         { Case{ true, "Skipped \"A.wav\": the file is missing. Add it again or remove it." },
           Case{ false, "Skipped \"A.wav\": the file could not be opened. Add it again or remove it." } })
    {
        // Each case starts from an empty list and no notices, with the song stopped before the
        // list is emptied; makeView then replaces the previous case's view.
        engine->stopSong();
        while (! engine->getSongs().empty())
            engine->removeSong (0);
        notices.clear();
        addSongs (2, 20.0);
        makeView();

        const juce::File a (engine->getSongs()[0].path);
        if (c.missing)
            ASSERT_TRUE (a.deleteFile());
        else
            ASSERT_TRUE (a.replaceWithText ("not a sound file"));

        // A fails to open when played, so the engine goes on to B at once, but the notice reaches
        // onNotice only on one of the view's ticks.
        click (findButton (*view, "Play"));
        EXPECT_EQ (engine->currentSong(), 1) << "the next song plays instead";
        ASSERT_TRUE (waitUntil (
            [&]
            {
                view->tick();
                return notices.size() > 0;
            },
            2000))
            << "the view's next tick tells";
        // Half a second more of the loop and another tick must not repeat the notice.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        view->tick(); // told once
        EXPECT_EQ (notices, juce::StringArray (c.notice));
    }
}

// The first picture shows the empty panel; the second shows four songs, one with a long title, the
// second row playing, the third highlighted and a drop line below it.
TEST_F (PlayerViewTest, PicturesOfTheListTheDropLineAndTheEmptyPanel)
{
    makeView();
    paneltest::writePicture (*view, "panel-player-empty");

    addSongs (4, 200.0);
    // The title is taken when a song is added, so the fourth file is renamed, removed and added
    // again to end the list with a long title.
    juce::File (engine->getSongs()[3].path).moveFileTo (folder / "Amazing Grace (choir and organ, full version).wav");
    engine->removeSong (3);
    engine->addSongs ({ folder / "Amazing Grace (choir and organ, full version).wav" });
    view->tick();
    engine->playSong (1);
    view->listBox().selectRow (2);
    // A drag at the top edge of row 3 (90 pixels down with 30-pixel rows) draws the drop line
    // there; no drop follows, so the line stays for the picture.
    view->itemDragMove ({ "song:2", nullptr, { 100, view->listBox().getY() + 3 * 30 } });
    view->tick();
    paneltest::writePicture (*view, "panel-player");

    const auto image = paneltest::snapshot (*view);
    const auto& list = view->listBox();
    // With the list at y 100 and 30-pixel rows the line is sampled at y 190, 40 pixels in from the
    // list's left, and must match the accent within 6 per channel.
    const int barY = list.getY() + 3 * list.getRowHeight() - 1 + 1;
    EXPECT_TRUE (paneltest::near (image.getPixelAt (list.getX() + 40, barY), look::colour (look::accentLight)))
        << image.getPixelAt (list.getX() + 40, barY).toDisplayString (false);
    // The playing row's face, left of its marker, is the blue of the playing row.
    const int playingY = list.getY() + list.getRowHeight() + 4;
    // A looser tolerance of 12 per channel, sampled 5 pixels in and 4 below the top of row 1.
    EXPECT_TRUE (paneltest::near (image.getPixelAt (list.getX() + 5, playingY), look::colour (look::selectionFill), 12))
        << image.getPixelAt (list.getX() + 5, playingY).toDisplayString (false);
}
