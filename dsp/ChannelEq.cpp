/*
 * A stereo equaliser of four dots (a low shelf, two bells, a high shelf) plus a switchable low
 * cut; its settings are atomics that the audio path loads relaxed. process() cuts a buffer into
 * chunks of at most 512 frames, and in each one every band's gain, log frequency and log Q glide
 * towards the stored setting. When they moved, new biquad coefficients are designed and the chunk
 * is filtered with coefficients ramped from the old set. The low cut runs before the dots and
 * cross-fades with the dry signal when switched; the response, command, description and JSON paths
 * share the same atomics.
 */
#include "dsp/ChannelEq.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Index 0 and 3 are the shelves (isBell false) and 1 and 2 the bells; designDot picks the shelf
// formulas by index 0 and 3, so this order must match it.
const ChannelEq::DotInfo dots[ChannelEq::numDots] = {
    { "LOW", "low", 160.0f, 40.0f, 500.0f, 0.707f, false },
    { "LO MID", "lomid", 400.0f, 100.0f, 2000.0f, 1.0f, true },
    { "HI MID", "himid", 2500.0f, 400.0f, 8000.0f, 1.0f, true },
    { "HIGH", "high", 7000.0f, 1500.0f, 16000.0f, 0.707f, false },
};

// The low cut's Q is exactly 1/sqrt(2) (a Butterworth high-pass), unlike the shelves' 0.707.
constexpr double lowCutQ = 0.7071067811865476;

// Filters are designed between 2 Hz and 0.49 of the sample rate, away from the edges where the
// formulas break down.
constexpr double lowestDesignHz = 2.0;
constexpr double highestDesignHz = 0.49 * ChannelEq::sampleRateHz;

// Longest chunk that process() filters at once; its dry copy for the low-cut fade lives on the stack.
constexpr int maxChunkFrames = 512;

// The settings glide with a time constant of 960 samples (20 ms).
constexpr double glideTimeConstantFrames = 960.0;

// A glide ends (jumps to its target) once it is this close: in dB for gains, in the natural
// logarithm for frequencies and Qs.
constexpr double gainSnapDb = 0.02;
// 0.0005 in the natural logarithm is a ratio of about 1.0005, so a frequency or Q snaps once it is
// within about 0.05 % of its target.
constexpr double lnSnap = 0.0005;

// Switching the low cut on or off cross-fades over 1440 samples (30 ms).
constexpr double lowCutFadeFrames = 1440.0;

// The shelves' Q in the same logarithmic form as the bells' Q, so glideTowards treats both alike;
// targetLnQ returns it for every shelf.
const double lnShelfSlope = std::log (ChannelEq::shelfSlope);

// A dot at 0 dB stops filtering once its memory has died away below this.
constexpr double silentMemory = 1e-9;

/** A setting limited to its range; a stored NaN acts as the parameter's default so that it can
    never reach a filter. */
double limited (float value, float lo, float hi, float fallback) noexcept
{
    // std::clamp would pass a NaN through unchanged, since every comparison with it is false.
    if (std::isnan (value))
        return fallback;
    return (double) std::clamp (value, lo, hi);
}

/** Moves `current` towards `target` by the glide factor; jumps when it is within `snap` or not
    smoothing. True when it moved. */
bool glideTowards (double& current, double target, double glide, double snap) noexcept
{
    // An exact match reports no movement, which is what lets a settled band skip redesigning its
    // coefficients.
    if (current == target)
        return false;
    // A glide of 1.0 means smoothing is off, so the value jumps straight to its target.
    if (glide < 1.0 && std::abs (target - current) > snap)
        current += glide * (target - current);
    else
        current = target;
    return true;
}

/** Transposed direct form II over both channels at once (two independent chains keep the
    processor busy), 64-bit memory, 32-bit samples; sample k of n (from 1) runs with the
    coefficients coefficientsAt (k) gives. */
