/*
 * Drives a stereo LED meter. An input meter carries a clip badge; an output meter carries a limit
 * badge and a dB scale. take drains the source's peaks into a Reading. show applies falling
 * ballistics and peak holds to the two columns, then repaints only the segments and badge whose
 * lit state changed since the last request. paint caches a dark and a lit picture at the physical
 * pixel scale and copies runs of lit segments from the lit one. Resizing or changing the backdrop
 * drops both pictures, and a click clears the clip latch.
 */
#include "ui/LedMeter.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"

#include <cmath>

namespace ui
{
// The reader is captured by shared pointer, so it lives as long as the Source. The engine is
// captured by reference, so it must outlive the meter.
LedMeter::Source LedMeter::sourceOf (Engine& engine, int stripIndex)
{
    std::shared_ptr<MeterReader> reader = engine.readMeter (stripIndex);
    return { [reader] { return reader->takePeakLeft(); }, [reader] { return reader->takePeakRight(); },
             [&engine, stripIndex] { return engine.levels (stripIndex).clipLatched; },
             [&engine, stripIndex] { engine.clearClipLatch (stripIndex); } };
}

LedMeter::LedMeter (Source s, bool isOutput, const juce::String& name, Clock c)
    : source (std::move (s))
    , output (isOutput)
    , clock (std::move (c))
{
    setTitle (name + " meter");
}

LedMeter::LedMeter (Engine& engine, int stripIndex, bool isOutput, const juce::String& name)
    : LedMeter (sourceOf (engine, stripIndex), isOutput, name)
{
}

LedMeter::~LedMeter() = default;

LedMeter::Reading LedMeter::take()
{
    Reading r;
    // An empty function reads as silence or as no clip, so a Source may be left partly empty.
    r.peakLeft = source.takePeakLeft ? source.takePeakLeft() : 0.0f;
    r.peakRight = source.takePeakRight ? source.takePeakRight() : 0.0f;
    r.clipLatched = source.clipLatched && source.clipLatched();
    // Only an output meter reads gain reduction. It reads 0 when reductionSource is empty.
    r.reductionDb = output && reductionSource ? reductionSource() : 0.0f;
    return r;
}

bool LedMeter::apply (const Reading& reading)
{
    const auto now = clock();
    bool changed = false;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        auto& col = columns[c];
        const Column before = col;
        const auto peak = c == 0 ? reading.peakLeft : reading.peakRight;
        // The level jumps to a new peak at once and otherwise falls by a factor of 0.912 per call:
        // from 1.0 it is about 0.40 after ten calls. Below 1e-5 it snaps to 0, so silence ends
        // exactly at zero.
        col.level = juce::jmax (peak, col.level * 0.912f);
        if (col.level < 0.00001f)
            col.level = 0.0f;
        // A peak at or above the hold re-arms the hold with the current time. After 1500 ms
        // without such a peak, the hold falls by 0.84 per call and snaps to 0 below 1e-4.
        if (peak >= col.hold && peak > 0.0f)
        {
            col.hold = peak;
            col.holdTime = now;
        }
        else if (col.hold > 0.0f && now - col.holdTime > 1500u)
        {
            col.hold = col.hold < 0.0001f ? 0.0f : col.hold * 0.84f;
        }
        // changed compares raw values. show still repaints only the segments whose lit state
        // moved.
        changed = changed || col.level != before.level || col.hold != before.hold;
    }

    changed = changed || reading.clipLatched != clip;
    clip = reading.clipLatched;

    if (output)
    {
        // Reduction rises at once and falls by a factor of 0.86 per call, becoming 0 below 0.05
        // dB. For example, 6 dB decays to about 1.3 dB in ten calls.
        auto next = juce::jmax (reduction * 0.86f, reading.reductionDb);
        if (next < 0.05f)
            next = 0.0f;
        changed = changed || next != reduction;
        reduction = next;
    }
    return changed;
}

void LedMeter::show (const Reading& reading)
{
    // Repainting only what the eye can see change keeps a steady tone from redrawing the
    // meter at every tick, and a moving one from redrawing more than the segments that moved.
    if (! apply (reading) && askedValid)
        return;
    const auto now = shownNow();
    if (! askedValid)
        repaint();
    else if (! (now == asked))
        repaintChanges (asked, now);
    asked = now;
    askedValid = true;
}

void LedMeter::setBackdrop (std::function<void (juce::Graphics&)> paintBeneath)
{
    backdrop = std::move (paintBeneath);
    // The component is opaque only while a backdrop is set. The cached pictures contain the
    // backdrop, so both are dropped and rebuilt at the next paint.
    setOpaque (backdrop != nullptr);
    darkFace = {};
    litFace = {};
    repaint();
}

