#pragma once

#include "dsp/EqTools.h"
#include "selftest/DevTest.h"
#include "selftest/SelfTest.h"

#include <juce_core/juce_core.h>

#include <optional>

/** How the program was asked to run. Decided once at start-up from the whole command line. */
enum class Mode
{
    pluginHost, ///< a helper process started by a plugin chain
    eqTool,     ///< one of the EQ measurement tools; no window, no booth log
    devTest,    ///< the developer test of one input device
    selfTest,   ///< the end-to-end broadcast self test
    normal      ///< the operator's program with its window
};

/** Splits a command line into tokens: breaks at spaces, tabs, carriage returns and line feeds,
    keeps text inside double quotes together, then removes one pair of enclosing double or
    single quotes from each token. */
juce::StringArray tokeniseCommandLine (const juce::String& commandLine);

/** The leading number of a text (white space before it allowed), 0 when there is none:
    "12abc" gives 12, "abc" gives 0. */
int leadingInt (const juce::String& text);
double leadingNumber (const juce::String& text);

/** Every option of the command line, read once into plain values. An option is a token equal
    to its name; its value is the next token, empty when it is the last one. Tokens that are not
    options are ignored and no option is ever rejected. */
struct BoothOptions
{
    juce::StringArray tokens;

    Mode mode = Mode::normal;
    EqTool eqTool = EqTool::none;

    bool version = false; ///< "--version"
    bool help = false;    ///< "--help" or "-h"

    // EQ tools: "--eq-test" FILE, "--eq-render" IN OUT EQTEXT, "--eq-curve" EQTEXT FILE [FREQS]
    juce::String eqTestFile;
    juce::String eqRenderIn, eqRenderOut, eqRenderText;
    juce::String eqCurveText, eqCurveFile, eqCurveFreqs;

    juce::String log;     ///< "--log": result lines of the EQ tools and test drivers
    juce::String dataDir; ///< "--data-dir": logs and backlog go below it

    // Developer test
    juce::String devtestDevice;
    int devtestSeconds = 0;
    int stallEveryMs = 0;
    int stallForMs = 0;

    // Self test
    juce::String selftestCode, selftestFile;
    int selftestSeconds = 0;
    juce::String plugin;
    juce::String title;
    std::optional<juce::String> retitle; ///< only when "--retitle" is present

    bool hasBase = false; ///< "--base" given, possibly with an empty value
    juce::String base;
    bool hasSettings = false;
    juce::String settings;
    juce::String eq;

    // Normal-mode test and demonstration hooks
    bool hasRecsTest = false;
    juce::String recsTest;
    bool hasReportTest = false;
    juce::String reportTest;
    juce::String result;
    juce::String testInput;
    juce::String micInput;
    juce::StringArray songs;
    juce::Array<float> faderGains; ///< up to four linear gains in strip order; empty: none given
    struct Size
    {
        int width = 0, height = 0;
        bool operator== (const Size& other) const { return width == other.width && height == other.height; }
    };
    std::optional<Size> contentSize; ///< "--size" W x H
    juce::StringArray demoScenes;
    juce::String screenshot;
    int shotDelayMs = 3500;

    // Audio back end: "--audio-system" alsa|jack|virtual, and "--list-devices"
    juce::String audioSystem;
    bool listDevices = false;
};

/** Decides the mode: "plugin-host" anywhere (a plain substring test) wins, then the first of
    "--eq-test", "--eq-render", "--eq-curve" present as a token, then "--devtest", then
    "--selftest" (substring tests), else normal. */
Mode chooseMode (const juce::String& commandLine, EqTool* toolOut = nullptr);
Mode chooseMode (const juce::StringArray& arguments, EqTool* toolOut = nullptr);

/** Reads every option of the command line. */
BoothOptions parseCommandLine (const juce::String& commandLine);

/** The same from the program's arguments as the system split them (on Windows by its own
    rules, CommandLineToArgvW, where splitting the raw line by hand would let a double space
    shift every value). */
BoothOptions parseArguments (const juce::StringArray& arguments);

/** The linear fader gain for a "--faders" value in dB: -100 dB or less is silence. */
float faderGainFromDb (double db);

/** The short usage text printed by "--help". */
juce::String usageText();

/** What each command-line mode is given of the options. */
EqToolOptions eqToolOptions (const BoothOptions& options);
SelfTestOptions selfTestOptions (const BoothOptions& options);
DevTestOptions devTestOptions (const BoothOptions& options);
