/*
 * Runs the song-player panel over an Engine that owns the song list. The ListBox model methods
 * read the engine on every row paint, and each edit goes to the engine before the list reloads.
 * Added or dropped files are checked as a batch on one pool thread. The results come back to the
 * message thread through callAsync, guarded by a SafePointer. tick polls the engine for the
 * playing row, changes in count and skipped songs, and uses lastCurrent, lastCount and wasCurrent
 * to redraw only what changed. Row drags carry a "song:" description, and insertionIndex and
 * moveSong turn the drop into a move.
 */
#include "ui/PlayerView.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace
{
constexpr int rowHeight = 30;
// Marks drag descriptions made by this list. itemDropped reads the row number that follows it.
const juce::String dragPrefix = "song:";

void styleTransport (juce::TextButton& b, juce::Colour fill, juce::Colour text)
{
    // Both text colours are the same, so a toggled state does not change the label, and the
    // outline is transparent.
    b.setColour (juce::TextButton::buttonColourId, fill);
    b.setColour (juce::TextButton::textColourOffId, text);
    b.setColour (juce::TextButton::textColourOnId, text);
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    b.getProperties().set ("font", 16.0f);
}
} // namespace

PlayerView::PlayerView (Engine& e)
    : engine (e)
{
    look::styleButton (addButton, "Add songs", look::colour (look::selectionFill), 14.0f);
    addButton.setTooltip ("Add songs from this computer to the list.");
    look::styleButton (removeButton, "Remove", look::colour (look::buttonFill), 14.0f);
    removeButton.setTooltip ("Take the highlighted song off the list. The file itself is not deleted.");
    look::styleButton (upButton, "Up", look::colour (look::buttonFill), 14.0f);
    upButton.setTooltip ("Move the highlighted song up the list. You can also drag songs with the mouse.");
    look::styleButton (downButton, "Down", look::colour (look::buttonFill), 14.0f);
    downButton.setTooltip ("Move the highlighted song down the list. You can also drag songs with the mouse.");

    look::stylePrimary (playButton);
    playButton.getProperties().set ("font", 16.0f);
    playButton.setTooltip ("Play the highlighted song on the SONGS channel.");
    styleTransport (stopButton, look::colour (look::alert), juce::Colours::white);
    stopButton.setTooltip ("Stop the song.");
    styleTransport (nextButton, look::colour (look::buttonFill), look::colour (look::text));
    nextButton.setTooltip ("Go to the next song on the list.");

    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setMultipleSelectionEnabled (false);

    // The switches start from the engine's state without a notification, so their onClick handlers
    // do not run and write the same values back.
    autoNextToggle.setToggleState (engine.autoNext(), juce::dontSendNotification);
    repeatToggle.setToggleState (engine.loops(), juce::dontSendNotification);

    for (auto* c :
         std::initializer_list<juce::Component*>{ &addButton, &removeButton, &upButton, &downButton, &playButton,
                                                  &stopButton, &nextButton, &list, &autoNextToggle, &repeatToggle })
        addAndMakeVisible (c);

    addButton.onClick = [this] { chooseSongs(); };
    removeButton.onClick = [this]
    {
        // selectedRow gives -1 unless exactly one row is selected, so Remove, Up and Down do
        // nothing then.
        if (const int row = selectedRow(); row >= 0)
        {
            engine.removeSong (row);
            list.updateContent();
            // songsChanged records the new count, so the next tick does not report this removal a
            // second time.
            songsChanged();
        }
    };
    upButton.onClick = [this]
    {
        // Up on row 0 asks for -1, which moveSong clamps back to 0, so nothing moves.
        if (const int row = selectedRow(); row >= 0)
            moveSong (row, row - 1);
    };
    downButton.onClick = [this]
    {
        if (const int row = selectedRow(); row >= 0)
            moveSong (row, row + 1);
    };
    playButton.onClick = [this]
    {
        // With no selection, Play starts the first song: jmax(-1, 0) is 0.
        if (getNumRows() > 0)
            engine.playSong (juce::jmax (selectedRow(), 0));
    };
    stopButton.onClick = [this] { engine.stopSong(); };
    nextButton.onClick = [this] { engine.nextSong(); };
    autoNextToggle.onClick = [this]
    {
        engine.setAutoNext (autoNextToggle.getToggleState());
        songsChanged();
    };
    repeatToggle.onClick = [this]
    {
        engine.setLoop (repeatToggle.getToggleState());
        songsChanged();
    };
}

