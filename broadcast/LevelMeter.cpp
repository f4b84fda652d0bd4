/*
 * Turns mono samples into 100 ms power slots and, after every ten slots, appends four digits for
 * that second to levelText, which takeLevelText hands out and clears.
 */
#include "broadcast/LevelMeter.h"

#include <cmath>

namespace
{
constexpr double floorDb = -90.0;
constexpr double powerOffset = 1e-10; // keeps silence finite
constexpr double levelOffsetDb = 99.0;

juce::String twoDigits (double value)
{
    const auto n = juce::jlimit (0, 99, (int) std::round (value)); // half away from zero
    return juce::String (n).paddedLeft ('0', 2);
}
} // namespace

void LevelMeter::addSample (double sample)
{
    sumOfSquares += sample * sample;
    if (++sampleCount < samplesPerSlot)
        return;

    // Mean-square power of the slot in dB; pure silence gives 10·log10(1e-10), which is -100 dB.
    slotDb[slot] = 10.0 * std::log10 (sumOfSquares / samplesPerSlot + powerOffset);
    sumOfSquares = 0;
    sampleCount = 0;
    if (++slot == slotsPerSecond)
    {
        finishSecond();
        slot = 0;
    }
}

void LevelMeter::finishSecond()
{
    double power = 0, meanDb = 0;
    for (auto& db : slotDb)
    {
        // The floor is written back into the slot, so the spread below sees the same floored
        // values.
        db = juce::jmax (db, floorDb);
        power += std::pow (10.0, db / 10.0);
        meanDb += db;
    }
    power /= slotsPerSecond;
    meanDb /= slotsPerSecond;

    double variance = 0;
    for (const auto db : slotDb)
        variance += (db - meanDb) * (db - meanDb);
    const auto spreadDb = std::sqrt (variance / slotsPerSecond);

    // A silent second has every slot at -90 dB, so the level is 9.4, which rounds to 9, and the
    // spread is 0, giving "0900".
    levelText << twoDigits (10.0 * std::log10 (power + powerOffset) + levelOffsetDb) << twoDigits (3.0 * spreadDb);
}

juce::String LevelMeter::takeLevelText()
{
    auto text = levelText;
    levelText.clear();
    return text;
}
