#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace ui
{
/** The live spectrum behind the EQ editor's curve: the newest 4096 samples of a strip, Hann
    windowed, through a 4096-point transform, read out as one level per 2-pixel column of the
    graph on the graph's logarithmic frequency axis. Peaks fall by 1.4 dB a tick.

    Every buffer is made by the constructor and setGraphWidth; push and update allocate nothing.
    One thread (the message thread). */
class SpectrumAnalyser
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;
    static constexpr float floorDb = -200.0f;
    static constexpr float fallPerTick = 1.4f;
    static constexpr double lowestHz = 20.0, rangeRatio = 1000.0, sampleRateHz = 48000.0;

    SpectrumAnalyser();

    /** Lays the columns out for a graph this many pixels wide (at least 8 columns) and sets them
        all to -200 dB. Allocates. */
    void setGraphWidth (float graphWidth);

    /** Appends samples to the ring of the newest 4096. */
    void push (const float* samples, int numSamples) noexcept;
    /** One tick: transforms the ring and updates each column; nothing before the ring has been
        filled once. */
    void update() noexcept;

    int numColumns() const noexcept { return static_cast<int> (columns.size()); }
    float level (int column) const noexcept { return columns[static_cast<size_t> (column)]; }
    /** The column whose frequency span holds hz, or -1 outside the graph. */
    int columnOf (double hz) const noexcept;

private:
    float magnitudeOfColumn (int column) const noexcept;

    juce::dsp::FFT fft{ order };
    juce::dsp::WindowingFunction<float> window{ static_cast<size_t> (size), juce::dsp::WindowingFunction<float>::hann,
                                                false };
    std::vector<float> ring, work, columns;
    int writePosition = 0;
    int received = 0; ///< samples pushed, up to the ring's size
    float width = 16.0f;
};
} // namespace ui