PlayerView::~PlayerView() = default;

//==============================================================================
juce::String PlayerView::formatClock (double seconds)
{
    // Truncates to whole seconds, and anything below 1 (negatives too) counts as 0. For example,
    // 187.9 becomes 187, which gives "3:07".
    const int whole = seconds < 1.0 ? 0 : static_cast<int> (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String PlayerView::elapsedText (double position, double, bool current)
{
    // Elapsed is floored here and remaining is ceiled below, so the two add up to the length. With
    // position 10.4 of 200, this gives "0:10" and "-3:10".
    return formatClock (current ? std::floor (position) : 0.0);
}

juce::String PlayerView::remainingText (double position, double length, bool current)
{
    if (! current)
        return "0:00";
    return "-" + formatClock (std::ceil (length - position));
}

int PlayerView::insertionIndex (int y, int rowH, int scrollY, int numSongs)
{
    // A row height below 1 would divide by zero, so the drop goes to the end of the list.
    if (rowH < 1)
        return numSongs;
    // Adding half a row rounds to the nearest row boundary. With rows of 30 px and no scroll, y 44
    // gives (15+44)/30 = 1 and y 46 gives 2. The result is clamped to 0..numSongs.
    return juce::jlimit (0, juce::jmax (numSongs, 0), (rowH / 2 + scrollY + y) / rowH);
}

juce::String PlayerView::skipNotice (const SkippedSong& song)
{
    return "Skipped \"" + song.fileName +
           "\": " + (song.missing ? "the file is missing." : "the file could not be opened.") +
           " Add it again or remove it.";
}

int PlayerView::insertionIndexAt (int y) const
{
    const auto* viewport = list.getViewport();
    const int scroll = viewport != nullptr ? viewport->getViewPositionY() : 0;
    // Converts y to the list's own coordinates and adds the scroll offset, which is 0 when the
    // list has no viewport.
    return insertionIndex (y - list.getY(), list.getRowHeight(), scroll, static_cast<int> (engine.getSongs().size()));
}

int PlayerView::selectedRow() const
{
    return list.getNumSelectedRows() == 1 ? list.getSelectedRow() : -1;
}

void PlayerView::moveSong (int from, int to)
{
    const int n = static_cast<int> (engine.getSongs().size());
    // The target is clamped into 0..n-1. With an empty list, any from is at least n, so the call
    // returns below.
    const int target = n > 0 ? juce::jlimit (0, n - 1, to) : 0;
    if (from < 0 || from >= n || from == target)
    {
        repaint (listArea);
        return;
    }

    engine.moveSong (from, target);
    list.updateContent();
    // Selecting the target keeps the moved song highlighted, so pressing Up or Down again keeps
    // moving the same song.
    list.selectRow (target);
    list.repaint();
    repaint (listArea);
    if (onReordered)
        onReordered();
}

void PlayerView::chooseSongs()
{
    // The chooser is kept as a member because launchAsync returns at once and the dialog needs it
    // alive until the callback.
    chooser = std::make_unique<juce::FileChooser> (
        "Add songs", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
        "*.mp3;*.wav;*.flac;*.aif;*.aiff;*.ogg;*.m4a;*.wma;*.aac;*.mp4;*.opus", true);
    juce::Component::SafePointer<PlayerView> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::canSelectMultipleItems,
                          [self] (const juce::FileChooser& fc)
                          {
                              // If the view was deleted while the dialog was open, the picked
                              // files are dropped.
                              if (self != nullptr)
                                  self->songsChosen (fc.getResults());
                          });
}

bool PlayerView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any drag that carries files is accepted. Files that are not songs are refused later by the
    // check and reported through onNotice.
    return ! files.isEmpty();
}

void PlayerView::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> dropped;
    for (const auto& path : files)
        dropped.add (juce::File (path));
    songsChosen (dropped);
}

