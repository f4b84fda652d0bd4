#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The advice the console gives about how loud listeners hear the broadcast. Speech at home
    sounds right at about -16 LUFS with its peaks at or below -1 dBTP. When every second of sound
    in the last 30 seconds that held sound sat more than 4 LU away from that, it says which way
    to move the TO LISTENERS fader and by about how much. Quiet stretches (a prayer, a pause)
    neither count nor wipe out what came before, and there is never advice during silence.

    A plain value: no threads, no clock; the caller gives one short-term reading per second of
    sound it measured. */
class LoudnessHint
{
public:
    static constexpr double targetLufs = -16.0;
    static constexpr double truePeakCeilingDbtp = -1.0;
    static constexpr double allowedLu = 4.0;
    static constexpr double silentBelowLufs = -60.0; ///< a short-term reading below this is silence
    static constexpr int windowSeconds = 30;

    /** One short-term loudness reading (LUFS; -inf or anything below -60 is silence), taken once
        per second of audio. */
    void addSecond (double shortTermLufs) noexcept;

    /** The sentence for the operator, empty when the level is fine, when less than 30 seconds
        of sound have been heard, or while it is silent. */
    juce::String hint() const;

    /** The correction the hint asks for in whole dB (positive: raise), 0 when there is no hint. */
    int correctionDb() const noexcept;

    /** Forgets everything heard (a new broadcast). */
    void reset() noexcept;

private:
    std::array<double, windowSeconds> readings{};
    int count = 0; ///< sounding readings held, up to windowSeconds
    int next = 0;  ///< where the next reading goes
    bool silentNow = false;
};