template <typename CoefficientsAt>
void runBiquadLoop (CoefficientsAt&& coefficientsAt, double* memory, float* left, float* right, int n) noexcept
{
    // Layout of the four memory values: left channel state in 0 and 1, right in 2 and 3; they are
    // kept in locals for the loop and written back afterwards.
    double l1 = memory[0], l2 = memory[1], r1 = memory[2], r2 = memory[3];

    for (int i = 0; i < n; ++i)
    {
        // Coefficients are asked for with k counted from 1, so the ramp can hand out `to` on the
        // last sample.
        const ChannelEq::Coefficients c = coefficientsAt (i + 1);
        const double xl = left[i], xr = right[i];
        const double yl = c.b0 * xl + l1;
        const double yr = c.b0 * xr + r1;
        l1 = c.b1 * xl - c.a1 * yl + l2;
        r1 = c.b1 * xr - c.a1 * yr + r2;
        l2 = c.b2 * xl - c.a2 * yl;
        r2 = c.b2 * xr - c.a2 * yr;
        left[i] = (float) yl;
        right[i] = (float) yr;
    }

    memory[0] = l1;
    memory[1] = l2;
    memory[2] = r1;
    memory[3] = r2;
}

/** With the coefficients moving in a straight line from `from` to `to`: sample k of n (from 1)
    uses from + k (to - from) / n, so the last one uses `to` exactly. */
void runRamped (const ChannelEq::Coefficients& from, const ChannelEq::Coefficients& to, double* memory, float* left,
                float* right, int n) noexcept
{
    if (n <= 0)
        return;

    // Per-sample steps of the ramp: with n = 512, sample 1 uses from plus one 512th of the
    // difference.
    const double d0 = (to.b0 - from.b0) / n, d1 = (to.b1 - from.b1) / n, d2 = (to.b2 - from.b2) / n;
    const double da1 = (to.a1 - from.a1) / n, da2 = (to.a2 - from.a2) / n;
    runBiquadLoop (
        [&] (int k)
        {
            // The last sample takes `to` itself rather than from + n·step, so rounding cannot
            // leave the filter on coefficients other than the ones stored afterwards.
            if (k == n)
                return to;
            auto c = to;
            c.b0 = from.b0 + k * d0;
            c.b1 = from.b1 + k * d1;
            c.b2 = from.b2 + k * d2;
            c.a1 = from.a1 + k * da1;
            c.a2 = from.a2 + k * da2;
            return c;
        },
        memory, left, right, n);
}

void runBiquad (bool ramped, const ChannelEq::Coefficients& from, const ChannelEq::Coefficients& to, double* memory,
                float* left, float* right, int n) noexcept
{
    if (ramped)
        runRamped (from, to, memory, left, right, n);
    else
        runBiquadLoop ([&to] (int) { return to; }, memory, left, right, n);
}

// Used to tell when a band's decaying tail has become small enough to stop running it.
double largestMagnitude (const double* memory) noexcept
{
    return std::max (std::max (std::abs (memory[0]), std::abs (memory[1])),
                     std::max (std::abs (memory[2]), std::abs (memory[3])));
}

bool isOff (const juce::String& value)
{
    // An empty value (a key with no "=") does not count as off, so a bare "eq" switches the EQ in.
    return value == "off" || value == "out" || value == "0" || value == "false";
}

/** The number of a command value: a leading "+" is allowed, text that is no number reads as 0. */
double commandNumber (const juce::String& value)
{
    const auto number = value.getDoubleValue();
    // A guard so that a NaN from the text can never reach a setting.
    return std::isnan (number) ? 0.0 : number;
}

float clampToFloat (double value, float lo, float hi)
{
    // + 0.0 turns a typed "-0" into 0, which the description shows without a minus sign.
    return (float) (std::clamp (value, (double) lo, (double) hi) + 0.0);
}

