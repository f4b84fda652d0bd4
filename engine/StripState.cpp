/*
 * Connects the plain-value EQ settings to ChannelEq's static functions: the settings are packed
 * into ChannelEq's flat parameter array, and response and flatness are computed there, so both
 * share one formula. The static_asserts stop the build if the two sets of limits drift apart.
 */
#include "engine/StripState.h"

#include "dsp/ChannelEq.h"

namespace
{
std::array<float, ChannelEq::numParameters> valuesOf (const StripEqSettings& s) noexcept
{
    // Zero-initialised first; each dot's gain, frequency and width go to the slots ChannelEq's
    // index functions name.
    std::array<float, ChannelEq::numParameters> v{};
    for (int d = 0; d < ChannelEq::numDots; ++d)
    {
        v[(size_t) ChannelEq::gainIndex (d)] = s.gainDb[(size_t) d];
        v[(size_t) ChannelEq::freqIndex (d)] = s.freqHz[(size_t) d];
        v[(size_t) ChannelEq::widthIndex (d)] = s.width[(size_t) d];
    }
    return v;
}
} // namespace

static_assert (StripEqSettings::numDots == ChannelEq::numDots);
static_assert (StripEqSettings::minGainDb == ChannelEq::minGainDb &&
               StripEqSettings::maxGainDb == ChannelEq::maxGainDb);
static_assert (StripEqSettings::minWidth == ChannelEq::minWidth && StripEqSettings::maxWidth == ChannelEq::maxWidth);
static_assert (StripEqSettings::minLowCutHz == ChannelEq::minLowCutHz &&
               StripEqSettings::maxLowCutHz == ChannelEq::maxLowCutHz &&
               StripEqSettings::defaultLowCutHz == ChannelEq::defaultLowCutHz);

StripEqSettings::Dot StripEqSettings::dot (int index) noexcept
{
    // An out-of-range index is clamped: 7 gives dot 3, -1 gives dot 0.
    const auto& d = ChannelEq::dot (juce::jlimit (0, numDots - 1, index));
    return { d.displayName, d.defaultFreqHz, d.minFreqHz, d.maxFreqHz, d.defaultWidth, d.isBell };
}

double StripEqSettings::responseDb (double hz) const noexcept
{
    return ChannelEq::responseDb (valuesOf (*this), eqIn, lowCut, lowCutHz, hz);
}

bool StripEqSettings::isFlat() const noexcept
{
    return ChannelEq::isFlat (valuesOf (*this), eqIn, lowCut);
}
