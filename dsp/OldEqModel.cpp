/*
 * Builds the old three-knob EQ as a chain of JUCE IIR coefficient sets, low shelf, bell, high
 * shelf and optional high-pass in that order, then gives each of the two channels its own filter
 * objects made from those same stages, so the channels keep separate filter state. process runs
 * every sample through its channel's chain in order, and responseDb sums the stages' magnitudes
 * from the same coefficients.
 */
#include "dsp/OldEqModel.h"

#include "dsp/ChannelEq.h"

namespace
{
// The old EQ's fixed corners and widths.
constexpr float bassHz = 120.0f, midHz = 1200.0f, trebleHz = 6000.0f;
constexpr float shelfQ = 0.707f, midQ = 0.7f;
} // namespace

OldEqModel::OldEqModel (double bassDb, double midDb, double trebleDb, double lowCutHz)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto rate = ChannelEq::sampleRateHz;
    // decibelsToGain gives 0 at or below -100 dB, as the old EQ did.
    stages.push_back (
        Coefficients::makeLowShelf (rate, bassHz, shelfQ, juce::Decibels::decibelsToGain ((float) bassDb)));
    stages.push_back (Coefficients::makePeakFilter (rate, midHz, midQ, juce::Decibels::decibelsToGain ((float) midDb)));
    stages.push_back (
        Coefficients::makeHighShelf (rate, trebleHz, shelfQ, juce::Decibels::decibelsToGain ((float) trebleDb)));
    // A low cut of 0 or below adds no high-pass, so the chain then has three stages.
    if (lowCutHz > 0.0)
        stages.push_back (Coefficients::makeHighPass (rate, (float) lowCutHz));

    for (auto& channel : filters)
        for (const auto& stage : stages)
            channel.emplace_back (stage);
}

void OldEqModel::process (juce::AudioBuffer<float>& buffer)
{
    // Channels past the second are left as they are, and a mono buffer runs only channel 0.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float x = samples[i];
            for (auto& filter : filters[(size_t) ch])
                x = filter.processSample (x);
            samples[i] = x;
        }
    }
}

double OldEqModel::responseDb (double hz) const
{
    double total = 0.0;
    for (const auto& stage : stages)
        total += 20.0 * std::log10 (std::max (stage->getMagnitudeForFrequency (hz, ChannelEq::sampleRateHz), 1e-12));
    return total;
}
