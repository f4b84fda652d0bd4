/*
 * Loads the built-in logo through the image cache and draws it stretched into a rounded-corner
 * square.
 */
#include "ui/Logo.h"

#include "BoothLogo.h"

juce::Image boothLogo()
{
    return juce::ImageCache::getFromMemory (boothlogo::logo_png, boothlogo::logo_pngSize);
}

void drawBoothLogo (juce::Graphics& g, juce::Rectangle<float> square)
{
    // The saved state undoes the clip when drawing ends.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (square, 0.22f * square.getWidth());
    g.reduceClipRegion (clip);
    g.drawImage (boothLogo(), square, juce::RectanglePlacement::stretchToFit);
}
