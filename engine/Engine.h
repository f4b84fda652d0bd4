#pragma once

#include "base/AudioFacts.h"
#include "broadcast/SegmentUploader.h"
#include "engine/BlockPacer.h"
#include "engine/BroadcastRing.h"
#include "engine/ClockedInput.h"
#include "engine/MonitorOutput.h"
#include "engine/SafetyLimiter.h"
#include "engine/SongEntry.h"
#include "engine/Strip.h"
#include "engine/SystemPacerClock.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The audio heart of the booth. Its own thread "Mixer" makes one block of 480 stereo frames at
    48000 Hz every 10 ms, paced by its own clock rather than any device: it pulls MICROPHONE and
    SOUND BOARD from their devices (or test files), runs each strip through its plugins, EQ and
    fader, sums them into TO LISTENERS, limits and meters it, and hands the result to the
    headphones, the broadcast ring, the service recording and the sound check. SONGS comes from
    the song player, read ahead on the "SongRead" thread; the recording is written on the
    "Recording" thread. The "Diagnostics" thread restarts stalled inputs and writes a STATUS line
    to the booth log every 10 seconds.

    Construction starts the threads and opens no device. Strip settings and published levels are
    atomics any thread may touch; device opening and the operations that return error texts run
    on the message thread. */
class Engine : private juce::Thread, private juce::ChangeListener
{
public:
    static constexpr int blockFrames = audio::blockFrames;
    static constexpr double sampleRate = audio::sampleRate;
    static constexpr int numStrips = 4;
    static constexpr int numInputs = 2;
    enum StripIndex
    {
        microphone = 0,
        soundBoard = 1,
        songs = 2,
        toListeners = 3
    };

    /** How an engine runs. The program uses the defaults; tests may keep the threads off and
        make blocks themselves with processBlock, or give the mixer a clock they control. */
    struct Options
    {
        bool runMixer = true;
        bool runDiagnostics = true;
        PacerClock* clock = nullptr; ///< the mixer's clock; nullptr: the system's (must outlive the engine)
        juce::File musicFolder;      ///< recordings go to its "Lumenhall" subfolder; empty: the user's music folder
        juce::String serviceOrigin;  ///< the listening service's address; empty: the compiled-in one
    };

    /** Builds everything and starts the threads. Message thread; allocates. */
    Engine();
    explicit Engine (const Options& options);
    /** Stops the threads and closes the devices, in order. Message thread. */
    ~Engine() override;

    //==============================================================================
    // Strips

    /** Strip 0 MICROPHONE, 1 SOUND BOARD, 2 SONGS, 3 TO LISTENERS (an index outside is limited).
        Its atomics may be used from any thread. */
    Strip& strip (int index);

    /** The largest limiter gain reduction in dB since the last call, then 0. UI thread. */
    float takeLimiterReductionDb();

    /** Chooses the strip that feeds the analyser tap (-1 for none). Any thread. */
    void setTapStrip (int stripIndex);
    /** Moves up to maxSamples mono samples out of the analyser tap; returns how many. One reader
        thread (the EQ editor's); allocates nothing. */
    int readTap (float* destination, int maxSamples);

    /** Applies the several-strip EQ text ("mic:lowcut=100;out:eq=off"); returns the first
        fault, empty on success. Message thread; allocates. */
    juce::String applyEqCommands (const juce::String& text);

    //==============================================================================
    // Devices (message thread unless said otherwise)

    /** Chooses and opens the device of input 0 (MICROPHONE) or 1 (SOUND BOARD); an empty name
        closes it. Logs the outcome. Returns the error text, empty on success (also for an
        index other than 0 or 1, which does nothing). */
    juce::String setSource (int inputIndex, const juce::String& deviceName);
    /** The chosen device name of an input (empty above 1). */
    juce::String sourceName (int inputIndex) const;
    /** "none", "FAILED: " and the error, or the open report. Any thread. */
    juce::String sourceStatus (int inputIndex) const;

    /** Opens the headphones output on the named device (empty: none). Logs it. Returns the
        error text, empty on success. */
    juce::String setHeadphones (const juce::String& deviceName);
    /** The open headphones device, empty when none or failed. */
    juce::String headphonesName() const { return headphonesDevice; }