void PlayerView::songsChosen (const juce::Array<juce::File>& files)
{
    // A cancelled chooser gives no files, so no job is queued and the counter stays as it was.
    if (files.isEmpty())
        return;
    // Raised here and lowered in songsChecked, so checkingSongs stays true from the pick until the
    // results reach the message thread.
    ++batchesChecking;
    juce::Component::SafePointer<PlayerView> self (this);
    checker.addJob (
        [self, files]
        {
            // Each batch builds its own format manager on the worker thread.
            juce::AudioFormatManager formats;
            registerSongFormats (formats);
            std::vector<SongCheck> checks;
            for (const auto& file : files)
                checks.push_back (checkSongFile (formats, file));
            // Moves the results onto the message thread. The SafePointer drops them if the view
            // has gone by then.
            juce::MessageManager::callAsync (
                [self, checks = std::move (checks)]
                {
                    if (self != nullptr)
                        self->songsChecked (checks);
                });
        });
}

void PlayerView::songsChecked (const std::vector<SongCheck>& checks)
{
    --batchesChecking;
    const auto refused = engine.addCheckedSongs (checks);
    list.updateContent();
    // Settings are saved only if at least one file was added. If all 3 of 3 are refused, only the
    // notice is sent.
    if (refused.size() < checks.size())
        songsChanged();
    if (! refused.empty() && onNotice)
        onNotice (refusalNotice (refused));
}

void PlayerView::songsChanged()
{
    // Seen now, so the next tick does not report the same change again.
    lastCount = getNumRows();
    repaint();
    if (onSongsChanged)
        onSongsChanged();
}

juce::String PlayerView::refusalNotice (const std::vector<RefusedSong>& refused)
{
    if (refused.empty())
        return {};
    // A single refusal keeps its problem text as it is.
    if (refused.size() == 1)
        return "Cannot play \"" + refused[0].fileName + "\": " + refused[0].problem;

    // Several in one sentence: the status line shows one sentence at a time.
    juce::String text = "Cannot play " + juce::String (static_cast<int> (refused.size())) + " of the files: ";
    for (size_t i = 0; i < refused.size(); ++i)
    {
        if (i > 0)
            text += i + 1 == refused.size() ? " and " : ", ";
        // Trailing periods are trimmed from each problem, so the sentence ends in one period. For
        // example: Cannot play 3 of the files: "a" (p1), "b" (p2) and "c" (p3).
        text += "\"" + refused[i].fileName + "\" (" + refused[i].problem.trimCharactersAtEnd (".") + ")";
    }
    return text + ".";
}

//==============================================================================
void PlayerView::tick()
{
    const int current = engine.currentSong();
    if (current != lastCurrent)
    {
        lastCurrent = current;
        list.repaint(); // the playing row moved
    }

    const int count = static_cast<int> (engine.getSongs().size());
    if (count != lastCount)
    {
        // However songs came or went (added elsewhere, say), the list reaches the settings file.
        const bool first = lastCount < 0;
        lastCount = count;
        if (! first)
            songsChanged();
        list.updateContent();
        repaint();
    }

    const bool isCurrent = current >= 0 && current < count;
    // Redraws while a song is current, and once more on the tick after it stops, so the old times
    // and bar are cleared.
    if (isCurrent || wasCurrent)
        repaint (nowPlayingArea); // the times and the bar move, and are cleared once at the end
    wasCurrent = isCurrent;

    // Skipped songs are taken from the engine on every tick, even when no onNotice is set.
    for (const auto& song : engine.takeSkippedSongs())
        if (onNotice)
            onNotice (skipNotice (song));
}

//==============================================================================
int PlayerView::getNumRows()
{
    return static_cast<int> (engine.getSongs().size());
}

