#pragma once

#include <cmath>

/** The facts of sound that every part of the booth shares: the mixer's rate and block, and one
    way to turn a gain into decibels and back, with one floor for silence. Header only; safe on
    the mixer thread (no allocation, no lock). */
namespace audio
{
constexpr double sampleRate = 48000.0; ///< frames a second everywhere inside the booth
constexpr int blockFrames = 480;       ///< one mixer block: 10 ms
constexpr int blocksPerSecond = 100;
constexpr float silenceDb = -100.0f; ///< what a level of no sound reads; every level is at least this

/** The level in dB of a linear gain or sample value; silenceDb for 0, negatives and anything
    that would read below it. */
inline float gainToDb (double gain) noexcept
{
    if (! (gain > 0.0))
        return silenceDb;
    const auto db = static_cast<float> (20.0 * std::log10 (gain));
    return db > silenceDb ? db : silenceDb;
}

/** The linear gain of a level in dB; 0 at or below silenceDb. */
inline float dbToGain (double db) noexcept
{
    if (! (db > silenceDb))
        return 0.0f;
    return static_cast<float> (std::pow (10.0, db / 20.0));
}
} // namespace audio
