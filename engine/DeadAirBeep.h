#pragma once

#include "base/AudioFacts.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** The soft beep the operator hears in the headphones during dead air: a short 880 Hz tone at
    about -26 dBFS every two seconds, faded in and out so that it does not click. It is added to
    the headphone feed only, never to TO LISTENERS.

    Mixer thread: allocates nothing, locks nothing. */
class DeadAirBeep
{
public:
    static constexpr double hz = 880.0;
    static constexpr float level = 0.05f;      // about -26 dBFS
    static constexpr int beepFrames = 7200;    // 150 ms
    static constexpr int periodFrames = 96000; // every 2 s
    static constexpr int fadeFrames = 240;     // 5 ms

    /** The next call starts a beep at once. */
    void restart() noexcept { position = 0; }

    /** Adds the next numFrames frames of the beep pattern to both sides. */
    void addTo (float* left, float* right, int numFrames) noexcept
    {
        for (int k = 0; k < numFrames; ++k, position = (position + 1) % periodFrames)
        {
            if (position >= beepFrames)
                continue;
            const float fade = static_cast<float> (juce::jmin (position, beepFrames - position)) / fadeFrames;
            const float sample =
                level * juce::jmin (1.0f, fade) *
                static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * position / audio::sampleRate));
            left[k] += sample;
            right[k] += sample;
        }
    }

private:
    int position = 0;
};
