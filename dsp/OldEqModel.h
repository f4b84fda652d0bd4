#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** A model of the three-knob EQ that settings from version 0.2.2 were made with: in series a low
    shelf at 120 Hz, a bell at 1200 Hz, a high shelf at 6000 Hz and, when its low cut was above 0,
    a high-pass, each one of JUCE's 32-bit IIR filters run sample by sample. The measurement uses
    it to check that carried-over settings sound the same. Any one thread; allocates. */
class OldEqModel
{
public:
    OldEqModel (double bassDb, double midDb, double trebleDb, double lowCutHz);

    /** Filters the first two channels of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer);

    /** The sum of the filters' magnitudes in dB at a frequency. */
    double responseDb (double hz) const;

private:
    std::vector<juce::dsp::IIR::Coefficients<float>::Ptr> stages;
    std::array<std::vector<juce::dsp::IIR::Filter<float>>, 2> filters;
};