void LedMeter::backdropChanged()
{
    darkFace = {};
    litFace = {};
    repaint();
}

void LedMeter::resized()
{
    // The pictures are of the old size; the next paint draws new ones.
    darkFace = {};
    litFace = {};
    // Clearing askedValid makes the next show repaint the whole meter at the new size.
    askedValid = false;
}

namespace
{
float segmentThreshold (int k, int n)
{
    // Thresholds are spread evenly from -54 dB at k = 0 to 0 dB at k = n - 1. With n = 10, each
    // step is 6 dB.
    return static_cast<float> (k) * 54.0f / static_cast<float> (n - 1) - 54.0f;
}

float meterDb (float v)
{
    // Zero, negative input and anything quieter than -100 dB all read as -100, which is below
    // every threshold.
    return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
}

/** The highest segment whose threshold the level reaches, -1 for none. */
int topSegment (float linear, int n)
{
    const auto db = meterDb (linear);
    int top = -1;
    for (int k = 0; k < n; ++k)
        if (db >= segmentThreshold (k, n))
            top = k;
    return top;
}
} // namespace

LedMeter::Geometry LedMeter::geometry() const
{
    Geometry f{};
    f.w = static_cast<float> (getWidth());
    f.h = static_cast<float> (getHeight());
    // The badge takes the top 15 pixels or less, a gap of up to 4 follows, and the well fills the
    // rest. An output meter keeps 21 pixels at the right for its scale.
    f.bh = juce::jmin (f.h, 15.0f);
    const auto gap = juce::jmin (f.h - f.bh, 4.0f);
    f.mt = f.bh + gap;
    f.mh = f.h - f.bh - gap;
    f.sc = output ? 21.0f : 0.0f;
    f.well = { 0.0f, f.mt, juce::jmax (f.w - f.sc, 0.0f), juce::jmax (f.mh - 1.0f, 0.0f) };
    // The two columns share the inner width with a 2-pixel gap between them: a 40-wide input meter
    // has iw 35 and cw 16.5.
    f.iw = juce::jmax (f.well.getWidth() - 5.0f, 0.0f);
    f.cw = (f.iw - 2.0f) / 2.0f;
    f.it = f.mt + 2.5f;
    f.ih = juce::jmax (f.well.getHeight() - 5.0f, 0.0f);
    f.n = segmentCount (f.ih, output);
    f.d = f.ih / static_cast<float> (f.n);
    f.badge = { 0.5f, 0.5f, juce::jmax (f.w - 1.0f, 0.0f), juce::jmax (f.bh - 1.0f, 0.0f) };
    return f;
}

juce::Rectangle<float> LedMeter::Geometry::segment (size_t c, int k) const
{
    // Segments count from the bottom. Each is d tall, less a 1.5-pixel gap centred on the
    // boundary.
    return { columnX (c), it + ih - static_cast<float> (k + 1) * d + 0.75f, cw, d - 1.5f };
}

juce::Rectangle<int> LedMeter::Geometry::band (size_t c, int lo, int hi, float scale) const
{
    // The gaps are 1.5 pixels between segments and 2 between columns: a cut rounded to the
    // pixel from their middle leaves every segment's edge on its own side.
    const auto x0 = juce::roundToInt ((columnX (c) - 1.0f) * scale);
    const auto x1 = juce::roundToInt ((columnX (c) + cw + 1.0f) * scale);
    // Rows lo to hi span from the top of segment hi down to the bottom of segment lo.
    const auto y0 = juce::roundToInt ((it + ih - static_cast<float> (hi + 1) * d) * scale);
    const auto y1 = juce::roundToInt ((it + ih - static_cast<float> (lo) * d) * scale);
    return { x0, y0, x1 - x0, y1 - y0 };
}

int LedMeter::segmentsForHeight() const
{
    return geometry().n;
}

bool LedMeter::badgeLit() const
{
    // An output lights its badge above 0.1 dB of reduction; an input lights it while the clip
    // latch is held.
    return output ? reduction > 0.1f : clip;
}

juce::Colour LedMeter::badgeColour() const
{
    // The limit badge shifts from warning toward meterHigh as reduction grows. It is halfway at 3
    // dB and fully meterHigh at 6 dB or more.
    return output ? look::colour (look::warning)
                        .interpolatedWith (look::colour (look::meterHigh), juce::jlimit (0.0f, 1.0f, reduction / 6.0f))
                  : look::colour (look::meterHigh);
}