    /** From now on input 0 or 1 plays the sound file, looping, instead of its device. A file no
        reader opens changes nothing. */
    void setTestInput (const juce::File& file, int inputIndex);

    /** The device names of the current back end, from a fresh scan. Allocates. */
    static juce::StringArray inputDeviceNames();
    static juce::StringArray outputDeviceNames();

    /** The stall watchdog (diagnostics thread, once a second): an open input silent for more
        than 3 s is restarted on the message thread, at most once per 10 s per input. The
        second form takes the coarse millisecond counter's reading as now. */
    void checkInputs();
    void checkInputs (juce::uint32 nowMs);

    /** The STATUS line of the interval since the previous call (from any engine in the
        process). Diagnostics thread or a test driver's timer. */
    juce::String statusLine();

    /** The wrappers of the devices, for their counters. */
    ClockedInput& input (int inputIndex)
    {
        return inputs[static_cast<size_t> (juce::jlimit (0, numInputs - 1, inputIndex))];
    }
    MonitorOutput& headphones() { return monitor; }

    //==============================================================================
    // Settings (the "engine" object of the settings file)

    /** The engine object, built from the current state: the four strips (gain, mute, "eq4",
        "plugins", "input"), "headphones", "quality", "autoNext", "loop" and "songs", in that
        order. Message thread; allocates. */
    juce::var saveSettings() const;

    /** Applies an engine object read from the settings file: strip values, EQs (older EQ keys
        are carried over, with one notice), plugins, the two inputs and the headphones (opened
        at once), quality, the player's switches and the songs whose files still exist and open.
        A void object only turns "loop" off. Message thread, once, while the main screen is
        built; allocates, opens devices and reads song files. */
    void loadSettings (const juce::var& settings);

    /** Asks every strip's plugin chain for a fresh report of its plugins' states; a report
        arrives later and is used by the saveSettings() after it. Call it before each settings
        write. Message thread; allocates. */
    void requestPluginStates();

    /** The sentence for the operator that loading left (empty when none), emptied by the call,
        so that the main screen shows it once. Message thread. */
    juce::String takeOperatorNotice();

    //==============================================================================
    // Song player (SONGS); message thread unless said otherwise

    /** Appends each file that a registered format opens, in order, with its title and length;
        other files are skipped silently. Allocates and reads the files' headers. */
    void addSongs (const juce::Array<juce::File>& files);

    /** A copy of the song list. Any thread; allocates. */
    std::vector<SongEntry> getSongs() const;

    /** Plays song index from its start. A song that no longer opens is skipped to the next one
        that does, as if it had ended at once (so with autoNext off, or at the end of the list
        without loop, the player stops). An invalid index does nothing. */
    void playSong (int index);

    /** Plays the song after the current one (the first when none is loaded); past the last,
        the first with loop on, else the player stops. Nothing with an empty list. */
    void nextSong();

    /** Stops the song; nothing is current afterwards and nothing follows. */
    void stopSong();

    /** Removes a song from the list (the file stays); removing the current song stops it.
        Invalid indices are ignored. */
    void removeSong (int index);

    /** Moves a song to another place in the list; the current song stays current at its new
        place. Invalid or equal indices are ignored. */
    void moveSong (int fromIndex, int toIndex);

    /** Index of the loaded song in the list, -1 when none. Any thread. */
    int currentSong() const { return currentSongIndex.load(); }
    /** Seconds played of the loaded song, 0 when none is loaded. Any thread. */
    double songPosition() const;
    /** Length in seconds of the loaded song, 0 when none is loaded. Any thread. */
    double songLength() const;

    //==============================================================================
    // Service recording; message thread

    /** Starts recording TO LISTENERS to a new 24-bit stereo 48000 Hz WAV file in the music
        folder's "Lumenhall" (a recording already running is finished first). Returns the
        sentence for the operator, empty on success. Allocates and creates files. */
    juce::String startRecording();

    /** Ends the recording: what is buffered is written and the file is finished. May wait for
        the disk. */
    void stopRecording();

    /** The file of the current or last recording, empty before the first. */
    juce::String recordingPath() const { return recordingFilePath; }

    /** "Service " and the local time ("%Y-%m-%d %H-%M") with ".wav" in folder, or when that
        exists the first free name with " (2)", " (3)", ... before the extension. */
    static juce::File serviceRecordingFile (const juce::File& folder, const juce::Time& localTime);

