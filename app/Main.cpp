/*
 * Starts the program by handing App to JUCE's application startup macro.
 */
#include "app/App.h"

START_JUCE_APPLICATION (App)