LedMeter::Shown LedMeter::shownNow() const
{
    Shown shown;
    const auto n = segmentsForHeight();
    for (size_t c = 0; c < 2; ++c)
    {
        // Each column contributes its top lit segment and its hold segment; -1 means none.
        shown.segments[c * 2] = topSegment (columns[c].level, n);
        shown.segments[c * 2 + 1] = topSegment (columns[c].hold, n);
    }
    shown.badgeLit = badgeLit();
    shown.badgeArgb = shown.badgeLit ? badgeColour().getARGB() : 0;
    return shown;
}

void LedMeter::repaintChanges (const Shown& from, const Shown& to)
{
    const auto f = geometry();
    for (size_t c = 0; c < 2; ++c)
    {
        // A segment is lit when it is at or below the level's top segment, or exactly at the
        // hold's segment.
        const auto litIn = [c] (const Shown& s, int k) { return k <= s.segments[c * 2] || k == s.segments[c * 2 + 1]; };
        // lo and hi bound the changed segments, so one rectangle per column covers every change,
        // including any unchanged segments in between.
        int lo = f.n, hi = -1;
        for (int k = 0; k < f.n; ++k)
            if (litIn (from, k) != litIn (to, k))
            {
                lo = juce::jmin (lo, k);
                hi = k;
            }
        if (hi >= 0)
            repaint (f.band (c, lo, hi, 1.0f));
    }
    if (from.badgeLit != to.badgeLit || from.badgeArgb != to.badgeArgb)
        repaint (f.badge.getSmallestIntegerContainer());
}

void LedMeter::mouseDown (const juce::MouseEvent&)
{
    // The latch is also cleared locally, so the badge goes dark at once instead of waiting for the
    // next reading. With no valid request yet, a full repaint is done instead.
    if (source.clearClip)
        source.clearClip();
    clip = false;
    if (! askedValid)
        return repaint();
    const auto now = shownNow();
    repaintChanges (asked, now);
    asked = now;
}

juce::Colour LedMeter::segmentColour (float thresholdDb)
{
    // With n = 10 the thresholds are -54 up to 0 in 6 dB steps. The top segment is meterHigh, the
    // next two are meterMid, and the rest are meterLow.
    if (thresholdDb >= -3.0f)
        return look::colour (look::meterHigh);
    if (thresholdDb >= -12.0f)
        return look::colour (look::meterMid);
    return look::colour (look::meterLow);
}

int LedMeter::segmentCount (float innerHeight, bool isOutput)
{
    // An input gets one segment per 5.5 pixels and an output one per 6 pixels, clamped to between
    // 10 and 60. For example, 110 pixels give 20 input segments.
    return juce::jlimit (10, 60, static_cast<int> (innerHeight / (isOutput ? 6.0f : 5.5f)));
}

juce::String LedMeter::levelText() const
{
    const auto peak = juce::jmax (columns[0].level, columns[1].level);
    // Uses the louder column, or reads "silent" when both columns are at 0.
    return peak > 0.0f ? dbText (juce::jmax (20.0f * std::log10 (peak), -100.0f)) : juce::String ("silent");
}

void LedMeter::drawFace (juce::Graphics& g, const Geometry& f, bool lit) const
{
    // With no height left for the well, nothing of the face is drawn; the badge is drawn
    // separately.
    if (f.mh <= 0.0f)
        return;
    look::drawWell (g, f.well, 2.5f, look::colour (look::slotFill));
    if (f.cw > 0.0f)
        for (size_t c = 0; c < 2; ++c)
            for (int k = 0; k < f.n; ++k)
            {
                const auto colour = segmentColour (segmentThreshold (k, f.n));
                // Unlit segments keep their hue but are dimmed, so the colour zones stay visible.
                g.setColour (lit ? colour : colour.withMultipliedSaturation (0.65f).withMultipliedBrightness (0.16f));
                g.fillRect (f.segment (c, k));
            }

    if (output)
    {
        g.setFont (look::font (9.5f, true));
        g.setColour (look::colour (look::text).withAlpha (0.6f));
        for (const auto db : { 0, -6, -12, -18, -24, -36, -48 })
        {
            // Each label is centred on the segment for its level. With n = 10, -6 dB lands on k =
            // 8, whose centre is 8.5 d above the bottom. The -6 then lifts the label by half of
            // its 12-pixel height.
            const auto y = f.it + f.ih -
                           ((static_cast<float> (db) + 54.0f) / 54.0f * static_cast<float> (f.n - 1) + 0.5f) * f.d -
                           6.0f;
            g.drawText (juce::String (db), juce::Rectangle<float> (2.5f + f.iw + 5.0f, y, f.sc - 3.0f, 12.0f),
                        juce::Justification::centredLeft, false);
        }
    }
}