    /** While set, the mixer hands every block of TO LISTENERS to the recording writer. */
    std::atomic<bool> recording{ false };

    //==============================================================================
    // Sound check: 12 seconds of the final mix, captured and played back on the headphones (or
    // on the computer's default output); message thread

    static constexpr int soundCheckFrames = 576000; ///< 12 seconds at 48 kHz
    enum SoundCheckState
    {
        soundCheckIdle = 0,
        soundCheckCapturing = 1,
        soundCheckCaptured = 2,
        soundCheckPlaying = 3,
        soundCheckPlayed = 4
    };

    /** Starts a new 12-second capture, unless a broadcast is live (then nothing changes). */
    void startSoundCheck();

    /** Plays the capture on the headphones, or, when none are open, on the computer's default
        output, which it opens. Gives the device's name in deviceName. Returns the sentence for
        the operator, empty on success. Allocates; may open a device. */
    juce::String playSoundCheck (juce::String& deviceName);

    /** Back to idle; closes the output when the sound check opened it. */
    void endSoundCheck();

    /** How far the capture or the playback has got, 0 to 1. Any thread. */
    double soundCheckProgress() const;

    std::atomic<int> soundCheckState{ soundCheckIdle }; ///< a SoundCheckState
    std::atomic<int> soundCheckPos{ 0 };                ///< frames captured or played so far
    std::atomic<float> soundCheckPeak{ 0.0f };          ///< largest absolute sample of the capture
    std::atomic<bool> soundCheckLimited{ false };       ///< the safety limiter acted during the capture

    //==============================================================================
    // Broadcast hand-off

    /** While set, every block of TO LISTENERS enters the broadcast ring. Any thread. */
    std::atomic<bool> live{ false };
    /** The encoder's end of the ring: exactly numFrames frames or false. One reader thread. */
    bool readBroadcast (float* left, float* right, int numFrames);
    /** Frames waiting in the ring. The encoder thread. */
    int broadcastFramesReady() const { return broadcastRing.numReady(); }
    /** Empties the ring; only while not live and no reader runs. */
    void resetBroadcast();

    //==============================================================================
    // Broadcasting

    /** Starts a broadcast: the start call, then the encoder. Returns an empty text on success
        (also when already live), else the sentence for the operator. Blocking (a service call
        and the encoder's start-up); a background thread. */
    juce::String goLive (const juce::String& code, const juce::String& slug, const juce::String& title);

    /** Ends the broadcast: the encoder stops, the last partial segment is cut and the uploader
        sends what is left and makes the stop call. Quick; message thread. */
    void endBroadcast();

    /** Milliseconds on the air, 0 when not live. Any thread. */
    juce::int64 liveMillis() const;

    /** The session with the service: counters, the on-air name and renaming. */
    SegmentUploader& uploader() { return segmentUploader; }

    /** Why the encoder could not start in the last GO LIVE, empty when it did. Any thread. */
    juce::String encoderProblem() const;

    /** The body of the "Encode" thread. */
    void encodeLoop();

    //==============================================================================
    // The mixer

    /** Makes one block. The mixer thread's work; a test calls it when the mixer thread does
        not run. Allocates nothing, locks nothing it waits for, never logs. */
    void processBlock();

    std::atomic<juce::int64> blocks{ 0 };
    std::atomic<int> lateBlocks{ 0 };  ///< blocks more than 20 ms late since the last STATUS line
    std::atomic<int> worstLateMs{ 0 }; ///< worst lateness above 20 ms since the last STATUS line
    std::atomic<int> timeSkips{ 0 };   ///< cumulative
    const double startTimeMs;

    /** Settings kept here for the song player and the encoder. */
    std::atomic<bool> autoNext{ true };
    std::atomic<bool> loop{ false };
    std::atomic<int> quality{ 192000 };

    /** While set, the mixer sends nothing to the headphones (the sound check owns them). */
    std::atomic<bool> headphoneFeedPaused{ false };

private:
    class DiagThread;

    void run() override;
    /** The end of a song (and the transport's other news), on the message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Fills the channel buffer from input 0 or 1: its test file, else its device. */
    void fillInput (int inputIndex);
    void feedTap (int stripIndex, const float* left, const float* right);
    const char* inputLabel (int inputIndex) const;

