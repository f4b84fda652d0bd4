#pragma once

#include "engine/ClockedInput.h"
#include "engine/MonitorOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>

/** The engine's sound devices: the two inputs MICROPHONE (0) and SOUND BOARD (1), each on its own
    clock and caught in a FIFO, or a looping test file in place of its device; and the headphones
    output, which the sound check may borrow. It watches the inputs too: an input that stops
    sending sound is restarted, and one whose device vanished is looked for again until it is
    back.

    Threads: opening and closing on the message thread; fillInput and pushHeadphones on the
    mixer thread; checkInputs on the diagnostics thread; the names and statuses may be read from
    any thread. */
class Devices
{
public:
    static constexpr int numInputs = 2;

    /** Test files are read ahead on readAheadThread. Opens nothing. */
    explicit Devices (juce::TimeSliceThread& readAheadThread);
    /** Closes every device. Message thread. */
    ~Devices();

    /** Chooses and opens the device of input 0 or 1; an empty name closes it. Logs the outcome.
        Returns the error text, empty on success (also for another index, which does nothing).
        Message thread; allocates. */
    juce::String setSource (int inputIndex, const juce::String& deviceName);
    /** The chosen device name of an input (empty for another index). Message thread. */
    juce::String sourceName (int inputIndex) const;
    /** "none", "FAILED: " and the error, or the open report. Any thread. */
    juce::String sourceStatus (int inputIndex) const;

    /** Opens the headphones on the named device (empty: none). Logs it. Returns the error text,
        empty on success. Message thread; allocates. */
    juce::String setHeadphones (const juce::String& deviceName);
    /** The open headphones device, empty when none or failed. Message thread. */
    juce::String headphonesName() const { return headphonesDevice; }

    /** From now on input 0 or 1 plays the sound file, looping, instead of its device. A file that
        cannot be played changes nothing and gives the reason (empty on success). Message thread;
        allocates. */
    juce::String setTestInput (const juce::File& file, int inputIndex);

    /** Read-only views of the device wrappers, for their counters. Any thread. */
    const ClockedInput& input (int inputIndex) const noexcept;
    const MonitorOutput& headphones() const noexcept { return monitor; }
    /** The longest gap between an input's callbacks since the last call, then 0. One reader
        (the diagnostics). */
    int takeLongestGapMs (int inputIndex) noexcept;

    /** The stall watchdog (diagnostics thread, once a second): an open input silent for more
        than 3 s is restarted on the message thread, at most once per 10 s per input; an input
        whose device has vanished is looked for again no sooner than 10 s after the last look,
        and reopened on the message thread when it is back. The second form takes the coarse
        millisecond counter's reading as now. */
    void checkInputs();
    void checkInputs (juce::uint32 nowMs);

    /** For the sound check's playback: the headphones when they are open, else the computer's
        default output, opened now (the mix then stops going there). Gives the output's name.
        Returns the sentence for the operator, empty on success. Message thread. */
    juce::String borrowOutputForSoundCheck (juce::String& deviceName);
    /** Closes the output borrowOutputForSoundCheck opened, if it did. Message thread. */
    void returnOutputFromSoundCheck();
    /** True while only the sound check may use the output. Any thread. */
    bool headphoneFeedPaused() const noexcept { return feedPaused.load(); }

    /** Fills the first numFrames frames of block from input 0 or 1: its test file, else its
        device; silence (left as it was) while the device is being opened or closed. Mixer
        thread: the device lock is only tried. */
    void fillInput (int inputIndex, juce::AudioBuffer<float>& block, int numFrames) noexcept;

    /** Hands a block to the headphones. Mixer thread; allocates nothing, locks nothing. */
    void pushHeadphones (const float* left, const float* right, int numFrames) noexcept;

    /** "MICROPHONE" or "SOUND BOARD". */
    static const char* label (int inputIndex) noexcept;

private:
    /** Whether a device of that input name is in a fresh scan. Any thread; allocates. */
    static bool deviceIsPresent (const juce::String& deviceName);

    juce::TimeSliceThread& readAhead;

    // One device lock per input: reopening one input never silences the other. The mixer only
    // tries them.
    std::array<juce::CriticalSection, numInputs> deviceLocks;
    std::array<ClockedInput, numInputs> inputs;
    std::array<juce::String, numInputs> chosenSource; // message thread

    mutable juce::CriticalSection statusLock;
    std::array<juce::String, numInputs> openedSource;     // under statusLock
    std::array<juce::String, numInputs> sourceStatusText; // under statusLock
    std::array<bool, numInputs> sourceMissing{};          // under statusLock: the device vanished
    std::array<juce::uint32, numInputs> lastLookMs{};     // under statusLock; 0: not looked yet

    // The watchdog's restarts (diagnostics thread); 0 means "never".
    std::array<juce::uint32, numInputs> lastRestartMs{};

    MonitorOutput monitor;
    juce::String headphonesDevice;          // message thread
    bool outputOpenedForSoundCheck = false; // message thread
    std::atomic<bool> feedPaused{ false };

    // Test inputs: a looping file per input, read ahead.
    juce::AudioFormatManager formats;
    std::array<juce::AudioTransportSource, numInputs> testTransports;
    std::array<std::unique_ptr<juce::AudioFormatReaderSource>, numInputs> testSources;
    std::array<std::atomic<bool>, numInputs> testInputOn{};

    /** Lets work posted to the message thread find out whether these devices still exist. */
    struct Alive
    {
        Devices* devices = nullptr;
    };
    std::shared_ptr<Alive> alive;

    JUCE_DECLARE_NON_COPYABLE (Devices)
};
