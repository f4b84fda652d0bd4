#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The tone settings of one strip as plain values: four dots (LOW, LO MID, HI MID, HIGH) and the
    low cut. A copy; changing it changes nothing in the engine. */
struct StripEqSettings
{
    static constexpr int numDots = 4;
    static constexpr float minGainDb = -15.0f, maxGainDb = 15.0f;
    static constexpr float minWidth = 0.4f, maxWidth = 4.0f;
    static constexpr float minLowCutHz = 30.0f, maxLowCutHz = 300.0f, defaultLowCutHz = 80.0f;

    /** The fixed facts of one dot. */
    struct Dot
    {
        const char* displayName; ///< "LOW", "LO MID", "HI MID", "HIGH"
        float defaultFreqHz, minFreqHz, maxFreqHz;
        float defaultWidth;
        bool isBell; ///< dots 1 and 2: their width is the Q of the filter
    };
    /** The facts of a dot by index (limited to 0-3). */
    static Dot dot (int index) noexcept;

    std::array<float, numDots> gainDb{}; ///< dB
    std::array<float, numDots> freqHz{}; ///< Hz
    std::array<float, numDots> width{};  ///< the Q of a bell
    bool eqIn = true;                    ///< the four dots work
    bool lowCut = false;                 ///< the low cut is on
    float lowCutHz = defaultLowCutHz;    ///< its corner

    /** The response in dB at a frequency of what these settings describe. */
    double responseDb (double hz) const noexcept;
    /** True when the low cut is off and either the EQ is out or every gain is 0. */
    bool isFlat() const noexcept;
};

/** One plugin of a strip's chain, for display. */
struct StripPlugin
{
    juce::String name; ///< the plugin's own name
    juce::String path; ///< the file it was loaded from
};

/** A strip's levels as the mixer last published them. */
struct StripLevels
{
    float meterLeft = 0.0f, meterRight = 0.0f; ///< the falling meters
    float clipGlow = 0.0f;                     ///< 1 at a clipped block, then fading
    bool clipLatched = false;                  ///< until the operator clears it
    float peakDb10s = 0.0f, averageDb10s = 0.0f;
    int clippedBlocks10s = 0;
};

/** What a strip is doing, read at one moment: settings, plugin list and levels. A copy that any
    number of views may take; reading it takes nothing from anyone (the meters' block peaks are
    read through an Engine::MeterReader). */
struct StripState
{
    float gain = 1.0f; ///< linear; 0 is silence
    bool muted = false;
    bool listening = false;
    StripEqSettings eq;

    std::vector<StripPlugin> plugins; ///< the chain's last list, in order
    int pluginCount = 0;              ///< plugins at work (0 after a crash, before the list follows)
    bool pluginsBypassed = false;

    StripLevels levels;
};
