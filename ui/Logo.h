#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The booth's logo, built into the program (512 x 512 with transparency). */
juce::Image boothLogo();

/** Draws the logo stretched into a square, clipped to a rounded square whose corner radius is
    22 % of its width, as the main screen shows it. */
void drawBoothLogo (juce::Graphics& g, juce::Rectangle<float> square);
