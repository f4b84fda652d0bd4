#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class Devices;

/** The sound check: 12 seconds of the final mix captured into memory, then played back on the
    headphones (or on the computer's default output when none are open), so the operator hears
    what listeners will hear.

    Threads: start, play and end on the message thread; capture and playBlock on the mixer
    thread; the state and progress may be read from any thread. */
class SoundCheck
{
public:
    static constexpr int seconds = 12;
    static constexpr int frames = 576000; ///< 12 seconds at 48 kHz

    enum State
    {
        idle = 0,
        capturing = 1,
        captured = 2,
        playing = 3,
        played = 4
    };

    /** The capture buffer is allocated here, once. */
    explicit SoundCheck (Devices& devices);

    /** Starts a new 12-second capture (a take running is dropped). */
    void start();

    /** Plays the capture back. Gives the output's name in deviceName. Returns the sentence for
        the operator, empty on success. Allocates; may open a device. */
    juce::String play (juce::String& deviceName);

    /** Back to idle; gives the output back when the sound check opened it. */
    void end();

    State state() const noexcept { return static_cast<State> (currentState.load()); }
    /** How far the capture or the playback has got, 0 to 1. Any thread. */
    double progress() const noexcept;
    /** Frames captured or played so far. Any thread. */
    int position() const noexcept { return pos.load(); }
    /** The largest absolute sample of the capture. Any thread. */
    float peak() const noexcept { return peakLevel.load(); }
    /** The safety limiter acted during the capture. Any thread. */
    bool limiterActed() const noexcept { return limited.load(); }

    /** Appends the block to the capture while capturing. Mixer thread: copies into the buffer
        allocated with the sound check; no allocation, no lock. */
    void capture (const float* left, const float* right, int numFrames, bool limiterActedNow) noexcept;

    /** While playing back, pushes the next captured frames to the headphones and returns true
        (the mix does not go there meanwhile); otherwise false. Mixer thread. */
    bool playBlock (int numFrames) noexcept;

private:
    Devices& devices;
    juce::AudioBuffer<float> buffer{ 2, frames };
    std::atomic<int> currentState{ idle };
    std::atomic<int> pos{ 0 };
    std::atomic<float> peakLevel{ 0.0f };
    std::atomic<bool> limited{ false };

    JUCE_DECLARE_NON_COPYABLE (SoundCheck)
};