void LedMeter::drawBadge (juce::Graphics& g, const Geometry& f) const
{
    g.setColour (look::colour (look::bezelFill));
    g.fillRoundedRectangle (f.badge, 3.0f);
    const bool lit = badgeLit();
    const auto colour = badgeColour();
    g.setColour (lit ? colour : colour.withMultipliedSaturation (0.7f).withMultipliedBrightness (0.2f));
    g.fillRoundedRectangle (f.badge.reduced (1.3f), 2.0f);
    // The badge font is a third of the badge's width, but no larger than 9.5.
    g.setFont (kerned (look::font (juce::jmin (f.badge.getWidth() / 3.1f, 9.5f), true)));
    g.setColour (! lit    ? look::colour (look::text).withAlpha (0.5f)
                 : output ? look::colour (look::textOnAccent)
                          : juce::Colours::white);
    g.drawText (output ? "LIMIT" : "CLIP", f.badge, juce::Justification::centred, false);
}

void LedMeter::paint (juce::Graphics& g)
{
    // painted records what this paint shows. It is recomputed rather than taken from asked,
    // because paint can also run without a show.
    painted = shownNow();
    const auto f = geometry();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pw = static_cast<int> (std::ceil (f.w * scale)), ph = static_cast<int> (std::ceil (f.h * scale));

    // Below this scale the gaps between segments are thinner than a pixel, and the segments
    // are drawn one by one as the pictures are.
    if (scale < 0.75f || pw <= 0 || ph <= 0)
    {
        if (backdrop)
        {
            juce::Graphics::ScopedSaveState beneath (g);
            backdrop (g);
        }
        drawFace (g, f, false);
        if (f.cw > 0.0f)
            for (size_t c = 0; c < 2; ++c)
                for (int k = 0; k < f.n; ++k)
                    if (k <= painted.segments[c * 2] || k == painted.segments[c * 2 + 1])
                    {
                        g.setColour (segmentColour (segmentThreshold (k, f.n)));
                        g.fillRect (f.segment (c, k));
                    }
        drawBadge (g, f);
        return;
    }

    // The pictures are rebuilt only when the scale or pixel size changes. resized and setBackdrop
    // empty them, which fails the size test and forces a rebuild.
    if (faceScale != scale || darkFace.getWidth() != pw || darkFace.getHeight() != ph)
    {
        faceScale = scale;
        for (auto* face : { &darkFace, &litFace })
        {
            *face = juce::Image (juce::Image::ARGB, pw, ph, true);
            juce::Graphics fg (*face);
            fg.addTransform (juce::AffineTransform::scale (scale));
            if (backdrop)
            {
                juce::Graphics::ScopedSaveState beneath (fg);
                backdrop (fg);
            }
            drawFace (fg, f, face == &litFace);
        }
    }

    const auto toComponent = juce::AffineTransform::scale (1.0f / scale);
    // The dark picture is drawn whole, then each run of lit segments is copied over it.
    g.drawImageTransformed (darkFace, toComponent);
    if (f.cw > 0.0f)
        for (size_t c = 0; c < 2; ++c)
        {
            // Each run of lit segments is copied from the lit picture.
            const auto litAt = [this, c] (int k)
            { return k <= painted.segments[c * 2] || k == painted.segments[c * 2 + 1]; };
            for (int k = 0; k < f.n;)
            {
                if (! litAt (k))
                {
                    ++k;
                    continue;
                }
                int hi = k;
                while (hi + 1 < f.n && litAt (hi + 1))
                    ++hi;
                juce::Graphics::ScopedSaveState saved (g);
                const auto band = f.band (c, k, hi, scale).toFloat().transformedBy (toComponent);
                // At scale 1 an integer clip is enough. Otherwise a path clip keeps the fractional
                // edges that the physical-pixel band maps to.
                if (scale == 1.0f)
                    g.reduceClipRegion (band.toNearestInt());
                else
                {
                    juce::Path cut;
                    cut.addRectangle (band);
                    g.reduceClipRegion (cut);
                }
                g.drawImageTransformed (litFace, toComponent);
                k = hi + 1;
            }
        }
    drawBadge (g, f);
}

std::unique_ptr<juce::AccessibilityHandler> LedMeter::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::progressBar,
                          [this]
                          {
                              auto text = levelText();
                              // The spoken text appends ", limiting 2.5 dB" for an output while
                              // limiting, or ", clipped" for a latched input.
                              if (output && reduction > 0.1f)
                                  text << ", limiting " << juce::String (reduction, 1) << " dB";
                              else if (! output && clip)
                                  text << ", clipped";
                              return text;
                          });
}
} // namespace ui