/** Entry `index` of the array under `key`, when it is there and is a finite number. */
std::optional<double> arrayEntry (const juce::var& object, const juce::Identifier& key, int index)
{
    // A missing key, a value that is not an array, or an array too short for index all give no
    // entry, so callers fall back to defaults.
    const auto* array = object.getProperty (key, {}).getArray();
    if (array == nullptr || index >= array->size())
        return {};
    return [] (const juce::var& v) -> std::optional<double>
    {
        if (v.isVoid() || v.isUndefined())
            return {};
        const auto number = (double) v;
        if (! std::isfinite (number))
            return {};
        return number;
    }(array->getReference (index));
}

/** A property that is there and is a finite number. */
std::optional<double> numberProperty (const juce::var& object, const juce::Identifier& key)
{
    const auto v = object.getProperty (key, {});
    if (v.isVoid() || v.isUndefined())
        return {};
    const auto number = (double) v;
    if (! std::isfinite (number))
        return {};
    return number;
}
} // namespace

//==============================================================================
const ChannelEq::DotInfo& ChannelEq::dot (int index)
{
    jassert (index >= 0 && index < numDots);
    return dots[index];
}

// Parameter layout: indices 0 to numDots - 1 are gains, the next numDots are frequencies, the rest
// widths; with four dots, index 5 is the LO MID frequency and index 9 its width.
float ChannelEq::minimumOf (int parameterIndex)
{
    if (parameterIndex < numDots)
        return minGainDb;
    if (parameterIndex < 2 * numDots)
        return dot (parameterIndex - numDots).minFreqHz;
    return minWidth;
}

float ChannelEq::maximumOf (int parameterIndex)
{
    if (parameterIndex < numDots)
        return maxGainDb;
    if (parameterIndex < 2 * numDots)
        return dot (parameterIndex - numDots).maxFreqHz;
    return maxWidth;
}

float ChannelEq::defaultOf (int parameterIndex)
{
    if (parameterIndex < numDots)
        return 0.0f;
    if (parameterIndex < 2 * numDots)
        return dot (parameterIndex - numDots).defaultFreqHz;
    // Shelves also report a default width, though targetLnQ never reads it for them.
    return dot (parameterIndex - 2 * numDots).defaultWidth;
}

// setFlat stores the defaults and snapFilters makes the filter state match them at once, without
// gliding from zero.
ChannelEq::ChannelEq()
{
    setFlat();
    snapFilters();
}

//==============================================================================
ChannelEq::Coefficients ChannelEq::designDot (int dotIndex, double gainDb, double freqHz, double q) noexcept
{
    // Frequency is clamped into the design range, so an out-of-range value gives the edge filter
    // rather than broken coefficients.
    const double f = std::clamp (freqHz, lowestDesignHz, highestDesignHz);
    // Amplitude from dB over 40, the square root of the linear gain: +6 dB gives A of about 1.41.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * f / sampleRateHz;
    const double c = std::cos (w), s = std::sin (w);

    Coefficients k;
    // Dot 0 is a low shelf and dot 3 a high shelf; beta equals sin(w)·sqrt(A)/shelfSlope, so
    // shelfSlope acts as the shelves' Q.
    if (dotIndex == 0 || dotIndex == 3)
    {
        const double beta = s * std::sqrt (A) / shelfSlope;
        if (dotIndex == 0)
        {
            const double a0 = (A + 1) + (A - 1) * c + beta;
            k.b0 = A * ((A + 1) - (A - 1) * c + beta) / a0;
            k.b1 = 2 * A * ((A - 1) - (A + 1) * c) / a0;
            k.b2 = A * ((A + 1) - (A - 1) * c - beta) / a0;
            k.a1 = -2 * ((A - 1) + (A + 1) * c) / a0;
            k.a2 = ((A + 1) + (A - 1) * c - beta) / a0;
        }
        else
        {
            const double a0 = (A + 1) - (A - 1) * c + beta;
            k.b0 = A * ((A + 1) + (A - 1) * c + beta) / a0;
            k.b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
            k.b2 = A * ((A + 1) + (A - 1) * c - beta) / a0;
            k.a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
            k.a2 = ((A + 1) - (A - 1) * c - beta) / a0;
        }
    }
    else
    {
        // Bell: at 0 dB A is 1 and the numerator equals the denominator, so the filter passes the
        // signal unchanged. Every coefficient is divided by a0, which the filter loop therefore
        // takes as 1.
        const double alpha = s / (2 * q);
        const double a0 = 1 + alpha / A;
        k.b0 = (1 + alpha * A) / a0;
        k.b1 = -2 * c / a0;
        k.b2 = (1 - alpha * A) / a0;
        k.a1 = -2 * c / a0;
        k.a2 = (1 - alpha / A) / a0;
    }
    return k;
}

