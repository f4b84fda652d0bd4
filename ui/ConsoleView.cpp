/*
 * Builds the four strips on the engine and lays them side by side between two painted end cheeks.
 * resized sizes the rail from the width and divides what is left among the strips. paint draws the
 * cheeks and the desk fill under the strips, and paintOverChildren then shades the top edge and
 * outlines the strip area over them. The cheeks' grain is regenerated on every paint.
 */
#include "ui/ConsoleView.h"

#include "ui/BoothLook.h"

ConsoleView::ConsoleView (Engine& engine)
{
    setTitle ("Console");
    for (int i = 0; i < 4; ++i)
    {
        strips[static_cast<size_t> (i)] = std::make_unique<StripView> (engine, i, stripNames[i]);
        addAndMakeVisible (*strips[static_cast<size_t> (i)]);
    }
}

ConsoleView::~ConsoleView()
{
    for (int i = 3; i >= 0; --i)
        strips[static_cast<size_t> (i)].reset();
}

void ConsoleView::resized()
{
    const int w = getWidth(), h = getHeight();
    // The rail is 1/44 of the width, kept within 14 to 22 px: width 880 gives 20, width 440 gives
    // 14.
    rail = juce::jlimit (14, 22, w / 44);
    const int areaX = rail + 1;
    // One pixel is left above and below the strips; heights under 3 give strips of zero height.
    const int areaHeight = h < 3 ? 0 : h - 2;
    const int a = juce::jmax (w - 2 * rail - 2, 0);
    // Each of the first three strips gets a/4.32, so the last one gets about 1.32 shares: for a =
    // 864, s = 200 and TO LISTENERS takes 264.
    const int s = static_cast<int> (a / 4.32);
    int x = areaX, left = a;
    for (int i = 0; i < 4; ++i)
    {
        // jmin keeps a narrow view from handing out more than is left; the last strip takes the
        // whole remainder, so rounding leaves no gap at the right.
        const int width = i < 3 ? juce::jmin (s, left) : left;
        strips[static_cast<size_t> (i)]->setBounds (x, 1, width, areaHeight);
        x += width;
        left -= width;
    }
}

void ConsoleView::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto r = static_cast<float> (rail);
    drawCheek (g, { 0.0f, 0.0f, r, h }, true);
    drawCheek (g, { w - r, 0.0f, r, h }, false);
    g.setColour (look::colour (look::consoleFill));
    g.fillRect (r, 0.0f, juce::jmax (w - 2.0f * r, 0.0f), h);
}

void ConsoleView::paintOverChildren (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto r = static_cast<float> (rail);
    const juce::Rectangle<float> between (r, 0.0f, juce::jmax (w - 2.0f * r, 0.0f), h);
    // A 5 px shadow fades down from the top edge over the strips.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.35f), 0.0f,
                                                       juce::Colours::transparentBlack, 5.0f));
    g.fillRect (between.withHeight (5.0f));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawRect (between, 1.0f);
}

void ConsoleView::drawCheek (juce::Graphics& g, juce::Rectangle<float> area, bool left)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    juce::Path outline;
    // Only the outer corners are rounded: the left cheek rounds its left corners, the right cheek
    // its right ones.
    outline.addRoundedRectangle (x, y, w, h, 7.0f, 7.0f, left, ! left, left, ! left);

    const auto dark = look::colour (look::cheekInner);
    // The gradient runs from the outer colour at the far edge to the dark inner colour next to the
    // strips.
    g.setGradientFill (left ? juce::ColourGradient::horizontal (look::colour (look::cheekLeftOuter), x, dark, x + w)
                            : juce::ColourGradient::horizontal (dark, x, look::colour (look::cheekRightOuter), x + w));
    g.fillPath (outline);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (outline);

        // The grain is drawn afresh each time from a fixed seed, in a fixed order of draws.
        juce::Random random (left ? 11 : 23);
        // Nine grain lines, each a chain of quadratic curves 46 px tall that drifts up to 1.5 px
        // sideways per step; every random draw happens in the same order, so each repaint gives
        // the same lines.
        for (int line = 0; line < 9; ++line)
        {
            float u = random.nextFloat() * w + x;
            juce::Path grain;
            grain.startNewSubPath (u, y);
            // Steps continue while a segment starts above the bottom edge; the last one may run
            // past it, and the clip cuts it off.
            for (int step = 0; y + 46.0f * static_cast<float> (step) < y + h; ++step)
            {
                const float m = y + 46.0f * static_cast<float> (step);
                const float v = (random.nextFloat() - 0.5f) * 3.0f + u;
                const float c = (random.nextFloat() - 0.5f) * 6.0f + u;
                grain.quadraticTo (c, m + 23.0f, v, m + 46.0f);
                u = v;
            }
            const float alpha = random.nextFloat() * 0.2f + 0.16f;
            const float thickness = random.nextFloat() * 1.2f + 0.7f;
            g.setColour (look::colour (look::cheekGrain).withAlpha (alpha));
            g.strokePath (grain, juce::PathStrokeType (thickness));
        }

        // A light sheen fades out over the top 90 px and a shadow builds over the bottom 120 px,
        // both kept inside the outline by the clip.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.16f), y,
                                                           juce::Colours::white.withAlpha (0.0f), y + 90.0f));
        g.fillRect (area);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.0f), y + h - 120.0f,
                                                           juce::Colours::black.withAlpha (0.35f), y + h));
        g.fillRect (area);
    }
    // The outline is stroked after the clip is restored, so the whole stroke width shows.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}