    const Options options;
    SystemPacerClock systemClock;

    std::array<Strip, numStrips> strips;
    SafetyLimiter limiter;
    std::atomic<float> limiterMaxReductionDb{ 0.0f };

    // Mixer scratch, allocated once.
    juce::AudioBuffer<float> channelBuffer{ 2, blockFrames };
    juce::AudioBuffer<float> mixBus{ 2, blockFrames };
    juce::AudioBuffer<float> listenBus{ 2, blockFrames };

    std::atomic<int> tapStrip{ -1 };
    static constexpr int tapFrames = 16384;
    juce::AbstractFifo tapFifo{ tapFrames };
    juce::HeapBlock<float> tapBuffer{ static_cast<size_t> (tapFrames), true };

    // Devices.
    // One device lock per input: reopening one input never silences the other. The mixer only
    // tries them.
    std::array<juce::CriticalSection, numInputs> deviceLocks;
    mutable juce::CriticalSection statusLock;
    std::array<ClockedInput, numInputs> inputs;
    MonitorOutput monitor;
    std::array<juce::String, numInputs> chosenSource;
    std::array<juce::String, numInputs> openedSource;     // under statusLock
    std::array<juce::String, numInputs> sourceStatusText; // under statusLock
    juce::String headphonesDevice;

    // Test inputs: a looping file per input, read ahead on "SongRead".
    juce::AudioFormatManager formats;
    juce::TimeSliceThread songReadThread{ "SongRead" };
    std::array<juce::AudioTransportSource, numInputs> testTransports;
    std::array<std::unique_ptr<juce::AudioFormatReaderSource>, numInputs> testSources;
    std::array<std::atomic<bool>, numInputs> testInputOn{};

    // The song player: the list under its lock, the transport the mixer pulls SONGS from (its
    // own lock guards the source it plays), and the reader source it plays (message thread).
    mutable juce::CriticalSection songLock;
    std::vector<SongEntry> songList; // under songLock
    std::atomic<int> currentSongIndex{ -1 };
    juce::AudioTransportSource songTransport;
    std::unique_ptr<juce::AudioFormatReaderSource> songSource;
    int songCount() const;
    /** Loads song index into the transport, stopped, and makes it current. When its file no
        longer opens, the transport is emptied instead and false returned. */
    bool loadSong (int index);
    /** Plays song index, or the first song after it that opens under the rules of autoNext and
        loop; stops the player when none does. */
    void playFirstPlayable (int index);
    /** Plays the song after the current one under the rule of loop, or stops the player. */
    void advanceToNextSong();
    /** Stops the transport and forgets the current song. */
    void stopAndForgetSong();

    // The service recording: the mixer only tries the writer lock.
    juce::TimeSliceThread recordingThread{ "Recording" };
    juce::CriticalSection writerLock;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer; // under writerLock
    juce::String recordingFilePath;
    juce::File recordingsFolder() const;
    /** Mixer thread: hands the block to the writer unless its lock is busy. */
    void recordBlock (const float* left, const float* right);

    // The sound check capture, allocated with the engine.
    juce::AudioBuffer<float> soundCheckBuffer{ 2, soundCheckFrames };
    bool outputOpenedForSoundCheck = false; // message thread
    /** Mixer thread: appends the block to the capture while capturing. */
    void captureSoundCheck (const float* left, const float* right, bool limiterActed);
    /** Mixer thread: pushes the next captured frames to the headphones while playing back. */
    void playSoundCheckBlock();

    juce::String operatorNotice; // message thread

    BroadcastRing broadcastRing;
    SegmentUploader segmentUploader;
    std::atomic<bool> stopRequest{ false };
    std::atomic<juce::int64> liveSince{ 0 };
    std::unique_ptr<juce::Thread> encodeThread;
    std::atomic<int> encoderStartup{ 0 }; ///< 0 starting, 1 encoding, 2 refused
    juce::WaitableEvent encoderStarted;
    juce::String encoderProblemText; // under statusLock
    void stopEncoder (int waitMs);

    /** Lets work posted to the message thread find out whether this engine still exists. */
    struct Alive
    {
        Engine* engine = nullptr;
    };
    std::shared_ptr<Alive> alive;

    std::unique_ptr<DiagThread> diagnostics;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