ChannelEq::Coefficients ChannelEq::designLowCut (double freqHz) noexcept
{
    const double f = std::clamp (freqHz, lowestDesignHz, highestDesignHz);
    const double w = juce::MathConstants<double>::twoPi * f / sampleRateHz;
    const double c = std::cos (w), s = std::sin (w);
    // Second-order high-pass with the same normalisation by a0 as the dots.
    const double alpha = s / (2 * lowCutQ);
    const double a0 = 1 + alpha;

    Coefficients k;
    k.b0 = (1 + c) / 2 / a0;
    k.b1 = -(1 + c) / a0;
    k.b2 = k.b0;
    k.a1 = -2 * c / a0;
    k.a2 = (1 - alpha) / a0;
    return k;
}

double ChannelEq::magnitudeDb (const Coefficients& c, double hz) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * hz / sampleRateHz;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2 * w);
    // The transfer function at frequency hz on the unit circle, with a0 taken as 1 as the designs
    // leave it.
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    // 1e-12 keeps a perfect zero at -240 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (std::abs (h), 1e-12));
}

//==============================================================================
double ChannelEq::targetGainDb (int dotIndex, bool in) const noexcept
{
    // With the EQ out, every dot's target is 0 dB, so switching out glides the dots flat rather
    // than cutting them off.
    return in ? limited (gain (dotIndex).load (std::memory_order_relaxed), minGainDb, maxGainDb, 0.0f) : 0.0;
}

double ChannelEq::targetLnFreq (int dotIndex) noexcept
{
    // The logarithm is recomputed only when the stored float changes; a NaN setting never equals
    // the cached one, so it is recomputed each call and gives the default's logarithm.
    auto& target = lnFreqTargets[(size_t) dotIndex];
    const float setting = freq (dotIndex).load (std::memory_order_relaxed);
    if (setting != target.setting)
    {
        const auto& info = dot (dotIndex);
        target.setting = setting;
        target.lnValue = std::log (limited (setting, info.minFreqHz, info.maxFreqHz, info.defaultFreqHz));
    }
    return target.lnValue;
}

double ChannelEq::targetLnQ (int dotIndex) noexcept
{
    // Shelves ignore their width setting and always aim at the fixed slope.
    if (! dot (dotIndex).isBell)
        return lnShelfSlope;

    auto& target = lnQTargets[(size_t) dotIndex];
    const float setting = width (dotIndex).load (std::memory_order_relaxed);
    if (setting != target.setting)
    {
        target.setting = setting;
        target.lnValue = std::log (limited (setting, minWidth, maxWidth, dot (dotIndex).defaultWidth));
    }
    return target.lnValue;
}

double ChannelEq::targetLnLowCut() noexcept
{
    const float setting = lowCutHz.load (std::memory_order_relaxed);
    if (setting != lnLowCutTarget.setting)
    {
        lnLowCutTarget.setting = setting;
        lnLowCutTarget.lnValue = std::log (limited (setting, minLowCutHz, maxLowCutHz, defaultLowCutHz));
    }
    return lnLowCutTarget.lnValue;
}

// Per-chunk step of a one-pole glide, cached because chunk sizes usually repeat: 512 frames gives
// 1 - exp(-512/960), about 0.41 of the remaining distance.
double ChannelEq::glideFactor (int numFrames) noexcept
{
    if (! smoothing)
        return 1.0;
    if (numFrames != glideFrames)
    {
        glideFrames = numFrames;
        glideForFrames = 1.0 - std::exp (-numFrames / glideTimeConstantFrames);
    }
    return glideForFrames;
}