void PlayerView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto songs = engine.getSongs();
    // Guards against rows the list still shows after the engine's list shrank and before
    // updateContent runs.
    if (row < 0 || row >= static_cast<int> (songs.size()))
        return;

    const auto& song = songs[static_cast<size_t> (row)];
    const bool playing = row == engine.currentSong();
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const juce::Rectangle<float> face (2.0f, 1.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    if (playing)
    {
        g.setGradientFill (juce::ColourGradient::vertical (look::colour (look::selectionFill), face.getY(),
                                                           look::colour (look::playingRowFill).brighter (0.15f),
                                                           face.getBottom()));
        g.fillRoundedRectangle (face, 4.0f);
    }
    else if (selected)
    {
        g.setColour (look::colour (look::selectedRowFill));
        g.fillRoundedRectangle (face, 4.0f);
    }
    if (selected)
    {
        g.setColour (look::colour (look::accent).withAlpha (0.55f));
        g.drawRoundedRectangle ({ 2.5f, 1.5f, juce::jmax (w - 5.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f) }, 4.0f, 1.0f);
    }

    if (playing)
    {
        juce::Path marker;
        // The playing row shows a triangle at x 11..20 in place of its number column.
        marker.addTriangle (11.0f, h / 2 - 5.5f, 11.0f, h / 2 + 5.5f, 20.0f, h / 2);
        g.setColour (look::colour (look::accentLight));
        g.fillPath (marker);
    }
    else
    {
        g.setColour (look::colour (look::textDim).withAlpha (0.8f));
        g.setFont (look::font (13.0f, true));
        // Row numbers start at 1, right-aligned in the 4..26 px column.
        g.drawText (juce::String (row + 1), 4, 0, 22, height, juce::Justification::centredRight, false);
    }

    g.setColour (playing ? look::colour (look::accentLight) : look::colour (look::text));
    g.setFont (look::font (15.0f, playing));
    // The title starts at 34 px and stops 62 px from the right edge, which leaves room for the
    // duration at width-60.
    g.drawText (song.title, 34, 0, width - 96, height, juce::Justification::centredLeft, true);

    g.setColour (playing ? look::colour (look::accentLight) : look::colour (look::textDim));
    g.setFont (look::font (14.0f));
    // Rounds before formatting, unlike the now-playing times. For example, 187.6 s shows as 3:08.
    g.drawText (formatClock (std::round (song.seconds)), width - 60, 0, 50, height, juce::Justification::centredRight,
                false);
}

void PlayerView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    engine.playSong (row);
}

juce::var PlayerView::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Only a single row is ever dragged.
    if (rows.size() != 1)
        return {};
    // With the prefix added, dragging row 4 gives "song:4".
    return dragPrefix + juce::String (rows[0]);
}

bool PlayerView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (dragPrefix);
}

void PlayerView::itemDragMove (const SourceDetails& details)
{
    // Updated on every move and drawn as the drop line by paintOverChildren.
    dropIndex = insertionIndexAt (details.localPosition.y);
    repaint (listArea);
}

void PlayerView::itemDragExit (const SourceDetails&)
{
    dropIndex = -1;
    repaint (listArea);
}

void PlayerView::itemDropped (const SourceDetails& details)
{
    const int from = details.description.toString().fromFirstOccurrenceOf (dragPrefix, false, false).getIntValue();
    // Example: dragging row 1 to before row 4 gives to = 4, and the move goes to 3.
    const int to = insertionIndexAt (details.localPosition.y);
    dropIndex = -1;
    repaint (listArea);
    // Inserting before a later row puts the song one place higher, as it leaves its own place.
    moveSong (from, from < to ? to - 1 : to);
}

//==============================================================================
void PlayerView::paint (juce::Graphics& g)
{
    // The list's background is transparent and it sits 2 px inside this well, so the well shows
    // through.
    look::drawWell (g, listArea.toFloat(), 5.0f, look::colour (look::fieldFill));

    if (getNumRows() == 0)
    {
        g.setColour (look::colour (look::textDim));
        g.setFont (look::font (15.0f));
        g.drawFittedText ("No songs yet. Press \"Add songs\" to pick music from this computer.", listArea.reduced (20),
                          juce::Justification::centred, 3);
    }

    paintNowPlaying (g);
}

