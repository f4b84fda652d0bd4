#pragma once

#include <juce_core/juce_core.h>

/** The loudness summary that travels with each segment: every second of the broadcast becomes
    four digits, two for the level (dB + 99) and two for three times the spread in dB of its ten
    100 ms levels, so that the service can draw a level strip without decoding audio.
    Encoder thread only. */
class LevelMeter
{
public:
    /** Adds one mono sample (the average of left and right, before any clamping). */
    void addSample (double sample);

    /** The digits finished since the last call; empty when no second has finished. */
    juce::String takeLevelText();

    static constexpr int samplesPerSlot = 4800; ///< 100 ms at 48 kHz
    static constexpr int slotsPerSecond = 10;

private:
    void finishSecond();

    double sumOfSquares = 0;
    int sampleCount = 0;
    int slot = 0;
    double slotDb[slotsPerSecond] = {};
    juce::String levelText;
};
