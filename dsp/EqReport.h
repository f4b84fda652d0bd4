#pragma once

#include <juce_core/juce_core.h>

/** The "--eq-test" tool: measures the real EQ code with test tones and noise against textbook
    filters, the previous version's EQ, the curve the EQ screen draws and click levels, and writes
    a plain-text report with PASS or FAIL per item and a summary. Returns 0 when every item passed,
    1 otherwise, 2 when the report could not be written (then `message` says so).
    Batch code: any thread but the mixer, allocates, takes a few seconds. */
int runEqTest (const juce::File& reportFile, juce::String& message);