void PlayerView::paintNowPlaying (juce::Graphics& g)
{
    const auto songs = engine.getSongs();
    const int current = engine.currentSong();
    const bool isCurrent = current >= 0 && current < static_cast<int> (songs.size());
    // A length of at least 0.001 keeps position / length finite. With nothing current, length 1
    // and position 0 leave the bar empty.
    const double length = isCurrent ? juce::jmax (engine.songLength(), 0.001) : 1.0;
    const double position = isCurrent ? juce::jlimit (0.0, length, engine.songPosition()) : 0.0;

    auto area = nowPlayingArea;
    // Layout of the area: a 19 px label and title line, a 3 px gap, then a row with elapsed time
    // (42 px) on the left, remaining time (48 px) on the right and the bar between.
    auto line = area.removeFromTop (juce::jmin (area.getHeight(), 19));
    g.setColour (look::colour (look::textDim));
    g.setFont (ui::kerned (look::font (9.0f, true)));
    g.drawText (isCurrent ? "NOW PLAYING" : "PLAYER", line.removeFromLeft (juce::jmin (line.getWidth(), 86)),
                juce::Justification::centredLeft, true);
    g.setColour (isCurrent ? look::colour (look::accentLight) : look::colour (look::textDim));
    g.setFont (look::font (15.0f, true));
    g.drawText (isCurrent ? songs[static_cast<size_t> (current)].title : juce::String ("Nothing is playing"), line,
                juce::Justification::centredLeft, true);

    area.removeFromTop (juce::jmin (area.getHeight(), 3));
    g.setColour (isCurrent ? look::colour (look::text) : look::colour (look::textDim).withAlpha (0.6f));
    g.setFont (look::font (13.5f, true));
    g.drawText (elapsedText (position, length, isCurrent), area.removeFromLeft (juce::jmin (area.getWidth(), 42)),
                juce::Justification::centredLeft, false);
    g.drawText (remainingText (position, length, isCurrent), area.removeFromRight (juce::jmin (area.getWidth(), 48)),
                juce::Justification::centredRight, false);

    const auto well = area.toFloat().withSizeKeepingCentre (static_cast<float> (area.getWidth()), 9.0f);
    look::drawWell (g, well, 4.5f, look::colour (look::fieldFill));
    if (isCurrent)
    {
        // The bar is at least 6 px wide so it shows at the start. In a 200 px well, 30 s of 120 s
        // gives 0.25 × 197 ≈ 49 px.
        const auto width = juce::jmax (static_cast<float> (position / length) * (well.getWidth() - 3.0f), 6.0f);
        const juce::Rectangle<float> bar (well.getX() + 1.5f, well.getY() + 1.5f, width, 6.0f);
        g.setGradientFill (juce::ColourGradient::vertical (
            look::colour (look::accentLight), bar.getY(), look::colour (look::accent).darker (0.15f), bar.getBottom()));
        g.fillRoundedRectangle (bar, 3.0f);
    }
}

void PlayerView::paintOverChildren (juce::Graphics& g)
{
    if (dropIndex < 0)
        return;

    // The drop line, kept inside the list while the list is scrolled.
    const auto* viewport = list.getViewport();
    const int scroll = viewport != nullptr ? viewport->getViewPositionY() : 0;
    // The line starts 1 px above the row boundary and is 3 px tall. With a list at y 60, rows of
    // 30 px, dropIndex 2 and no scroll, it is drawn at 119.
    int y = list.getY() + list.getRowHeight() * dropIndex - scroll - 1;
    // The clamps keep the line inside the list when the boundary is scrolled out of view.
    y = juce::jmax (y, list.getY());
    y = juce::jmin (y, list.getBottom() - 2);
    g.setColour (look::colour (look::accentLight));
    g.fillRect (list.getX() + 4, y, juce::jmax (list.getWidth() - 8, 0), 3);
}

void PlayerView::resized()
{
    // Lays out the top button row first, then from the bottom the switches, the transport and the
    // now-playing area, and the list takes what is left. paint and paintNowPlaying use the
    // listArea and nowPlayingArea set here.
    auto content = getLocalBounds().reduced (10, 8);
    const int cw = content.getWidth();

    auto top = content.removeFromTop (30);
    addButton.setBounds (top.removeFromLeft (118));
    top.removeFromLeft (6);
    removeButton.setBounds (top.removeFromLeft (86));
    downButton.setBounds (top.removeFromRight (68));
    top.removeFromRight (6);
    upButton.setBounds (top.removeFromRight (56));

    auto toggles = content.removeFromBottom (24);
    autoNextToggle.setBounds (toggles.removeFromLeft (juce::jmin (cw, 3 * cw / 5)));
    repeatToggle.setBounds (toggles);
    content.removeFromBottom (5);
    auto transport = content.removeFromBottom (38);
    // Three transport buttons share the width minus two 6 px gaps. For cw 300 each gets 96, and
    // Next takes the remainder.
    const int third = juce::jmax ((cw - 12) / 3, 0);
    playButton.setBounds (transport.removeFromLeft (third));
    transport.removeFromLeft (6);
    stopButton.setBounds (transport.removeFromLeft (third));
    transport.removeFromLeft (6);
    nextButton.setBounds (transport);
    content.removeFromBottom (8);
    nowPlayingArea = content.removeFromBottom (40);
    content.removeFromBottom (7);

    content.removeFromTop (7);
    listArea = content;
    list.setBounds (listArea.reduced (2));
}
