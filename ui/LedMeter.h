#pragma once

#include "ui/WidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Engine;

namespace ui
{
/** A two-column LED meter with a CLIP badge (channels) or a LIMIT badge and dB scale (the
    output). Polls its strip 30 times a second and repaints only when what it shows changed. */
class LedMeter : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    /** What the meter reads from the mixer: the peaks since the last read (taken, that is read
        and reset in one step), and the clip latch. */
    struct Source
    {
        std::function<float()> takePeakLeft, takePeakRight;
        std::function<bool()> clipLatched;
        std::function<void()> clearClip;
    };
    /** A strip's meter as the engine gives it, with a peak share of this meter's own. */
    static Source sourceOf (Engine& engine, int stripIndex);

    LedMeter (Source source, bool output, const juce::String& name, Clock clock = systemClock());
    LedMeter (Engine& engine, int stripIndex, bool output, const juce::String& name);
    ~LedMeter() override;

    /** The limiter's gain reduction in dB, taken at each tick; the output meter's only. */
    std::function<float()> reductionSource;

    /** One tick: takes the peaks and updates the levels; true when any of them changed. */
    bool update();
    /** True when the picture drawn last differs from what the levels now show. */
    bool needsRepaint() const { return ! (shownNow() == painted); }
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** A segment's colour by its threshold in dB. */
    static juce::Colour segmentColour (float thresholdDb);
    /** Segments per column for an inner height. */
    static int segmentCount (float innerHeight, bool output);

    float level (int column) const { return columns[static_cast<size_t> (column & 1)].level; }
    float hold (int column) const { return columns[static_cast<size_t> (column & 1)].hold; }
    float reductionDb() const { return reduction; }
    bool clipShown() const { return clip; }
    /** The louder column's level as said: "-6 dB", "silent". */
    juce::String levelText() const;

private:
    struct Column
    {
        float level = 0.0f, hold = 0.0f;
        juce::uint32 holdTime = 0;
    };

    /** What the picture shows: the top lit segment and the hold segment of each column, and
        the badge. Levels change a little at every tick; the picture only when one of these does. */
    struct Shown
    {
        std::array<int, 4> segments{};
        bool badgeLit = false;
        juce::uint32 badgeArgb = 0;
        bool operator== (const Shown& o) const
        {
            return segments == o.segments && badgeLit == o.badgeLit && badgeArgb == o.badgeArgb;
        }
    };
    Shown shownNow() const;
    int segmentsForHeight() const;
    bool badgeLit() const;
    juce::Colour badgeColour() const;

    Source source;
    bool output;
    Clock clock;
    std::array<Column, 2> columns;
    float reduction = 0.0f;
    bool clip = false;
    Shown painted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedMeter)
};
} // namespace ui
