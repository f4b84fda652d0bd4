#pragma once

#include "engine/SongEntry.h"
#include "engine/SongFiles.h"
#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Engine;

/** The song player panel of the main screen: the song list with its playing row, adding,
    removing and reordering songs (buttons or dragging a row), play, stop and next, the two
    switches, and the song now playing with its times and progress bar. It keeps no song data:
    every list operation goes to the engine, and its owner's tick (5 a second) keeps the display in
    step.

    Message thread only. */
class PlayerView : public juce::Component,
                   public juce::ListBoxModel,
                   public juce::DragAndDropContainer,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    explicit PlayerView (Engine& engine);
    ~PlayerView() override;

    /** Called after the order of the list changed (the owner saves the settings). */
    std::function<void()> onReordered;
    /** Called after songs were added or removed or a switch changed (the owner saves the
        settings). */
    std::function<void()> onSongsChanged;
    /** Called with a sentence for the operator, such as a song that was skipped. */
    std::function<void (const juce::String&)> onNotice;

    /** "m:ss" of whole seconds (below 1 counts as 0): 0:00, 3:07, 75:00. */
    static juce::String formatClock (double seconds);
    /** The now-playing times: elapsed and remaining ("-" first), for position and length in
        seconds; with nothing current both read as nothing played. */
    static juce::String elapsedText (double position, double length, bool current);
    static juce::String remainingText (double position, double length, bool current);
    /** The row before which a song dropped y pixels below the list's top would land. */
    static int insertionIndex (int y, int rowHeight, int scrollY, int numSongs);
    /** The sentence that tells the operator about a skipped song. */
    static juce::String skipNotice (const SkippedSong& song);

    /** Moves a song: the target is limited to the list; nothing when from is past the end or
        equals the target. Otherwise the engine moves it, the target row is selected and
        onReordered is called. Shared by Up, Down and dropping. */
    void moveSong (int from, int to);

    /** What the "Add songs" chooser does with the files picked (none when cancelled): they are
        checked on a thread of the view's own, so that a slow disk or a file that is no file never
        holds up the window; then, on the message thread, the songs among them go to the engine
        in the order given, the list reloads and onNotice tells of the files refused. */
    void songsChosen (const juce::Array<juce::File>& files);
    /** Song files dragged in from the system's file manager (Explorer, a Linux file manager)
        are taken as if picked with "Add songs"; files that are no songs are named with why. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** True while picked files are being checked. */
    bool checkingSongs() const noexcept { return batchesChecking > 0; }

    /** The sentence that tells the operator about files that were not added. */
    static juce::String refusalNotice (const std::vector<RefusedSong>& refused);

    /** The row a drag would insert before, -1 when no drag is over the list. */
    int dropRow() const noexcept { return dropIndex; }
    /** The row before which a drop at y (in this view's pixels) would insert. */
    int insertionIndexAt (int y) const;
    /** One tick of the display, 5 a second from the owner (and tests): the playing row, the
        list's length, the times and the bar, and songs skipped meanwhile. */
    void tick();

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The list itself, for the owner's keyboard focus and for tests. */
    juce::ListBox& listBox() noexcept { return list; }
    /** The Play button, for tests that press it as an operator does. */
    juce::Button& playControl() noexcept { return playButton; }

private:
    void chooseSongs();
    void songsChanged();
    void songsChecked (const std::vector<SongCheck>& checks);
    void paintNowPlaying (juce::Graphics&);
    int selectedRow() const;

    Engine& engine;

    juce::TextButton addButton, removeButton, upButton, downButton;
    ui::IconButton playButton{ "Play", ui::IconKind::play };
    ui::IconButton stopButton{ "Stop", ui::IconKind::stop };
    ui::IconButton nextButton{ "Next", ui::IconKind::next };
    juce::ListBox list{ "Songs", this };
    juce::ToggleButton autoNextToggle{ "Play next automatically" };
    juce::ToggleButton repeatToggle{ "Repeat the list" };

    int dropIndex = -1;
    juce::Rectangle<int> listArea, nowPlayingArea;
    int lastCurrent = -2;
    int lastCount = -1;
    bool wasCurrent = false;
    std::unique_ptr<juce::FileChooser> chooser;
    int batchesChecking = 0;
    // One thread checks the picked files, a batch at a time in the order picked. Last, so that
    // it stops (waiting for a check under way) before anything else of the view goes.
    juce::ThreadPool checker{ 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerView)
};
