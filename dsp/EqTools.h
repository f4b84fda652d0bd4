#pragma once

#include <juce_core/juce_core.h>

// The command-line EQ tools. Batch code: the message thread at start-up, or a test; allocates.

/** "--eq-render": passes the 48 kHz sound file `in` through one ChannelEq set by the text command
    form and writes `out` as a 32-bit float stereo WAV at 48000 Hz. The sound goes through in
    blocks, so a long file (or a header that claims one) never has to fit in memory; the new file
    replaces `out` only when it is complete, and `out` may be `in`. Returns 0 and fills `message`
    with the EQ's description and the peak levels, or returns 2 with the problem in `message`
    (a file whose header claims more sound than it holds, or an `out` that is a folder, is
    refused). */
int renderEqFile (const juce::File& in, const juce::File& out, const juce::String& eqText, juce::String& message);

/** "--eq-curve": writes the response of the EQ set by `eqText` at the comma-separated frequencies
    `freqs` (the 31 test frequencies when empty), one "Hz dB" line each. A refused text writes
    "ERROR " and its message and returns 2. A frequency that is not a plain decimal number above
    0 and up to 24000 Hz (half the sample rate) writes "ERROR " and the problem, fills `message`
    with it and returns 2; so does a file that cannot be written (or is a folder). */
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
    juce::String problem; ///< why the command line's values cannot be used; the tool does not run
};

/** Runs the chosen EQ tool, appends its message and a line end to the log file when one is
    named, and returns the process exit code. Relative paths are taken from the current
    folder. With a problem in the options, or an output path that is a folder, nothing runs:
    the problem is the message and the exit code is 2. A failure's message also goes to the
    standard error, for whoever started the tool by hand. */
int runEqTool (const EqToolOptions& options);