//==============================================================================
void ChannelEq::process (float* left, float* right, int numFrames) noexcept
{
    // Decaying filter tails would otherwise crawl through denormal numbers, which are slow.
    juce::ScopedNoDenormals noDenormals;

    // Chunks keep processLowCut's stack copy within bounds: 1200 frames run as 512, 512 and 176.
    for (int start = 0; start < numFrames; start += maxChunkFrames)
        processChunk (left + start, right + start, std::min (maxChunkFrames, numFrames - start));
}

void ChannelEq::processChunk (float* left, float* right, int numFrames) noexcept
{
    const double glide = glideFactor (numFrames);
    // The low cut filters first; the dots then work on its output.
    processLowCut (left, right, numFrames, glide);

    const bool in = eqIn.load (std::memory_order_relaxed);
    for (int d = 0; d < numDots; ++d)
        processDot (d, in, left, right, numFrames, glide);
}

void ChannelEq::processLowCut (float* left, float* right, int numFrames, double glide) noexcept
{
    auto& lc = lowCutState;
    // The low cut's frequency glides even while it is inactive, so switching it on starts from an
    // up-to-date frequency.
    bool changed = glideTowards (lc.lnFreq, targetLnLowCut(), glide, lnSnap);
    const bool on = lowCut.load (std::memory_order_relaxed);

    // Turning on from fully off: fresh memory, fade from 0, coefficients designed at the current
    // frequency, and no ramp in this first chunk.
    if (! lc.active && on)
    {
        lc.active = true;
        lc.position = 0.0;
        lc.coefficients = designLowCut (std::exp (lc.lnFreq));
        lc.memory = {};
        changed = false;
    }

    if (! lc.active)
        return;

    const auto next = changed ? designLowCut (std::exp (lc.lnFreq)) : lc.coefficients;
    const bool ramped = changed && smoothing;
    auto* memory = lc.memory.data();

    // Fully on: plain filtering, with no dry copy or fade.
    if (on && lc.position >= 1.0)
    {
        runBiquad (ramped, lc.coefficients, next, memory, left, right, numFrames);
    }
    else
    {
        // numFrames is at most maxChunkFrames because process() cuts buffers into chunks of that
        // size.
        float dryLeft[maxChunkFrames], dryRight[maxChunkFrames];
        std::copy (left, left + numFrames, dryLeft);
        std::copy (right, right + numFrames, dryRight);

        runBiquad (ramped, lc.coefficients, next, memory, left, right, numFrames);

        // Without smoothing the fade finishes in a single sample.
        const double stepSize = smoothing ? 1.0 / lowCutFadeFrames : 1.0;
        const double step = on ? stepSize : -stepSize;
        for (int i = 0; i < numFrames; ++i)
        {
            lc.position = std::clamp (lc.position + step, 0.0, 1.0);
            // The sum of 1440 steps misses the end by a rounding error; land on it exactly.
            if (std::abs (lc.position - std::round (lc.position)) < 0.5 * stepSize)
                lc.position = std::round (lc.position);
            // Raised cosine: the fade starts and ends without a corner.
            const double g = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * lc.position);
            // Mix of dry and filtered: g of 0 is fully dry, 1 fully filtered.
            left[i] = (float) (dryLeft[i] + (left[i] - (double) dryLeft[i]) * g);
            right[i] = (float) (dryRight[i] + (right[i] - (double) dryRight[i]) * g);
        }

        // The low cut goes inactive only once fully faded out; switching it back on mid-fade
        // carries on from the current position.
        if (! on && lc.position <= 0.0)
            lc.active = false;
    }

    // Kept so the next chunk's ramp starts from the coefficients this one ended on.
    lc.coefficients = next;
}

