#pragma once

#include "base/AudioFacts.h"
#include "broadcast/SegmentUploader.h"
#include "engine/BlockPacer.h"
#include "engine/ClockedInput.h"
#include "engine/MonitorOutput.h"
#include "engine/SongEntry.h"
#include "engine/SongFiles.h"
#include "engine/SoundCheck.h"
#include "engine/Strip.h"
#include "engine/StripState.h"
#include "engine/StripWatch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>
#include <vector>

class BroadcastSession;
class Devices;
class Diagnostics;
class LoudnessMeter;
class Mixer;
class ServiceRecording;
class SongPlayer;

/** The audio heart of the booth, and the one face the console and the test drivers see. It owns
    the mixer with its four strips and limiter (engine/Mixer.h), the inputs and headphones
    (engine/Devices.h), the song player (engine/SongPlayer.h), the service recording
    (engine/ServiceRecording.h), the sound check (engine/SoundCheck.h), the broadcast session
    (engine/BroadcastSession.h) and the diagnostics (engine/Diagnostics.h).

    What a caller reads, it reads through const accessors; what it changes, it changes through
    the named operations below. A strip's settings are atomics the mixer reads once per block:
    the console changes them through the strip operations and reads them, with the plugin list
    and the levels, as a StripState copy.

    Construction starts the threads and opens no device. */
