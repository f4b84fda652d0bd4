/*
 * Keeps the last 30 sounding short-term readings in a ring and asks for a correction only when
 * every one of them lies more than 4 LU on the same side of -16 LUFS. The correction is the gap
 * between the target and the window's energy average, and hint() words it for the operator.
 */
#include "engine/LoudnessHint.h"

#include <cmath>

void LoudnessHint::addSecond (double shortTermLufs) noexcept
{
    // NaN and -inf count as silence too.
    silentNow = ! std::isfinite (shortTermLufs) || shortTermLufs < silentBelowLufs;
    if (silentNow)
        return; // silence neither adds to the window nor resets it
    readings[static_cast<size_t> (next)] = shortTermLufs;
    // The ring wraps, so after 30 readings each new one overwrites the oldest.
    next = (next + 1) % windowSeconds;
    count = juce::jmin (count + 1, windowSeconds);
}

int LoudnessHint::correctionDb() const noexcept
{
    if (silentNow || count < windowSeconds)
        return 0;

    bool allQuiet = true, allLoud = true;
    double power = 0.0;
    for (const double lufs : readings)
    {
        allQuiet = allQuiet && lufs < targetLufs - allowedLu;
        allLoud = allLoud && lufs > targetLufs + allowedLu;
        power += std::pow (10.0, lufs / 10.0);
    }
    if (! allQuiet && ! allLoud)
        return 0;

    // The window's loudness is the energy average of its readings, as a loudness meter sums.
    const double windowLufs = 10.0 * std::log10 (power / windowSeconds);
    // Example: thirty readings of -22 LUFS average to -22, so -16 - (-22) gives +6 dB to raise.
    return static_cast<int> (std::lround (targetLufs - windowLufs));
}

juce::String LoudnessHint::hint() const
{
    const int correction = correctionDb();
    if (correction > 0)
        return "Listeners hear it quietly: raise TO LISTENERS about " + juce::String (correction) + " dB.";
    if (correction < 0)
        return "Listeners hear it loudly: lower TO LISTENERS about " + juce::String (-correction) + " dB.";
    return {};
}

void LoudnessHint::reset() noexcept
{
    // The old readings stay in the array, but with count at 0 no advice comes until 30 new
    // readings have replaced them all.
    count = 0;
    next = 0;
    silentNow = false;
}