void ChannelEq::processDot (int d, bool in, float* left, float* right, int numFrames, double glide) noexcept
{
    auto& band = bands[(size_t) d];
    // Each glideTowards call comes before `||`, so every setting glides even after an earlier one
    // has already reported a change.
    bool changed = glideTowards (band.gainDb, targetGainDb (d, in), glide, gainSnapDb);
    changed = glideTowards (band.lnFreq, targetLnFreq (d), glide, lnSnap) || changed;
    changed = glideTowards (band.lnQ, targetLnQ (d), glide, lnSnap) || changed;

    // A dot at exactly 0 dB that is inactive costs nothing; the gain snap makes reaching exactly
    // 0.0 possible.
    if (! band.active)
    {
        if (band.gainDb == 0.0)
            return;
        // Starting a dot clears its memory and coefficients and marks it changed, so this chunk
        // designs and ramps into the new coefficients.
        band.active = true;
        band.coefficients = {};
        band.memory = {};
        changed = true;
    }

    auto* memory = band.memory.data();
    if (changed)
    {
        const auto next = designDot (d, band.gainDb, std::exp (band.lnFreq), std::exp (band.lnQ));
        // The ramp runs only with smoothing on; otherwise the new coefficients apply at once.
        runBiquad (smoothing, band.coefficients, next, memory, left, right, numFrames);
        band.coefficients = next;
        return;
    }

    runBiquad (false, band.coefficients, band.coefficients, memory, left, right, numFrames);
    // A dot at 0 dB keeps running until its tail falls below 1e-9, so switching it off does not
    // cut a ringing filter short.
    if (band.gainDb == 0.0 && largestMagnitude (memory) < silentMemory)
        band.active = false;
}

//==============================================================================
void ChannelEq::snapFilters() noexcept
{
    // Sets every band and the low cut straight to their targets, with no glide or fade, and clears
    // all filter memory.
    const bool in = eqIn.load();
    for (int d = 0; d < numDots; ++d)
    {
        auto& band = bands[(size_t) d];
        band.gainDb = targetGainDb (d, in);
        band.lnFreq = targetLnFreq (d);
        band.lnQ = targetLnQ (d);
        band.active = band.gainDb != 0.0;
        band.coefficients =
            band.active ? designDot (d, band.gainDb, std::exp (band.lnFreq), std::exp (band.lnQ)) : Coefficients{};
        band.memory = {};
    }

    auto& lc = lowCutState;
    lc.lnFreq = targetLnLowCut();
    lc.active = lowCut.load();
    lc.position = lc.active ? 1.0 : 0.0;
    lc.coefficients = designLowCut (std::exp (lc.lnFreq));
    lc.memory = {};
}

// Changes only the settings; the running filters glide towards them in later chunks.
void ChannelEq::setFlat() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        parameters[(size_t) i].store (defaultOf (i));
    lowCut.store (false);
    lowCutHz.store (defaultLowCutHz);
    eqIn.store (true);
}

std::array<float, ChannelEq::numParameters> ChannelEq::values() const noexcept
{
    std::array<float, numParameters> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = parameters[i].load();
    return v;
}

bool ChannelEq::isFlat() const noexcept
{
    return isFlat (values(), eqIn.load(), lowCut.load());
}

double ChannelEq::responseDb (double hz) const noexcept
{
    return responseDb (values(), eqIn.load(), lowCut.load(), lowCutHz.load(), hz);
}

// Any active low cut makes the curve non-flat; with the EQ out, the gains do not matter; otherwise
// only the gains count, since a dot at 0 dB passes the signal unchanged whatever its frequency and
// width.
bool ChannelEq::isFlat (const std::array<float, numParameters>& values, bool in, bool cut) noexcept
{
    if (cut)
        return false;
    if (! in)
        return true;
    for (int d = 0; d < numDots; ++d)
        if (limited (values[(size_t) gainIndex (d)], minGainDb, maxGainDb, 0.0f) != 0.0)
            return false;
    return true;
}

