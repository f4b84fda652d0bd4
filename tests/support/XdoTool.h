#pragma once

#include <juce_core/juce_core.h>

/** Runs xdotool (real pointer and key events on the X display in $DISPLAY) with the arguments,
    running the message loop meanwhile so that this process's windows answer the events as they
    come. True when it ended well within 20 s. */
bool xdotool (const juce::StringArray& arguments);
