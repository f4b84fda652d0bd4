#pragma once

/** The safety limiter on the master: instant attack, no look-ahead, both sides by the same
    factor, smooth release. No sample leaves it above the ceiling. Mixer thread only. */
class SafetyLimiter
{
public:
    /** A linear level of about -1.0 dBFS. */
    static constexpr float ceiling = 0.891f;
    /** Per frame the distance of the gain to 1 shrinks by this factor (time constant ~149 ms). */
    static constexpr float release = 0.99986f;

    /** Limits the block in place and returns the smallest gain it applied (1 when it had
        nothing to do). Allocates nothing. */
    float process (float* left, float* right, int numFrames) noexcept;

    float currentGain() const { return gain; }

private:
    float gain = 1.0f;
};
