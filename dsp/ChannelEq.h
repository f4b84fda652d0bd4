#pragma once

#include "base/AudioFacts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <limits>

/** The tone control of one mixer channel: four "dots" (a low shelf, two bells and a high shelf)
    that the operator can switch in or out together, and an independent low cut.

    Threads: the operator's settings are plain atomics that the message thread, the settings
    loader and the command-line handler store at any time. Only the mixer thread calls process();
    it reads each setting once per chunk and glides its own filter state towards it, so no lock
    and no hand-over of coefficients is needed. Everything else reads the settings only.
    snapFilters() and `smoothing` belong to whoever runs process(): touch them only while no
    mixer thread runs this object (construction, the measurement tools).

    The sample rate is 48000 Hz everywhere; the design does not take it as an argument. */
class ChannelEq
{
public:
    static constexpr int numDots = 4;
    static constexpr int numParameters = 3 * numDots; ///< gains, frequencies, widths
    static constexpr double sampleRateHz = audio::sampleRate;

    /** The fixed facts of one dot. */
    struct DotInfo
    {
        const char* displayName; ///< "LOW", "LO MID", "HI MID", "HIGH"
        const char* commandName; ///< "low", "lomid", "himid", "high"
        float defaultFreqHz, minFreqHz, maxFreqHz;
        float defaultWidth;
        bool isBell; ///< dots 1 and 2: their width is the Q of the filter
    };

    static const DotInfo& dot (int index);

    /** Index of a dot's parameter in `parameters`: 0-3 gains, 4-7 frequencies, 8-11 widths. */
    static constexpr int gainIndex (int dotIndex) { return dotIndex; }
    static constexpr int freqIndex (int dotIndex) { return numDots + dotIndex; }
    static constexpr int widthIndex (int dotIndex) { return 2 * numDots + dotIndex; }

    /** The range and default of a parameter by index. Any thread. */
    static float minimumOf (int parameterIndex);
    static float maximumOf (int parameterIndex);
    static float defaultOf (int parameterIndex);

    static constexpr float minGainDb = -15.0f, maxGainDb = 15.0f;
    static constexpr float minWidth = 0.4f, maxWidth = 4.0f;
    static constexpr float minLowCutHz = 30.0f, maxLowCutHz = 300.0f, defaultLowCutHz = 80.0f;
    /** The shelves' slope constant, whatever their stored width says. */
    static constexpr double shelfSlope = 0.707;

    ChannelEq();

    //==============================================================================
    // The operator's settings. Any thread stores them; values outside their range are legal and
    // act as the nearest limit.

    /** gain dB x4, frequency Hz x4, width (Q) x4, addressed by the index functions above. */
    std::array<std::atomic<float>, numParameters> parameters;

    /** A dot's gain in dB, frequency in Hz and width (the Q of a bell). */
    std::atomic<float>& gain (int dotIndex) { return parameters[(size_t) gainIndex (dotIndex)]; }
    std::atomic<float>& freq (int dotIndex) { return parameters[(size_t) freqIndex (dotIndex)]; }
    std::atomic<float>& width (int dotIndex) { return parameters[(size_t) widthIndex (dotIndex)]; }
    const std::atomic<float>& gain (int dotIndex) const { return parameters[(size_t) gainIndex (dotIndex)]; }
    const std::atomic<float>& freq (int dotIndex) const { return parameters[(size_t) freqIndex (dotIndex)]; }
    const std::atomic<float>& width (int dotIndex) const { return parameters[(size_t) widthIndex (dotIndex)]; }

    std::atomic<bool> eqIn{ true };                 ///< the four dots work when true
    std::atomic<bool> lowCut{ false };              ///< the low cut is on
    std::atomic<float> lowCutHz{ defaultLowCutHz }; ///< corner of the low cut

    /** When false every change takes effect at once (used only by the measurement). Owned by the
        thread that runs process(). */
    bool smoothing = true;

    //==============================================================================
    /** Filters a stereo block in place, any length. Mixer thread only: allocates nothing, locks
        nothing, makes no system call. */
    void process (float* left, float* right, int numFrames) noexcept;

    /** Sets every filter to its target at once and clears all memories. Only while no mixer
        thread runs this object. */
    void snapFilters() noexcept;

    /** Stores the defaults: gains 0, default frequencies and widths, low cut off at 80 Hz, EQ in.
        Any thread; the mixer then glides to them. */
    void setFlat() noexcept;

