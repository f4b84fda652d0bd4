#pragma once

#include "engine/SongEntry.h"
#include "engine/SongFiles.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

/** The song player that feeds SONGS: the list of songs, the one playing, and what follows when a
    song ends (the next one with auto-next, round again with loop). Files are read ahead on the
    engine's read-ahead thread, so the mixer only copies frames already read.

    Threads: the operations on the message thread unless said otherwise; fill on the mixer
    thread; the song list and the position may be read from any thread. */
class SongPlayer : private juce::ChangeListener
{
public:
    explicit SongPlayer (juce::TimeSliceThread& readAheadThread);
    ~SongPlayer() override;

    /** Appends each file that plays (see openSongFile), in order, with its title and length;
        returns the others with the reason, in order, and logs them. Allocates and reads the
        files' headers, so it may wait for the disk. */
    std::vector<RefusedSong> addSongs (const juce::Array<juce::File>& files);

    /** Appends the songs of files already checked (checkSongFile, on another thread), in order;
        returns and logs the refused ones as addSongs does. Touches no file. */
    std::vector<RefusedSong> addChecked (const std::vector<SongCheck>& checks);

    /** A copy of the song list. Any thread; allocates. */
    std::vector<SongEntry> songs() const;

    /** Plays song index from its start. A song that no longer opens is skipped to the next one
        that does, as if it had ended at once (so with autoNext off, or at the end of the list
        without loop, the player stops). An invalid index does nothing. */
    void play (int index);

    /** Plays the song after the current one (the first when none is loaded); past the last,
        the first with loop on, else the player stops. Nothing with an empty list. */
    void next();

    /** Stops the song; nothing is current afterwards and nothing follows. */
    void stop();

    /** Removes a song from the list (the file stays); removing the current song stops it.
        Invalid indices are ignored. */
    void remove (int index);

    /** Moves a song to another place in the list; the current song stays current at its new
        place. Invalid or equal indices are ignored. */
    void move (int fromIndex, int toIndex);

    /** Index of the loaded song in the list, -1 when none. Any thread. */
    int current() const noexcept { return currentIndex.load(); }
    /** Seconds played of the loaded song, 0 when none is loaded. Any thread. */
    double position() const;
    /** Length in seconds of the loaded song, 0 when none is loaded. Any thread. */
    double length() const;

    /** After a song ends, the next one plays. Any thread. */
    void setAutoNext (bool on) noexcept { autoNextOn = on; }
    bool autoNext() const noexcept { return autoNextOn.load(); }
    /** After the last song, the first one plays again. Any thread. */
    void setLoop (bool on) noexcept { loopOn = on; }
    bool loops() const noexcept { return loopOn.load(); }

    /** Writes the next block of SONGS (silence when nothing plays) over the buffer's first
        numFrames frames. Mixer thread: the transport only copies frames read ahead. */
    void fill (juce::AudioBuffer<float>& block, int numFrames) noexcept;

    /** The songs skipped because their files no longer open, oldest first, since the last call;
        emptied by the call. Only the most recent maxSkipped are kept, so a list nobody reads
        cannot grow without bound. Message thread. */
    std::vector<SkippedSong> takeSkipped();
    static constexpr size_t maxSkipped = 32;

    /** Lets go of the file being played; the player stays empty. Message thread, at shutdown
        before the read-ahead thread stops. */
    void release();

private:
    /** The end of a song (and the transport's other news), on the message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int count() const;
    /** Loads song index into the transport, stopped, and makes it current. When its file no
        longer opens, the transport is emptied instead and false returned. */
    bool load (int index);
    /** Plays song index, or the first song after it that opens under the rules of autoNext and
        loop; stops the player when none does. */
    void playFirstPlayable (int index);
    /** Plays the song after the current one under the rule of loop, or stops the player. */
    void advance();
    /** Stops the transport and forgets the current song. */
    void stopAndForget();

    juce::TimeSliceThread& readAhead;
    juce::AudioFormatManager formats;

    // The list under its lock; the transport the mixer pulls SONGS from (its own lock guards the
    // source it plays), and the reader source it plays (message thread).
    mutable juce::CriticalSection listLock;
    std::vector<SongEntry> list; // under listLock
    std::atomic<int> currentIndex{ -1 };
    std::atomic<bool> autoNextOn{ true };
    std::atomic<bool> loopOn{ false };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    // A song is only ever loaded on the message thread (play, next and the transport's news
    // arrive there), never on the mixer thread, so the skipped list needs no lock of its own.
    std::vector<SkippedSong> skipped; // message thread

    JUCE_DECLARE_NON_COPYABLE (SongPlayer)
};