class Engine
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

    /** How an engine runs. The program uses the defaults; tests may keep the threads off and make
        blocks themselves with processBlock, give the mixer a clock they control, or keep the mix
        to listen to it with readMix. */
    struct Options
    {
        bool runMixer = true;
        bool runDiagnostics = true;
        PacerClock* clock = nullptr; ///< the mixer's clock; nullptr: the system's (must outlive the engine)
        juce::File musicFolder;      ///< recordings go to its "Lumenhall" subfolder; empty: the user's music folder
        juce::String serviceOrigin;  ///< the listening service's address; empty: the compiled-in one
        bool keepMix = false;        ///< a test seam: every block of TO LISTENERS is kept for readMix
    };

    /** Builds everything and starts the threads. Message thread; allocates. */
    Engine();
    explicit Engine (const Options& options);
    /** Stops the threads and closes the devices, in order. Message thread. */
    ~Engine();

    //==============================================================================
    // Strips

    /** Strip 0 MICROPHONE, 1 SOUND BOARD, 2 SONGS, 3 TO LISTENERS (an index outside is limited).
        Any thread: its settings and levels are atomics; its plugin commands are the message
        thread's. For the engine's own parts, the command line and the tests; the console uses
        the operations below. */
    Strip& strip (int index) noexcept;
    const Strip& strip (int index) const noexcept;

    /** What a strip is doing now: settings, plugin list, levels. Message thread (the plugin list
        is the message thread's); allocates. */
    StripState stripState (int index) const;
    /** Only the strip's fader gain (linear), mute and listen. Any thread; allocate nothing. */
    float stripGain (int index) const noexcept;
    bool stripMuted (int index) const noexcept;
    bool stripListening (int index) const noexcept;
    /** Only the strip's levels. Any thread; allocates nothing. */
    StripLevels levels (int index) const noexcept;
    /** Only the strip's tone settings. Any thread; allocates nothing. */
    StripEqSettings eqSettings (int index) const noexcept;

    // A strip's controls; each takes effect in the mixer's next block. Any thread unless said.
    void setStripGain (int index, float linear) noexcept;
    void setStripMute (int index, bool on) noexcept;
    void setStripListen (int index, bool on) noexcept;
    void clearClipLatch (int index) noexcept;

    /** A dot's gain (dB), frequency (Hz) and width (the Q of a bell); 0 LOW, 1 LO MID, 2 HI MID,
        3 HIGH (another dot index does nothing). Out-of-range values act as the nearest limit. */
    void setEqGain (int index, int dot, float db) noexcept;
    void setEqFrequency (int index, int dot, float hz) noexcept;
    void setEqWidth (int index, int dot, float width) noexcept;
    /** The four dots in (working) or out; the low cut stays as it is. */
    void setEqIn (int index, bool in) noexcept;
    void setLowCut (int index, bool on) noexcept;
    void setLowCutFrequency (int index, float hz) noexcept;
    /** Gains 0, default frequencies and widths, low cut off at its default, EQ in. */
    void setEqFlat (int index) noexcept;
    /** Flat, then the EQ text command form ("low=+3,lomid.f=300,lowcut=100"): a preset is a
        starting point that keeps nothing of the settings before. Returns the first fault, empty
        on success. Allocates. */
    juce::String setEqPreset (int index, const juce::String& command);

    // A strip's plugins; message thread. Each change comes back later, as the helper's new list,
    // to every plugin watcher.
    void addPlugin (int index, const juce::String& path);
    void removePlugin (int index, int position);
    void openPluginEditor (int index, int position);
    void restartPlugins (int index);
    /** While on, the strip's sound skips its plugins. Any thread. */
    void setPluginsBypassed (int index, bool on) noexcept;
    /** The chain's pending sentence for the operator, emptied by the call: the first watcher
        that takes it shows it. */
    juce::String takePluginProblem (int index);

    /** Calls back on the message thread after every change of the strip's plugin list, count or
        problem, until the returned watch is destroyed. Any number may watch one strip. */
    std::unique_ptr<PluginWatch> watchPlugins (int index, std::function<void()> callback);
    /** Plugin watchers of a strip now. */
    int pluginWatchers (int index) const;
    /** A reader of the strip's block peaks with a share of its own: readers never take peaks
        from one another. Message thread. */
    std::unique_ptr<MeterReader> readMeter (int index);

    /** The largest limiter gain reduction in dB since the last call, then 0. UI thread. */
    float takeLimiterReductionDb() noexcept;

    /** Chooses the strip that feeds the analyser tap (-1 for none). Any thread. */
    void setTapStrip (int stripIndex) noexcept;
    /** Moves up to maxSamples mono samples out of the analyser tap; returns how many. One reader
        thread (the EQ editor's); allocates nothing. */
    int readTap (float* destination, int maxSamples) noexcept;

    /** Applies the several-strip EQ text ("mic:lowcut=100;out:eq=off"); returns the first fault,
        empty on success. Message thread; allocates. */
    juce::String applyEqCommands (const juce::String& text);

    //==============================================================================
    // Devices (message thread unless said otherwise)

    /** Chooses and opens the device of input 0 (MICROPHONE) or 1 (SOUND BOARD); an empty name
        closes it. Logs the outcome. Returns the error text, empty on success (also for an index
        other than 0 or 1, which does nothing). A device that is missing is looked for again
        every 10 s and opened when it is back. */
    juce::String setSource (int inputIndex, const juce::String& deviceName);
    /** The chosen device name of an input (empty above 1). */
    juce::String sourceName (int inputIndex) const;
    /** "none", "FAILED: " and the error, or the open report. Any thread. */
    juce::String sourceStatus (int inputIndex) const;

    /** Opens the headphones output on the named device (empty: none). Logs it. Returns the error
        text, empty on success. */
    juce::String setHeadphones (const juce::String& deviceName);
    /** The open headphones device, empty when none or failed. */
    juce::String headphonesName() const;

    /** From now on input 0 or 1 plays the sound file, looping, instead of its device; it is read
        as a song is (FFmpeg's formats too). A file that cannot be played changes nothing and
        gives the reason, as the song player words it ("the file type is not supported."); empty
        on success. */
    juce::String setTestInput (const juce::File& file, int inputIndex);

    /** The device names of the current back end, from a fresh scan. Allocates. */
    static juce::StringArray inputDeviceNames();
    static juce::StringArray outputDeviceNames();

    /** Read-only views of the device wrappers, for their counters. Any thread. */
    const ClockedInput& input (int inputIndex) const noexcept;
    const MonitorOutput& headphones() const noexcept;

    /** The input watchdog, as the diagnostics thread runs it once a second; the second form
        takes the coarse millisecond counter's reading as now (a test's clock). */
    void checkInputs();
    void checkInputs (juce::uint32 nowMs);

    /** The STATUS line of the interval since the previous call (from any engine in the
        process). Diagnostics thread or a test driver's timer. */
    juce::String statusLine();

    //==============================================================================
    // Settings (the "engine" object of the settings file); message thread

    /** The engine object, built from the current state: the four strips (gain, mute, "eq4",
        "plugins", "input"), "headphones", "quality", "autoNext", "loop", "songs" and
        "deadAirSeconds", in that order. Allocates. */
    juce::var saveSettings() const;

    /** Applies an engine object read from the settings file: strip values, EQs (older EQ keys
        are carried over, with one notice), plugins, the two inputs and the headphones (opened at
        once), quality, the player's switches and the songs whose files still exist and open.
        A value of the wrong type or out of range counts as missing. A void object only turns
        "loop" off. Once, while the main screen is built; allocates, opens devices and reads song
        files. */
    void loadSettings (const juce::var& settings);

    /** Asks every strip's plugin chain for a fresh report of its plugins' states; a report arrives
        later and is used by the saveSettings() after it. Call it before each settings write.
        Allocates. */
    void requestPluginStates();

    /** The sentence for the operator that loading left (empty when none), emptied by the call,
        so that the main screen shows it once. */
    juce::String takeOperatorNotice();

    //==============================================================================
    // Song player (SONGS); message thread unless said otherwise

    /** Appends each file that plays, in order; returns the others with the reason why, in
        order. Reads the files' headers, so it may wait for the disk. */
    std::vector<RefusedSong> addSongs (const juce::Array<juce::File>& files);
    /** Appends the songs of files checked on another thread (checkSongFile); returns the
        refused ones as addSongs does. Touches no file. */
    std::vector<RefusedSong> addCheckedSongs (const std::vector<SongCheck>& checks);
    /** A copy of the song list. Any thread; allocates. */
    std::vector<SongEntry> getSongs() const;
    /** Plays song index from its start; a song that no longer opens is skipped as if it had
        ended at once. An invalid index does nothing. */
    void playSong (int index);
    /** Plays the song after the current one (the first when none is loaded). */
    void nextSong();
    /** Stops the song; nothing is current afterwards. */
    void stopSong();
    /** Removes a song from the list (the file stays); removing the current song stops it. */
    void removeSong (int index);
    /** Moves a song to another place; the current song stays current at its new place. */
    void moveSong (int fromIndex, int toIndex);
    /** Index of the loaded song, -1 when none. Any thread. */
    int currentSong() const noexcept;
    /** Seconds played and length of the loaded song, 0 when none. Any thread. */
    double songPosition() const;
    double songLength() const;
    /** The songs skipped because their files no longer open, oldest first, since the last
        call; emptied by the call, so that the player view tells the operator once. */
    std::vector<SkippedSong> takeSkippedSongs();
    /** After a song ends the next one plays; after the last, the first again. Any thread. */
    void setAutoNext (bool on) noexcept;
    bool autoNext() const noexcept;
    void setLoop (bool on) noexcept;
    bool loops() const noexcept;

    //==============================================================================
    // Service recording; message thread

    /** Starts recording TO LISTENERS to a new 24-bit stereo 48000 Hz WAV file in the music
        folder's "Lumenhall" (a recording already running is finished first). Returns the
        sentence for the operator, empty on success. */
    juce::String startRecording();
    /** Ends the recording; may wait for the disk. */
    void stopRecording();
    /** True while recording. Any thread. */
    bool isRecording() const noexcept;
    /** The file of the current or last recording, empty before the first. */
    juce::String recordingPath() const;

    //==============================================================================
    // Sound check: 12 seconds of the final mix, captured and played back on the headphones (or
    // on the computer's default output); message thread unless said otherwise

    /** Starts a new 12-second capture, unless a broadcast is live (then nothing changes). */
    void startSoundCheck();
    /** Plays the capture back; gives the output's name. Returns the sentence for the operator,
        empty on success. */
    juce::String playSoundCheck (juce::String& deviceName);
    /** Back to idle; closes the output when the sound check opened it. */
    void endSoundCheck();
    /** The capture and its playback, read-only. Any thread. */
    const SoundCheck& soundCheck() const noexcept;
    /** How far the capture or the playback has got, 0 to 1. Any thread. */
    double soundCheckProgress() const noexcept;
    /** True while the sound check has the output to itself. Any thread. */
    bool headphoneFeedPaused() const noexcept;

    //==============================================================================
    // Broadcasting

    /** Starts a broadcast: the start call, then the encoder. Returns an empty text on success
        (also when already live), else the sentence for the operator. Blocking (a service call
        and the encoder's start-up); a background thread. */
    juce::String goLive (const juce::String& code, const juce::String& slug, const juce::String& title);
    /** Ends the broadcast: the encoder stops, the last partial segment is cut and the uploader
        sends what is left and makes the stop call, with the broadcast's integrated loudness and
        true peak (also logged). Quick; message thread. */
    void endBroadcast();
    /** Test seam: the encoder gets silence instead of TO LISTENERS (everything else, meters
        included, goes on as before), to prove what the service hears. Any thread. */
    void feedEncoderSilenceForTest (bool on) noexcept;
    /** Renames the running broadcast; returns the sentence for the operator, empty on success.
        Blocking; a background thread. */
    juce::String retitle (const juce::String& title);
    /** On the air. Any thread. */
    bool isLive() const noexcept;
    /** Milliseconds on the air, 0 when not live. Any thread. */
    juce::int64 liveMillis() const;
    /** The session with the service, read-only: counters, the on-air name, problems. Any
        thread. */
    const SegmentUploader& uploader() const noexcept;
    /** The listening service's address the engine broadcasts to (empty: the compiled-in one). */
    juce::String serviceOrigin() const { return options.serviceOrigin; }
    /** Why the encoder could not start in the last GO LIVE, empty when it did. Any thread. */
    juce::String encoderProblem() const;
    /** The AAC bit rate of the next broadcast. Any thread. */
    void setQuality (int bitsPerSecond) noexcept;
    int quality() const noexcept;

    //==============================================================================
    // Loudness as listeners hear it, and dead air

    /** The loudness of TO LISTENERS (momentary, short-term, integrated, true peak), the level
        advice, and the dead-air alarm, read-only. Any thread. */
    const LoudnessMeter& loudness() const noexcept;
    /** Seconds of silence while live that raise the dead-air alarm; 0 turns it off. Any
        thread. */
    void setDeadAirSeconds (int seconds) noexcept;

    //==============================================================================
    // The mixer

    /** Makes one block: the mixer thread's work, or a test's when the thread does not run
        (Options::runMixer false). Allocates nothing, locks nothing it waits for, never logs. */
    void processBlock() noexcept;

    /** With Options::keepMix: moves exactly numFrames frames of TO LISTENERS out, or returns
        false. One reader thread (a test's). */
    bool readMix (float* left, float* right, int numFrames) noexcept;
    /** With Options::keepMix: forgets what was kept so far, so that readMix starts from now. The
        reader thread. */
    void dropKeptMix() noexcept;

    /** Blocks made since the start. Any thread. */
    juce::int64 blocksMade() const noexcept;
    /** Times the mixer's pacing gave up missed blocks. Any thread. */
    int timeSkips() const noexcept;

private:
    const Options options;
    const double startTimeMs;

    juce::TimeSliceThread readAheadThread{ "SongRead" };
    std::unique_ptr<Devices> devices;
    std::unique_ptr<SongPlayer> player;
    std::unique_ptr<ServiceRecording> recording;
    std::unique_ptr<SoundCheck> check;
    std::unique_ptr<BroadcastSession> broadcast;
    std::unique_ptr<LoudnessMeter> loudnessMeter;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<Diagnostics> diagnostics;

    juce::String operatorNotice;                           // message thread
    std::array<std::shared_ptr<StripHub>, numStrips> hubs; // message thread

    void connectStrips();
    StripHub& hub (int index) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
