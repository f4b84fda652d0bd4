/*
 * Limits stereo blocks in place with one gain shared by both sides, which drops at once and
 * recovers each frame.
 */
#include "engine/SafetyLimiter.h"

#include <algorithm>
#include <cmath>

float SafetyLimiter::process (float* left, float* right, int numFrames) noexcept
{
    float smallest = 1.0f;
    for (int i = 0; i < numFrames; ++i)
    {
        // Release comes first: a gain of 0.5 becomes about 0.50007 before the ceiling check.
        gain = 1.0f - (1.0f - gain) * release;
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        if (gain * peak > ceiling)
            gain = ceiling / peak;
        left[i] *= gain;
        right[i] *= gain;
        smallest = std::min (smallest, gain);
    }
    return smallest;
}
