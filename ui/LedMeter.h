#pragma once

#include "ui/WidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Engine;

namespace ui
{
/** A two-column LED meter with a CLIP badge (channels) or a LIMIT badge and dB scale (the
    output). It has no timer of its own: its owner hands it a reading at each tick of the screen,
    and it repaints only the segments and the badge whose picture changed. The segments are
    copied from two pictures of the meter, all dark and all lit, drawn once for its size and the
    display's scale. */
class LedMeter : public juce::Component, public juce::SettableTooltipClient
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

    /** What one tick shows: the peaks since the last tick, the clip latch and the limiter's
        reduction in dB (the output meter's only). */
    struct Reading
    {
        float peakLeft = 0.0f, peakRight = 0.0f;
        bool clipLatched = false;
        float reductionDb = 0.0f;
    };
    /** A reading from the source: its peaks (taken), its latch and the reduction source's value. */
    Reading take();
    /** Updates the levels from a reading; true when any of them changed. */
    bool apply (const Reading& reading);
    /** One tick from the source alone: take and apply. */
    bool update() { return apply (take()); }
    /** One tick of the screen: applies the reading and repaints what the eye can see change. */
    void show (const Reading& reading);
    /** True when the picture drawn last differs from what the levels now show. */
    bool needsRepaint() const { return ! (shownNow() == painted); }

    /** Draws what lies beneath the meter (its owner's background, in the meter's coordinates)
        into the meter's pictures; once set, the meter is opaque and a tick repaints nothing of
        its owner. Set it before the meter is first drawn. */
    void setBackdrop (std::function<void (juce::Graphics&)> paintBeneath);
    /** What lies beneath changed (the owner's size or layout): the pictures are drawn again. */
    void backdropChanged();

    void paint (juce::Graphics&) override;
    void resized() override;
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
    /** Where the parts of the picture lie, for the component's size. */
    struct Geometry
    {
        float w, h, bh, mt, mh, sc, iw, cw, it, ih, d;
        int n;
        juce::Rectangle<float> well, badge;
        float columnX (size_t c) const { return c == 0 ? 2.5f : 2.5f + cw + 2.0f; }
        juce::Rectangle<float> segment (size_t c, int k) const;
        /** The rows from segment lo up to segment hi of a column, cut in the middle of the gaps
            around them, in pixels at a scale: no other segment reaches into them. */
        juce::Rectangle<int> band (size_t c, int lo, int hi, float scale) const;
    };
    Geometry geometry() const;
    Shown shownNow() const;
    int segmentsForHeight() const;
    bool badgeLit() const;
    juce::Colour badgeColour() const;
    /** Repaints the segments and the badge that differ between two pictures. */
    void repaintChanges (const Shown& from, const Shown& to);
    /** The well, its segments (all lit or all dark) and the scale, as drawn without pictures. */
    void drawFace (juce::Graphics& g, const Geometry& f, bool lit) const;
    void drawBadge (juce::Graphics& g, const Geometry& f) const;

    std::function<void (juce::Graphics&)> backdrop;
    juce::Image darkFace, litFace; ///< at the display's scale, rebuilt with the size or the scale
    float faceScale = 0.0f;
    Shown asked; ///< the picture the last repaint asked for
    bool askedValid = false;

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