// Response of the target settings rather than the gliding state: the dB magnitudes of the cascaded
// filters add up, and dots at 0 dB are skipped as unity.
double ChannelEq::responseDb (const std::array<float, numParameters>& values, bool in, bool cut, float cutHz,
                              double hz) noexcept
{
    double total = 0.0;
    if (in)
    {
        for (int d = 0; d < numDots; ++d)
        {
            const auto& info = dot (d);
            const double g = limited (values[(size_t) gainIndex (d)], minGainDb, maxGainDb, 0.0f);
            if (g == 0.0)
                continue;
            const double f =
                limited (values[(size_t) freqIndex (d)], info.minFreqHz, info.maxFreqHz, info.defaultFreqHz);
            const double q = info.isBell
                                 ? limited (values[(size_t) widthIndex (d)], minWidth, maxWidth, info.defaultWidth)
                                 : shelfSlope;
            total += magnitudeDb (designDot (d, g, f, q), hz);
        }
    }
    if (cut)
        total += magnitudeDb (designLowCut (limited (cutHz, minLowCutHz, maxLowCutHz, defaultLowCutHz)), hz);
    return total;
}

//==============================================================================
juce::String ChannelEq::describe() const
{
    juce::String text = eqIn.load() ? "EQ in" : "EQ out";
    for (int d = 0; d < numDots; ++d)
    {
        const auto& info = dot (d);
        const float g = gain (d).load();
        // Positive gains get a "+", so +3 dB reads "+3.0"; zero and negative gains get no added
        // sign.
        text << ", " << info.displayName << " " << (g > 0.0f ? "+" : "") << juce::String (g, 1) << " dB at "
             << juce::String (juce::roundToInt (freq (d).load())) << " Hz";
        if (info.isBell)
            text << " (width " << juce::String (width (d).load(), 2) << ")";
    }
    text << ", LOW CUT ";
    if (lowCut.load())
        text << juce::String (juce::roundToInt (lowCutHz.load())) << " Hz";
    else
        text << "off";
    return text;
}

// Comma-separated key=value pieces, matched without regard to case, e.g. "low=+3, himid.f=3000,
// lowcut=80" sets LOW to +3 dB, HI MID to 3000 Hz and turns the low cut on at 80 Hz. It returns at
// the first piece it does not understand, and the pieces before it stay applied.
juce::String ChannelEq::applyCommand (const juce::String& text)
{
    for (auto piece : juce::StringArray::fromTokens (text, ",", ""))
    {
        piece = piece.trim();
        if (piece.isEmpty())
            continue;

        const auto key = piece.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
        const auto value = piece.containsChar ('=')
                               ? piece.fromFirstOccurrenceOf ("=", false, false).trim().toLowerCase()
                               : juce::String();

        if (key == "eq")
        {
            eqIn.store (! isOff (value));
            continue;
        }

        if (key == "lowcut")
        {
            if (isOff (value))
            {
                lowCut.store (false);
                continue;
            }
            // A value with no digit, such as "on", keeps the stored low cut frequency and only
            // switches it on.
            if (value.containsAnyOf ("0123456789"))
                lowCutHz.store (clampToFloat (commandNumber (value), minLowCutHz, maxLowCutHz));
            lowCut.store (true);
            continue;
        }

        const auto name = key.upToFirstOccurrenceOf (".", false, false);
        const auto field = key.containsChar ('.') ? key.fromFirstOccurrenceOf (".", false, false) : juce::String();

        int d = 0;
        while (d < numDots && name != dot (d).commandName)
            ++d;
        // An unknown dot name or a field other than nothing, "f" or "q" stops here; earlier pieces
        // are not undone.
        if (d == numDots || ! (field.isEmpty() || field == "f" || field == "q"))
            return "Did not understand \"" + piece + "\"";

        // A bare dot name with no value reads as 0 and so sets that dot's gain to 0 dB.
        const double number = commandNumber (value);
        if (field.isEmpty())
            gain (d).store (clampToFloat (number, minGainDb, maxGainDb));
        else if (field == "f")
            freq (d).store (clampToFloat (number, dot (d).minFreqHz, dot (d).maxFreqHz));
        else if (dot (d).isBell)
            width (d).store (clampToFloat (number, minWidth, maxWidth));
        // The shelves have a fixed slope: their "q" is accepted and ignored.
    }
    return {};
}