    /** Applies the text command form ("low=+3,lomid.f=300,lowcut=100,eq=out"). Returns an empty
        string, or the message of the first piece it did not understand; the pieces before it stay
        applied. Any thread but the mixer (allocates). */
    juce::String applyCommand (const juce::String& text);

    /** One line for the log, such as "EQ in, LOW +3.0 dB at 200 Hz, ..., LOW CUT off". Any thread
        but the mixer (allocates). */
    juce::String describe() const;

    /** True when the low cut is off and either the EQ is out or every gain is 0. Any thread. */
    bool isFlat() const noexcept;

    /** The response in dB at a frequency of what the settings describe (not of the gliding state),
        for the EQ graph and the measurement. Any thread. */
    double responseDb (double hz) const noexcept;

    /** The same two answers for settings given as values: `values` holds the parameters in the
        order of `parameters`. Any thread. */
    static bool isFlat (const std::array<float, numParameters>& values, bool in, bool cut) noexcept;
    static double responseDb (const std::array<float, numParameters>& values, bool in, bool cut, float cutHz,
                              double hz) noexcept;

    /** The settings as values, in the order of `parameters`. Any thread. */
    std::array<float, numParameters> values() const noexcept;

    /** The "eq4" object of the settings file. Any thread but the mixer (allocates). */
    juce::var toJson() const;

    /** Reads a strip object of the settings file: its "eq4" object, or else the keys of the older
        three-knob EQ, carried over so that they sound the same. True when such a migration took
        place. Any thread but the mixer (allocates). */
    bool loadFromStrip (const juce::var& strip);

    //==============================================================================
    // The gliding filter state, for the measurement and the tests: only on the thread that runs
    // process(), or while none does.

    double currentGainDb (int dotIndex) const noexcept { return bands[(size_t) dotIndex].gainDb; }
    bool isDotActive (int dotIndex) const noexcept { return bands[(size_t) dotIndex].active; }
    bool isLowCutActive() const noexcept { return lowCutState.active; }
    double lowCutPosition() const noexcept { return lowCutState.position; }

    //==============================================================================
    /** Normalised biquad coefficients (a0 = 1), in 64 bits. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The filter of a dot at a gain, frequency and Q (Q is ignored by the shelves). */
    static Coefficients designDot (int dotIndex, double gainDb, double freqHz, double q) noexcept;

    /** The second-order high-pass of the low cut at a corner frequency. */
    static Coefficients designLowCut (double freqHz) noexcept;

    /** 20 log10 of the magnitude of a biquad at a frequency, never below -240 dB. */
    static double magnitudeDb (const Coefficients& c, double hz) noexcept;

private:
    /** Filter memory s1, s2 of the left channel, then s1, s2 of the right. */
    using Memory = std::array<double, 4>;

    /** Filter state of one dot; the mixer thread's alone. */
    struct EqBandState
    {
        double gainDb = 0.0, lnFreq = 0.0, lnQ = 0.0;
        Coefficients coefficients;
        Memory memory{};
        bool active = false;
    };

    /** Filter state of the low cut; the mixer thread's alone. */
    struct LowCutState
    {
        double position = 0.0; ///< cross-fade between dry (0) and filtered (1)
        double lnFreq = 0.0;
        Coefficients coefficients;
        Memory memory{};
        bool active = false;
    };

    /** The logarithm of a setting, kept so that a chunk in which nothing moved costs no log(). */
    struct LogTarget
    {
        float setting = std::numeric_limits<float>::quiet_NaN();
        double lnValue = 0.0;
    };

    void processChunk (float* left, float* right, int numFrames) noexcept;
    void processLowCut (float* left, float* right, int numFrames, double glide) noexcept;
    void processDot (int dotIndex, bool in, float* left, float* right, int numFrames, double glide) noexcept;
    double glideFactor (int numFrames) noexcept;

    double targetGainDb (int dotIndex, bool in) const noexcept;
    double targetLnFreq (int dotIndex) noexcept;
    double targetLnQ (int dotIndex) noexcept;
    double targetLnLowCut() noexcept;

    std::array<EqBandState, numDots> bands;
    LowCutState lowCutState;
    std::array<LogTarget, numDots> lnFreqTargets, lnQTargets;
    LogTarget lnLowCutTarget;
    int glideFrames = 0;
    double glideForFrames = 0.0;
};
