#pragma once

// What the panel tests share: finding a panel's controls by their text, clicking them through
// JUCE's own click path, and writing a panel's picture for a person to look at.
#include "ui/BoothLook.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace paneltest
{
/** The first button among c's descendants whose text is text, or nullptr. */
inline juce::Button* findButton (juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* inner = findButton (*child, text))
            return inner;
    }
    return nullptr;
}

/** Every button among c's direct children with that text, in child order. */
inline std::vector<juce::Button*> buttonsNamed (juce::Component& c, const juce::String& text)
{
    std::vector<juce::Button*> found;
    for (auto* child : c.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            found.push_back (b);
    return found;
}

/** Clicks a button the way a mouse click ends (toggling a toggle button first), and lets the
    posted click arrive. */
inline void click (juce::Button* b)
{
    ASSERT_NE (b, nullptr);
    b->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** Draws c (with its children) as it would appear on screen, at scale 1. */
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Draws c over the window background and writes the picture to the build folder's
    screenshots/<name>.png, for a person to look at. */
inline void writePicture (juce::Component& c, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (look::colour (look::windowFill));
        g.drawImageAt (snapshot (c), 0, 0);
    }
    const auto file = juce::File (BOOTH_SCREENSHOTS_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** True when the colours are within tolerance per channel. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace paneltest