//==============================================================================
juce::var ChannelEq::toJson() const
{
    // Widths are written for all dots, shelves included, so each array has numDots entries.
    juce::Array<juce::var> gains, freqs, widths;
    for (int d = 0; d < numDots; ++d)
    {
        gains.add ((double) gain (d).load());
        freqs.add ((double) freq (d).load());
        widths.add ((double) width (d).load());
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("in", eqIn.load());
    object->setProperty ("gain", gains);
    object->setProperty ("freq", freqs);
    object->setProperty ("q", widths);
    object->setProperty ("lowCut", lowCut.load());
    object->setProperty ("lowCutHz", (double) lowCutHz.load());
    return juce::var (object);
}

// Starts from flat, so anything the strip leaves out takes its default. Returns true only when
// settings of the older three-knob format were carried over; an "eq4" object, or old settings with
// nothing to carry, give false.
bool ChannelEq::loadFromStrip (const juce::var& strip)
{
    setFlat();

    const auto eq4 = strip.getProperty ("eq4", {});
    if (eq4.isObject())
    {
        // Without an "in" property, the EQ stays in as setFlat left it.
        if (auto* object = eq4.getDynamicObject(); object != nullptr && object->hasProperty ("in"))
            eqIn.store ((bool) object->getProperty ("in"));

        for (int d = 0; d < numDots; ++d)
        {
            const auto& info = dot (d);
            gain (d).store (clampToFloat (arrayEntry (eq4, "gain", d).value_or (0.0), minGainDb, maxGainDb));
            freq (d).store (clampToFloat (arrayEntry (eq4, "freq", d).value_or (info.defaultFreqHz), info.minFreqHz,
                                          info.maxFreqHz));
            // A missing or non-finite bell width falls back to 1.0; shelves always keep their
            // default width.
            width (d).store (info.isBell ? clampToFloat (arrayEntry (eq4, "q", d).value_or (1.0), minWidth, maxWidth)
                                         : info.defaultWidth);
        }

        lowCut.store ((bool) eq4.getProperty ("lowCut", false));
        const auto hz = numberProperty (eq4, "lowCutHz");
        lowCutHz.store (hz ? clampToFloat (*hz, minLowCutHz, maxLowCutHz) : defaultLowCutHz);
        return false;
    }

    // The older three-knob EQ kept its settings in the strip object itself.
    const bool oldOn = (bool) strip.getProperty ("eq", false);
    const double bass = numberProperty (strip, "bass").value_or (0.0);
    const double mid = numberProperty (strip, "mid").value_or (0.0);
    const double treble = numberProperty (strip, "treble").value_or (0.0);
    // In the older format "lowCut" is a frequency, and 0 or less means no low cut.
    const double oldLowCutHz = numberProperty (strip, "lowCut").value_or (0.0);

    // An older EQ that was off or entirely neutral leaves the new EQ flat.
    if (! oldOn || (bass == 0.0 && mid == 0.0 && treble == 0.0 && oldLowCutHz <= 0.0))
        return false;

    // The old EQ's corners and widths, so that the carried-over settings sound the same.
    constexpr float oldBassHz = 120.0f, oldMidHz = 1200.0f, oldMidWidth = 0.7f, oldTrebleHz = 6000.0f;
    // The old bass, mid and treble map to LOW, LO MID and HIGH; HI MID stays flat.
    gain (0).store (clampToFloat (bass, minGainDb, maxGainDb));
    freq (0).store (oldBassHz);
    gain (1).store (clampToFloat (mid, minGainDb, maxGainDb));
    freq (1).store (oldMidHz);
    width (1).store (oldMidWidth);
    gain (3).store (clampToFloat (treble, minGainDb, maxGainDb));
    freq (3).store (oldTrebleHz);
    if (oldLowCutHz > 0.0)
    {
        lowCut.store (true);
        lowCutHz.store (clampToFloat (oldLowCutHz, minLowCutHz, maxLowCutHz));
    }
    return true;
}
