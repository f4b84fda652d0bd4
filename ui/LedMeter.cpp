#include "ui/LedMeter.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"

#include <cmath>

namespace ui
{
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
    startTimerHz (30);
}

LedMeter::LedMeter (Engine& engine, int stripIndex, bool isOutput, const juce::String& name)
    : LedMeter (sourceOf (engine, stripIndex), isOutput, name)
{
}

LedMeter::~LedMeter()
{
    stopTimer();
}

bool LedMeter::update()
{
    const auto now = clock();
    bool changed = false;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        auto& col = columns[c];
        const Column before = col;
        const auto peak = c == 0 ? source.takePeakLeft() : source.takePeakRight();
        col.level = juce::jmax (peak, col.level * 0.912f);
        if (col.level < 0.00001f)
            col.level = 0.0f;
        if (peak >= col.hold && peak > 0.0f)
        {
            col.hold = peak;
            col.holdTime = now;
        }
        else if (col.hold > 0.0f && now - col.holdTime > 1500u)
        {
            col.hold = col.hold < 0.0001f ? 0.0f : col.hold * 0.84f;
        }
        changed = changed || col.level != before.level || col.hold != before.hold;
    }

    const auto latched = source.clipLatched && source.clipLatched();
    changed = changed || latched != clip;
    clip = latched;

    if (output && reductionSource)
    {
        auto next = juce::jmax (reduction * 0.86f, reductionSource());
        if (next < 0.05f)
            next = 0.0f;
        changed = changed || next != reduction;
        reduction = next;
    }
    return changed;
}

void LedMeter::timerCallback()
{
    // Repainting only what the eye can see change keeps a steady tone from redrawing the
    // meter 30 times a second.
    if (update() && needsRepaint())
        repaint();
}

namespace
{
float segmentThreshold (int k, int n)
{
    return static_cast<float> (k) * 54.0f / static_cast<float> (n - 1) - 54.0f;
}

float meterDb (float v)
{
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

int LedMeter::segmentsForHeight() const
{
    const auto h = static_cast<float> (getHeight());
    const auto bh = juce::jmin (h, 15.0f);
    const auto mh = h - bh - juce::jmin (h - bh, 4.0f);
    return segmentCount (juce::jmax (mh - 1.0f - 5.0f, 0.0f), output);
}

bool LedMeter::badgeLit() const
{
    return output ? reduction > 0.1f : clip;
}

juce::Colour LedMeter::badgeColour() const
{
    return output ? look::orange.interpolatedWith (look::ledRed, juce::jlimit (0.0f, 1.0f, reduction / 6.0f))
                  : look::ledRed;
}

LedMeter::Shown LedMeter::shownNow() const
{
    Shown shown;
    const auto n = segmentsForHeight();
    for (size_t c = 0; c < 2; ++c)
    {
        shown.segments[c * 2] = topSegment (columns[c].level, n);
        shown.segments[c * 2 + 1] = topSegment (columns[c].hold, n);
    }
    shown.badgeLit = badgeLit();
    shown.badgeArgb = shown.badgeLit ? badgeColour().getARGB() : 0;
    return shown;
}

void LedMeter::mouseDown (const juce::MouseEvent&)
{
    if (source.clearClip)
        source.clearClip();
    clip = false;
    repaint();
}

juce::Colour LedMeter::segmentColour (float thresholdDb)
{
    if (thresholdDb >= -3.0f)
        return look::ledRed;
    if (thresholdDb >= -12.0f)
        return look::ledAmber;
    return look::ledGreen;
}

int LedMeter::segmentCount (float innerHeight, bool isOutput)
{
    return juce::jlimit (10, 60, static_cast<int> (innerHeight / (isOutput ? 6.0f : 5.5f)));
}

juce::String LedMeter::levelText() const
{
    const auto peak = juce::jmax (columns[0].level, columns[1].level);
    return peak > 0.0f ? dbText (juce::jmax (20.0f * std::log10 (peak), -100.0f)) : juce::String ("silent");
}

void LedMeter::paint (juce::Graphics& g)
{
    painted = shownNow();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto bh = juce::jmin (h, 15.0f);
    const auto gap = juce::jmin (h - bh, 4.0f);
    const auto mt = bh + gap, mh = h - bh - gap;
    const auto sc = output ? 21.0f : 0.0f;

    const juce::Rectangle<float> wellArea (0.0f, mt, juce::jmax (w - sc, 0.0f), juce::jmax (mh - 1.0f, 0.0f));
    if (mh > 0.0f)
    {
        look::drawWell (g, wellArea, 2.5f, juce::Colour (0xff030405));
        const auto iw = juce::jmax (wellArea.getWidth() - 5.0f, 0.0f);
        const auto cw = (iw - 2.0f) / 2.0f;
        const auto it = mt + 2.5f;
        const auto ih = juce::jmax (wellArea.getHeight() - 5.0f, 0.0f);
        const auto n = segmentCount (ih, output);
        const auto d = ih / static_cast<float> (n);

        if (cw > 0.0f)
            for (size_t c = 0; c < 2; ++c)
            {
                const auto x = c == 0 ? 2.5f : 2.5f + cw + 2.0f;
                const auto top = topSegment (columns[c].level, n);
                const auto holdSegment = topSegment (columns[c].hold, n);
                for (int k = 0; k < n; ++k)
                {
                    const auto colour = segmentColour (segmentThreshold (k, n));
                    const bool lit = k <= top || k == holdSegment;
                    g.setColour (lit ? colour
                                     : colour.withMultipliedSaturation (0.65f).withMultipliedBrightness (0.16f));
                    g.fillRect (x, it + ih - static_cast<float> (k + 1) * d + 0.75f, cw, d - 1.5f);
                }
            }

        if (output)
        {
            g.setFont (look::font (9.5f, true));
            g.setColour (look::cream.withAlpha (0.6f));
            for (const auto db : { 0, -6, -12, -18, -24, -36, -48 })
            {
                const auto y = it + ih -
                               ((static_cast<float> (db) + 54.0f) / 54.0f * static_cast<float> (n - 1) + 0.5f) * d -
                               6.0f;
                g.drawText (juce::String (db), juce::Rectangle<float> (2.5f + iw + 5.0f, y, sc - 3.0f, 12.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }

    const juce::Rectangle<float> badge (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (bh - 1.0f, 0.0f));
    g.setColour (juce::Colour (0xff040506));
    g.fillRoundedRectangle (badge, 3.0f);
    const bool lit = badgeLit();
    const auto colour = badgeColour();
    g.setColour (lit ? colour : colour.withMultipliedSaturation (0.7f).withMultipliedBrightness (0.2f));
    g.fillRoundedRectangle (badge.reduced (1.3f), 2.0f);
    g.setFont (kerned (look::font (juce::jmin (badge.getWidth() / 3.1f, 9.5f), true)));
    g.setColour (! lit ? look::cream.withAlpha (0.5f) : output ? look::ink : juce::Colours::white);
    g.drawText (output ? "LIMIT" : "CLIP", badge, juce::Justification::centred, false);
}

std::unique_ptr<juce::AccessibilityHandler> LedMeter::createAccessibilityHandler()
{
    return spokenHandler (*this, juce::AccessibilityRole::progressBar,
                          [this]
                          {
                              auto text = levelText();
                              if (output && reduction > 0.1f)
                                  text << ", limiting " << juce::String (reduction, 1) << " dB";
                              else if (! output && clip)
                                  text << ", clipped";
                              return text;
                          });
}
} // namespace ui
