#pragma once

#include <juce_core/juce_core.h>

// The command-line EQ tools. Batch code: the message thread at start-up, or a test; allocates.

/** "--eq-render": passes the 48 kHz sound file `in` through one ChannelEq set by the text command
    form and writes `out` as a 32-bit float stereo WAV at 48000 Hz. Returns 0 and fills `message`
    with the EQ's description and the peak levels, or returns 2 with the problem in `message`. */
int renderEqFile (const juce::File& in, const juce::File& out, const juce::String& eqText, juce::String& message);

/** "--eq-curve": writes the response of the EQ set by `eqText` at the comma-separated frequencies
    `freqs` (the 31 test frequencies when empty), one "Hz dB" line each. A refused text writes
    "ERROR " and its message and returns 2; a file that cannot be written fills `message` and
    returns 2. */
int writeEqCurve (const juce::String& eqText, const juce::File& file, const juce::String& freqs, juce::String& message);

/** Which EQ tool runs. */
enum class EqTool
{
    none,
    test,
    render,
    curve
};

/** One run of an EQ tool, as the command line asked for it. */
struct EqToolOptions
{
    EqTool tool = EqTool::none;
    juce::String testFile;                         ///< "--eq-test" FILE
    juce::String renderIn, renderOut, renderText;  ///< "--eq-render" IN OUT EQTEXT
    juce::String curveText, curveFile, curveFreqs; ///< "--eq-curve" EQTEXT FILE [FREQS]
    juce::String log;                              ///< "--log": the message is appended here
};

/** Runs the chosen EQ tool, appends its message and a line end to the log file when one is
    named, and returns the process exit code. Relative paths are taken from the current
    folder. */
int runEqTool (const EqToolOptions& options);
