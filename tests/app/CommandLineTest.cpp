/*
 * Checks the command-line layer at three levels: tokeniseCommandLine splits the JUCE-joined
 * argument text back into arguments, chooseMode picks one program mode (and EQ tool) from the raw
 * text, and parseCommandLine fills the option fields, which eqToolOptions then checks. Each
 * parameterised suite runs one test body over a table of cases, so a new case is one more row.
 * Together the cases fix how empty arguments keep their slots, how quotes come off only around
 * whole tokens, how numbers take their leading digits and how an option at the end of the line
 * gets an empty value.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
// One tokeniser case: the raw text and the tokens expected from it, in order.
struct TokenCase
{
    const char* commandLine;
    std::vector<const char*> tokens;
};

class Tokeniser : public ::testing::TestWithParam<TokenCase>
{
};

// Both sides become std::string vectors so EXPECT_EQ compares the whole lists and prints both on a
// mismatch, along with the command line.
TEST_P (Tokeniser, SplitsAndUnquotes)
{
    const auto& c = GetParam();
    const auto tokens = tokeniseCommandLine (c.commandLine);
    std::vector<std::string> got, want;
    for (const auto& t : tokens)
        got.push_back (t.toStdString());
    for (const auto* t : c.tokens)
        want.push_back (t);
    EXPECT_EQ (got, want) << "command line: " << c.commandLine;
}

// Spaces at either end add no token, and tab, CR and LF separate tokens without making empty ones,
// so only a repeated space inside the line stands for an empty argument; double quotes hold a
// spaced value together and are removed, "" is an empty token, and quotes inside a token or left
// unmatched stay as text.
INSTANTIATE_TEST_SUITE_P (Cases, Tokeniser,
                          ::testing::Values ( // JUCE joins the arguments with one space each: a second space is an
                                              // empty argument, which keeps its place so that later values do not shift
                              TokenCase{ "a b  c", { "a", "b", "", "c" } },
                              TokenCase{ "--eq-render in.wav   low=3", { "--eq-render", "in.wav", "", "", "low=3" } },
                              TokenCase{ "  a b ", { "a", "b" } }, TokenCase{ "a\tb\r\nc\n", { "a", "b", "c" } },
                              TokenCase{ "--log \"my file.txt\" x", { "--log", "my file.txt", "x" } },
                              TokenCase{ "--title 'Sunday'", { "--title", "Sunday" } },
                              // single quotes do not hold text together; only a whole token loses its pair
                              TokenCase{ "--title 'Sunday service'", { "--title", "'Sunday", "service'" } },
                              TokenCase{ "--eq \"\" --log", { "--eq", "", "--log" } },
                              TokenCase{ "say\"hello world\"now", { "say\"hello world\"now" } },
                              TokenCase{ "\"'inner'\"", { "'inner'" } },
                              TokenCase{ "'mismatched\"", { "'mismatched\"" } }, TokenCase{ "", {} }));

// One mode case: the command line, the mode chooseMode should return and the EQ tool it should
// report.
struct ModeCase
{
    const char* commandLine;
    Mode mode;
    EqTool tool;
};

class ModeDecision : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (ModeDecision, FollowsTheFixedOrder)
{
    const auto& c = GetParam();
    // Starting at none lets a case that expects none pass whether chooseMode writes none or writes
    // nothing.
    EqTool tool = EqTool::none;
    EXPECT_EQ (chooseMode (c.commandLine, &tool), c.mode) << c.commandLine;
    EXPECT_EQ (tool, c.tool) << c.commandLine;
}

// The cases show the order: plugin host wins over everything and is found as a plain substring
// (inside "xplugin-hosty"); then the EQ tools, where --eq-test beats --eq-render, which beats
// --eq-curve, wherever they stand; then --devtest before --selftest; and anything else, such as
// --recs-test, is normal.
INSTANTIATE_TEST_SUITE_P (
    Cases, ModeDecision,
    ::testing::Values (ModeCase{ "", Mode::normal, EqTool::none },
                       ModeCase{ "--plugin-host:pipe123", Mode::pluginHost, EqTool::none },
                       ModeCase{ "--eq-test r.txt --title xplugin-hosty", Mode::pluginHost, EqTool::none },
                       ModeCase{ "--eq-render in.wav out.wav low=3 --eq-test r.txt", Mode::eqTool, EqTool::test },
                       ModeCase{ "--eq-curve low=3 c.txt --eq-render a b c", Mode::eqTool, EqTool::render },
                       ModeCase{ "--eq-curve low=3 c.txt", Mode::eqTool, EqTool::curve },
                       ModeCase{ "--eq-test-later x", Mode::normal, EqTool::none }, // a token must equal the name
                       ModeCase{ "--eq-test r.txt --devtest Mic 5", Mode::eqTool, EqTool::test },
                       ModeCase{ "--devtest Mic 5 --selftest C f.wav 3", Mode::devTest, EqTool::none },
                       ModeCase{ "--log x--devtest", Mode::devTest, EqTool::none }, // a plain substring search
                       ModeCase{ "--selftest CODE f.wav 30", Mode::selfTest, EqTool::none },
                       ModeCase{ "--recs-test /tmp/x", Mode::normal, EqTool::none }));

// An option's value is the next token as it stands, even when it looks like an option: "--log"
// becomes the self test's file, so --log itself is never read and stays empty, and the seconds,
// with no token left, are 0.
TEST (Options, TrailingOptionTakesAnEmptyValue)
{
    const auto o = parseCommandLine ("--selftest CODE --log");
    EXPECT_EQ (o.selftestCode, "CODE");
    EXPECT_EQ (o.selftestFile, "--log");
    EXPECT_EQ (o.selftestSeconds, 0);
    EXPECT_EQ (o.log, "");

    // retitle is optional: absent without the option, present but empty when --retitle ends the
    // line.
    EXPECT_FALSE (parseCommandLine ("--title x").retitle.has_value());
    const auto r = parseCommandLine ("--retitle");
    ASSERT_TRUE (r.retitle.has_value());
    EXPECT_EQ (*r.retitle, "");
}

// Each value is quoted so that leading blanks and the empty value arrive as one token;
// --stall-every and --devtest's seconds both take the leading number, so "3.9" gives 3, "  40"
// gives 40, and text without one gives 0.
TEST (Options, NumbersComeFromTheLeadingNumber)
{
    const struct
    {
        const char* value;
        int number;
    } cases[] = { { "12abc", 12 }, { "abc", 0 }, { "-7", -7 }, { "  40", 40 }, { "", 0 }, { "3.9", 3 } };
    for (const auto& c : cases)
    {
        const auto o =
            parseCommandLine (juce::String ("--stall-every \"") + c.value + "\" --devtest Dev \"" + c.value + "\"");
        EXPECT_EQ (o.stallEveryMs, c.number) << c.value;
        EXPECT_EQ (o.devtestSeconds, c.number) << c.value;
    }
}

// --size splits at x or X into width and height; a value without numbers still sets a size of 0 by
// 0, and only a missing value leaves contentSize empty.
TEST (Options, SizeSplitsAtEitherCaseOfX)
{
    for (const auto* value : { "1200x700", "1200X700" })
    {
        const auto o = parseCommandLine (juce::String ("--size ") + value);
        ASSERT_TRUE (o.contentSize.has_value()) << value;
        EXPECT_EQ (*o.contentSize, (BoothOptions::Size{ 1200, 700 })) << value;
    }
    EXPECT_EQ (*parseCommandLine ("--size abc").contentSize, (BoothOptions::Size{ 0, 0 }));
    EXPECT_FALSE (parseCommandLine ("--size").contentSize.has_value());
}

// Fader values are dB turned into linear gain: 0 dB gives 1 and 6 dB about 1.9953; -100 and -120
// dB both give exactly 0, while -99.9 still gives a small positive gain; only the first four
// values count, and a missing value gives no gains at all.
TEST (Options, FadersSetUpToFourGains)
{
    const auto o = parseCommandLine ("--faders -100,0,6");
    ASSERT_EQ (o.faderGains.size(), 3);
    EXPECT_EQ (o.faderGains[0], 0.0f);
    EXPECT_FLOAT_EQ (o.faderGains[1], 1.0f);
    EXPECT_NEAR (o.faderGains[2], 1.9953f, 1e-4);

    const auto five = parseCommandLine ("--faders -120,-6,0,-3,12");
    ASSERT_EQ (five.faderGains.size(), 4); // the fifth value is ignored
    EXPECT_EQ (five.faderGains[0], 0.0f);
    EXPECT_NEAR (five.faderGains[1], 0.5012f, 1e-4);
    EXPECT_NEAR (five.faderGains[3], 0.7079f, 1e-4);

    EXPECT_TRUE (parseCommandLine ("--faders").faderGains.isEmpty());
    EXPECT_EQ (faderGainFromDb (-100.0), 0.0f);
    EXPECT_GT (faderGainFromDb (-99.9), 0.0f);
}

// --songs splits at "|" and keeps the spaces inside a path, --demo splits at commas, and
// --shot-delay falls back to 3500 ms for 0 and for a non-number but keeps 250 as given.
TEST (Options, ListsAndDelays)
{
    const auto o =
        parseCommandLine ("--songs \"/m/a b.wav|/m/c.mp3\" --demo live,end --shot-delay 0 --screenshot s.png");
    EXPECT_EQ (o.songs, juce::StringArray ({ "/m/a b.wav", "/m/c.mp3" }));
    EXPECT_EQ (o.demoScenes, juce::StringArray ({ "live", "end" }));
    EXPECT_EQ (o.shotDelayMs, 3500);
    EXPECT_EQ (o.screenshot, "s.png");
    EXPECT_EQ (parseCommandLine ("--shot-delay 250").shotDelayMs, 250);
    EXPECT_EQ (parseCommandLine ("--shot-delay x").shotDelayMs, 3500);
}

// --eq-render takes the next three tokens as IN, OUT and the EQ text, with the quotes removed from
// OUT, and options after them are still read; --eq-curve takes the text and the file, and its
// frequencies stay empty when no third token follows.
TEST (Options, EqToolValuesFollowTheirOption)
{
    const auto o = parseCommandLine ("--eq-render in.wav \"out file.wav\" low=+3,lowcut=on --log l.txt");
    EXPECT_EQ (o.eqTool, EqTool::render);
    EXPECT_EQ (o.eqRenderIn, "in.wav");
    EXPECT_EQ (o.eqRenderOut, "out file.wav");
    EXPECT_EQ (o.eqRenderText, "low=+3,lowcut=on");
    EXPECT_EQ (o.log, "l.txt");

    const auto c = parseCommandLine ("--eq-curve bass=3 c.txt");
    EXPECT_EQ (c.eqCurveText, "bass=3");
    EXPECT_EQ (c.eqCurveFile, "c.txt");
    EXPECT_EQ (c.eqCurveFreqs, "");
}

TEST (Options, AnEmptyArgumentShiftsNoLaterValue)
{
    // As JUCE passes the arguments ("--test-input", "", "--songs", "a.wav") on.
    const auto o = parseCommandLine ("--test-input  --songs a.wav");
    EXPECT_EQ (o.testInput, "");
    EXPECT_EQ (o.songs, juce::StringArray ({ "a.wav" }));

    // The double space is an empty argument that fills OUT's slot, so "low=3" stays the EQ text
    // instead of sliding into OUT, and eqToolOptions reports OUT as missing; complete lines, with
    // --log before or after the tool, give no problem.
    const auto render = parseCommandLine ("--eq-render in.wav  low=3 --log l.txt");
    EXPECT_EQ (render.eqRenderOut, "");
    EXPECT_EQ (render.eqRenderText, "low=3");
    EXPECT_TRUE (eqToolOptions (render).problem.startsWith ("The file to write (OUT) is missing"))
        << eqToolOptions (render).problem;
    EXPECT_EQ (eqToolOptions (parseCommandLine ("--eq-render in.wav out.wav low=3 --log l.txt")).problem, "");
    EXPECT_EQ (eqToolOptions (parseCommandLine ("--log l.txt --eq-curve low=3 c.txt")).problem, "");
}

// -h and --help both ask for help, but only as whole tokens: "-h-" as a title value does not.
TEST (Options, VersionAndHelp)
{
    EXPECT_TRUE (parseCommandLine ("--version").version);
    EXPECT_TRUE (parseCommandLine ("-h").help);
    EXPECT_TRUE (parseCommandLine ("--help").help);
    EXPECT_FALSE (parseCommandLine ("--title -h-").help);
}
} // namespace
