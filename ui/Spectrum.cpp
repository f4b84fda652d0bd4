#include "ui/Spectrum.h"

#include <cmath>

namespace ui
{
SpectrumAnalyser::SpectrumAnalyser()
    : ring (static_cast<size_t> (size), 0.0f)
    , work (static_cast<size_t> (2 * size), 0.0f)
{
    setGraphWidth (width);
}

void SpectrumAnalyser::setGraphWidth (float graphWidth)
{
    width = juce::jmax (1.0f, graphWidth);
    columns.assign (static_cast<size_t> (juce::jmax (8, static_cast<int> (graphWidth / 2.0f))), floorDb);
}

void SpectrumAnalyser::push (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        ring[static_cast<size_t> (writePosition)] = samples[i];
        writePosition = (writePosition + 1) & (size - 1);
    }
    received = juce::jmin (size, received + numSamples);
}

int SpectrumAnalyser::columnOf (double hz) const noexcept
{
    if (hz < lowestHz)
        return -1;
    const auto x = width * std::log (hz / lowestHz) / std::log (rangeRatio);
    const auto column = static_cast<int> (x / 2.0);
    return column < numColumns() ? column : -1;
}

float SpectrumAnalyser::magnitudeOfColumn (int column) const noexcept
{
    constexpr double binsPerHz = size / sampleRateHz;
    const auto lo = lowestHz * std::pow (rangeRatio, 2.0 * column / width) * binsPerHz;
    const auto hi = lowestHz * std::pow (rangeRatio, (2.0 * column + 2.0) / width) * binsPerHz;
    if (hi - lo < 1.0)
    {
        // Narrower than a bin: read between the two bins around the span's middle.
        const int k = juce::jlimit (1, size / 2 - 2, static_cast<int> (lo));
        const auto t = static_cast<float> (juce::jlimit (0.0, 1.0, (lo + hi) / 2.0 - k));
        const auto a = work[static_cast<size_t> (k)], b = work[static_cast<size_t> (k) + 1];
        return a + (b - a) * t;
    }
    const int first = static_cast<int> (juce::jmax (lo, 1.0));
    const int last = static_cast<int> (juce::jmin (hi, static_cast<double> (size) / 2.0 - 1.0));
    float largest = 0.0f;
    for (int k = first; k <= last; ++k)
        largest = juce::jmax (largest, work[static_cast<size_t> (k)]);
    return largest;
}

void SpectrumAnalyser::update() noexcept
{
    // Until the ring holds the strip's sound from end to end, the silence it started with would
    // meet the sound in a step that splashes over every frequency: the columns wait for it.
    if (received < size)
        return;

    // Oldest first: the write position is where the oldest sample sits.
    const auto older = static_cast<size_t> (size - writePosition);
    std::copy (ring.begin() + writePosition, ring.end(), work.begin());
    std::copy (ring.begin(), ring.begin() + writePosition, work.begin() + static_cast<std::ptrdiff_t> (older));
    std::fill (work.begin() + size, work.end(), 0.0f);
    window.multiplyWithWindowingTable (work.data(), static_cast<size_t> (size));
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    for (int i = 0; i < numColumns(); ++i)
    {
        const auto magnitude = magnitudeOfColumn (i) / 1024.0f;
        const auto db = magnitude > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (magnitude)) : floorDb;
        auto& shown = columns[static_cast<size_t> (i)];
        shown = juce::jmax (shown - fallPerTick, db);
    }
}
} // namespace ui
