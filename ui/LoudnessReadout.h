#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
/** How a loudness reading stands against what sounds right at home: speech at about -16 LUFS,
    within 4 LU either way, with its true peaks at or below -1 dBTP. */
enum class LoudnessVerdict
{
    silent,    ///< no sound to judge
    right,     ///< within 4 LU of the target, peaks below the ceiling
    quiet,     ///< more than 4 LU below the target
    loud,      ///< more than 4 LU above the target
    peaksHigh, ///< true peaks above the ceiling, whatever the loudness
};

/** The small loudness display under the TO LISTENERS meter: the short-term loudness as
    "−17 LUFS", coloured by its verdict. A passive widget: its owner pushes readings in and it
    repaints only when what it shows changed. Message thread. */
class LoudnessReadout : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float targetLufs = -16.0f;
    static constexpr float allowedLu = 4.0f;
    static constexpr float truePeakCeilingDbtp = -1.0f;
    static constexpr float silentBelowLufs = -60.0f;

    LoudnessReadout();

    static LoudnessVerdict verdictFor (float lufs, float truePeakDbtp);
    static juce::Colour colourFor (LoudnessVerdict verdict);
    /** "−17 LUFS" (whole LU, a real minus sign), or "— LUFS" when silent. */
    static juce::String textFor (float lufs);

    /** A new reading; repaints when the text or the verdict changed. */
    void setReading (float lufs, float truePeakDbtp);
    juce::String shownText() const { return text; }
    LoudnessVerdict shownVerdict() const { return verdict; }

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String text = textFor (silentBelowLufs - 1.0f);
    LoudnessVerdict verdict = LoudnessVerdict::silent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessReadout)
};
} // namespace ui
