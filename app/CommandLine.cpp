/*
 * Turns the program's arguments into one BoothOptions value and gives each command-line mode its
 * share of it. tokeniseCommandLine splits a raw line into tokens. parseArguments reads each option
 * by finding its name among the tokens and taking the token or tokens after it, and chooseMode
 * decides the mode from the same tokens. eqToolOptions, selfTestOptions and devTestOptions then
 * copy the parsed values into each mode's own options. A lookup takes the first token equal to a
 * name, so a repeated option keeps its first value; no input is rejected here, and EQ tool values
 * are only checked when eqToolOptions builds them.
 */
#include "app/CommandLine.h"

#include "base/AudioFacts.h"
#include "engine/SystemAudio.h"

#include <cmath>

namespace
{
juce::String removeEnclosingQuotes (const juce::String& token)
{
    // Only a matching pair is removed: "'a'" gives a, "\"a'" stays as it is, and a quoted empty
    // string "\"\"" becomes an empty token.
    if (token.length() >= 2)
    {
        const auto first = token[0];
        if ((first == '"' || first == '\'') && token.getLastCharacter() == first)
            return token.substring (1, token.length() - 1);
    }
    return token;
}

int indexOfOption (const juce::StringArray& tokens, const juce::String& name)
{
    // indexOf finds the first match, so with "--log a --log b" every lookup of "--log" reads a.
    return tokens.indexOf (name, false); // case-sensitive
}

bool has (const juce::StringArray& tokens, const juce::String& name)
{
    return indexOfOption (tokens, name) >= 0;
}

/** The token at position offset after the option, or empty when absent or past the end. */
juce::String valueAfter (const juce::StringArray& tokens, const juce::String& name, int offset = 1)
{
    // offset counts tokens after the name: with "--eq-render a b c", offset 1 gives a and offset 3
    // gives c, and a missing fourth token reads as empty.
    const auto index = indexOfOption (tokens, name);
    if (index < 0)
        return {};
    return tokens[index + offset]; // StringArray gives an empty string past the end
}

/** An option's name where a value should be: the value was left out. */
bool isOptionName (const juce::String& token)
{
    // Only the "--" prefix counts, so "-h" or "-5" is taken as a value.
    return token.startsWith ("--");
}

/** Why a value an EQ tool needs is not there, or empty when it is. */
juce::String valueProblem (const juce::String& value, const juce::String& what)
{
    // An empty value comes from an option given last or from an empty argument in its place.
    if (value.isEmpty())
        return what + " is missing (the value given is empty).";
    if (isOptionName (value))
        return what + " is missing (\"" + value + "\" stands in its place).";
    return {};
}

juce::StringArray splitAt (const juce::String& text, const juce::String& separator)
{
    juce::StringArray pieces;
    pieces.addTokens (text, separator, "");
    return pieces;
}
} // namespace

namespace
{
/** Why the values after the chosen EQ tool cannot be used, in words; empty when they can. */
juce::String eqToolProblem (const BoothOptions& o)
{
    // Returns the earliest non-empty problem, so the message names the first missing value in the
    // order the usage lists them.
    const auto first = [] (std::initializer_list<juce::String> problems)
    {
        for (const auto& p : problems)
            if (p.isNotEmpty())
                return p;
        return juce::String();
    };
    juce::String problem;
    juce::String usage;
    switch (o.eqTool)
    {
        case EqTool::test:
            usage = "--eq-test FILE";
            problem = valueProblem (o.eqTestFile, "The report file to write");
            break;
        case EqTool::render:
            usage = "--eq-render IN OUT EQTEXT";
            problem = first ({ valueProblem (o.eqRenderIn, "The sound file to read (IN)"),
                               valueProblem (o.eqRenderOut, "The file to write (OUT)"),
                               valueProblem (o.eqRenderText, "The EQ text (EQTEXT)") });
            break;
        case EqTool::curve:
            usage = "--eq-curve EQTEXT FILE [HZ,HZ,...]";
            problem = first ({ valueProblem (o.eqCurveText, "The EQ text (EQTEXT)"),
                               valueProblem (o.eqCurveFile, "The file to write (FILE)") });
            // The frequencies may be left out, but not by putting another option in their place.
            if (problem.isEmpty() && isOptionName (o.eqCurveFreqs))
                problem = "\"" + o.eqCurveFreqs +
                          "\" stands where the frequencies go. Give them after FILE (for example "
                          "100,1000,10000), or \"\" for the 31 test frequencies.";
            break;
        case EqTool::none:
            break;
    }
    // The usage line is added only to a real problem; EqTool::none and complete values give an
    // empty text.
    return problem.isEmpty() ? problem : problem + " Use: " + usage;
}
} // namespace

juce::StringArray tokeniseCommandLine (const juce::String& commandLine)
{
    // JUCE joins the program's arguments with one space each (quoting those that hold spaces),
    // so each further space of a run stands for an empty argument. Dropping it would give every
    // later option the value meant for the one before; it stays, as an empty token. Tabs and
    // line ends are plain separators.
    juce::StringArray bySpaces;
    // Trimming first keeps leading and trailing spaces from turning into empty tokens at the ends;
    // spaces inside double quotes do not split.
    bySpaces.addTokens (commandLine.trim(), " ", "\"");

    juce::StringArray tokens;
    // A blank line gives no tokens at all rather than one empty token.
    if (commandLine.trim().isEmpty())
        return tokens;
    for (const auto& piece : bySpaces)
    {
        if (piece.isEmpty())
        {
            tokens.add ({});
            continue;
        }
        juce::StringArray inner;
        // Inside one space-free piece, tabs and line ends split further, again keeping
        // double-quoted text whole.
        inner.addTokens (piece, "\t\r\n", "\"");
        // A quoted empty string ("") is not empty before unquoting, so it survives as an
        // empty value.
        inner.removeEmptyStrings (false);
        for (const auto& token : inner)
            tokens.add (removeEnclosingQuotes (token));
    }
    return tokens;
}

int leadingInt (const juce::String& text)
{
    return text.getIntValue();
}

double leadingNumber (const juce::String& text)
{
    return text.getDoubleValue();
}

Mode chooseMode (const juce::String& commandLine, EqTool* toolOut)
{
    return chooseMode (tokeniseCommandLine (commandLine), toolOut);
}

Mode chooseMode (const juce::StringArray& tokens, EqTool* toolOut)
{
    // Reset first, so every mode but eqTool reports EqTool::none to the caller.
    if (toolOut != nullptr)
        *toolOut = EqTool::none;

    // A word anywhere decides the helper and the two tests, as it always has.
    const auto commandLine = tokens.joinIntoString (" ");
    // The test is on the joined text, so "plugin-host" matches inside any token, not only a token
    // equal to it; it is checked before everything else, so it wins over every other mode.
    if (commandLine.contains ("plugin-host"))
        return Mode::pluginHost;

    // The order here sets the precedence: with both "--eq-test" and "--eq-curve" present, the test
    // tool is chosen, and any EQ tool wins over "--devtest" and "--selftest".
    const std::pair<const char*, EqTool> tools[] = {
        { "--eq-test", EqTool::test },
        { "--eq-render", EqTool::render },
        { "--eq-curve", EqTool::curve },
    };
    for (const auto& [name, tool] : tools)
    {
        if (has (tokens, name))
        {
            if (toolOut != nullptr)
                *toolOut = tool;
            return Mode::eqTool;
        }
    }

    if (commandLine.contains ("--devtest"))
        return Mode::devTest;
    if (commandLine.contains ("--selftest"))
        return Mode::selfTest;
    return Mode::normal;
}

float faderGainFromDb (double db)
{
    // At or below -100 dB the gain is 0; -6 dB gives about 0.501 and 0 dB gives 1.
    return audio::dbToGain (db);
}

BoothOptions parseCommandLine (const juce::String& commandLine)
{
    return parseArguments (tokeniseCommandLine (commandLine));
}

BoothOptions parseArguments (const juce::StringArray& arguments)
{
    BoothOptions o;
    // The tokens are kept in the options, and t refers to that copy for all lookups below.
    const auto& t = o.tokens = arguments;
    o.mode = chooseMode (arguments, &o.eqTool);

    o.version = has (t, "--version");
    o.help = has (t, "--help") || has (t, "-h");

    o.eqTestFile = valueAfter (t, "--eq-test");
    o.eqRenderIn = valueAfter (t, "--eq-render", 1);
    o.eqRenderOut = valueAfter (t, "--eq-render", 2);
    o.eqRenderText = valueAfter (t, "--eq-render", 3);
    o.eqCurveText = valueAfter (t, "--eq-curve", 1);
    o.eqCurveFile = valueAfter (t, "--eq-curve", 2);
    o.eqCurveFreqs = valueAfter (t, "--eq-curve", 3);

    o.log = valueAfter (t, "--log");
    o.dataDir = valueAfter (t, "--data-dir");

    o.devtestDevice = valueAfter (t, "--devtest", 1);
    // A seconds value that is not a number reads as 0.
    o.devtestSeconds = leadingInt (valueAfter (t, "--devtest", 2));
    o.stallEveryMs = leadingInt (valueAfter (t, "--stall-every"));
    o.stallForMs = leadingInt (valueAfter (t, "--stall-for"));

    o.selftestCode = valueAfter (t, "--selftest", 1);
    o.selftestFile = valueAfter (t, "--selftest", 2);
    o.selftestSeconds = leadingInt (valueAfter (t, "--selftest", 3));
    o.plugin = valueAfter (t, "--plugin");
    o.title = valueAfter (t, "--title");
    // retitle stays unset when the option is absent and is an empty string when it is given last,
    // so the self test can tell no retitle from a retitle to nothing.
    if (has (t, "--retitle"))
        o.retitle = valueAfter (t, "--retitle");

    // Presence is recorded apart from the value, because base is empty both when the option is
    // absent and when its value is missing.
    o.hasBase = has (t, "--base");
    o.base = valueAfter (t, "--base");
    o.hasSettings = has (t, "--settings");
    o.settings = valueAfter (t, "--settings");
    o.eq = valueAfter (t, "--eq");

    o.hasRecsTest = has (t, "--recs-test");
    o.recsTest = valueAfter (t, "--recs-test");
    o.hasReportTest = has (t, "--report-test");
    o.reportTest = valueAfter (t, "--report-test");
    o.result = valueAfter (t, "--result");
    o.testInput = valueAfter (t, "--test-input");
    o.micInput = valueAfter (t, "--mic-input");

    // "a.wav|b.wav" gives two paths; an empty piece such as the middle of "a||b" stays in the list
    // and is skipped when the songs are added.
    if (const auto songs = valueAfter (t, "--songs"); songs.isNotEmpty())
        o.songs = splitAt (songs, "|");

    if (const auto faders = valueAfter (t, "--faders"); faders.isNotEmpty())
    {
        const auto values = splitAt (faders, ",");
        // Only the first four values are used: "-6,0,-3,0,5" drops the 5. A value that is not a
        // number reads as 0 dB, which is gain 1.
        for (int i = 0; i < juce::jmin (4, values.size()); ++i)
            o.faderGains.add (faderGainFromDb (leadingNumber (values[i])));
    }

    if (const auto size = valueAfter (t, "--size"); size.isNotEmpty())
    {
        // Either "x" or "X" separates: "800x600" gives 800 by 600, and "800" alone gives width 800
        // and height 0.
        const auto x = size.indexOfIgnoreCase ("x");
        const auto width = x < 0 ? size : size.substring (0, x);
        const auto height = x < 0 ? juce::String() : size.substring (x + 1);
        o.contentSize = BoothOptions::Size{ leadingInt (width), leadingInt (height) };
    }

    if (const auto demo = valueAfter (t, "--demo"); demo.isNotEmpty())
        o.demoScenes = splitAt (demo, ",");

    o.screenshot = valueAfter (t, "--screenshot");
    const auto delay = leadingInt (valueAfter (t, "--shot-delay"));
    // A missing, zero or negative delay falls back to 3500 ms.
    o.shotDelayMs = delay < 1 ? 3500 : delay;

    o.audioSystem = valueAfter (t, "--audio-system");
    o.listDevices = has (t, "--list-devices");
    return o;
}

namespace
{
/** "alsa (default), jack or virtual": the platform's own sound system first. */
juce::String audioSystemChoicesText()
{
    auto choices = systemaudio::choices();
    // The first choice is the default; with three choices the result reads "a (default), b or c".
    choices.getReference (0) << " (default)";
    return choices.joinIntoString (", ", 0, choices.size() - 1) + " or " + choices[choices.size() - 1];
}
} // namespace

juce::String usageText()
{
    // The audio-system line is built at each call from the back ends systemaudio offers.
    return "Usage: lumenhall-booth [options]\n"
           "\n"
           "With no options the sound booth opens its window.\n"
           "\n"
           "  --version                 print the version and quit\n"
           "  --help, -h                print this text and quit\n"
           "  --data-dir D              keep logs in D/logs and waiting segments in D/waiting\n"
           "  --settings FILE           read and write FILE instead of the usual settings file\n"
           "  --base URL                talk to the listening service at URL\n"
           "  --audio-system NAME       " +
           audioSystemChoicesText() +
           "\n"
           "  --songs PATH|PATH|...     add these files to the song player\n"
           "  --test-input FILE         SOUND BOARD plays FILE, looping, instead of its device\n"
           "  --mic-input FILE          MICROPHONE plays FILE, looping, instead of its device\n"
           "  --faders DB,DB,DB,DB      fader levels of MICROPHONE, SOUND BOARD, SONGS, TO LISTENERS\n"
           "  --eq TEXT                 EQ settings, e.g. \"mic:lowcut=100,lomid=-2;out:eq=off\"\n"
           "  --size WxH                the window's size\n"
           "  --list-devices            print the input and output devices and quit\n"
           "  --eq-test FILE            measure the channel EQ and write a report to FILE\n"
           "  --eq-render IN OUT EQ     pass the sound file IN through an EQ, write OUT\n"
           "  --eq-curve EQ FILE [HZ]   write the EQ's response at the frequencies HZ to FILE\n"
           "  --devtest DEVICE SECONDS  test one input device, printing its figures each second\n"
           "  --selftest CODE FILE SECONDS\n"
           "                            broadcast FILE end to end for SECONDS, then check it\n"
           "  --log FILE                where the tools and tests write their result lines\n";
}

EqToolOptions eqToolOptions (const BoothOptions& options)
{
    EqToolOptions tool;
    tool.tool = options.eqTool;
    tool.testFile = options.eqTestFile;
    tool.renderIn = options.eqRenderIn;
    tool.renderOut = options.eqRenderOut;
    tool.renderText = options.eqRenderText;
    tool.curveText = options.eqCurveText;
    tool.curveFile = options.eqCurveFile;
    tool.curveFreqs = options.eqCurveFreqs;
    tool.log = options.log;
    // The problem is worked out here, from the mode chosen, so the tool receives the reason it
    // cannot run along with its values; empty means the values can be used.
    tool.problem = eqToolProblem (options);
    return tool;
}

SelfTestOptions selfTestOptions (const BoothOptions& options)
{
    SelfTestOptions test;
    test.code = options.selftestCode;
    test.soundFile = options.selftestFile;
    test.seconds = options.selftestSeconds;
    // The service origin comes from "--base", and the EQ text and log path are the same ones
    // normal mode and the EQ tools read.
    test.serviceOrigin = options.base;
    test.log = options.log;
    test.eq = options.eq;
    test.plugin = options.plugin;
    test.title = options.title;
    test.retitle = options.retitle;
    return test;
}

DevTestOptions devTestOptions (const BoothOptions& options)
{
    DevTestOptions test;
    // Device and seconds come from the two tokens after "--devtest"; the stall values come from
    // their own options.
    test.device = options.devtestDevice;
    test.seconds = options.devtestSeconds;
    test.stallEveryMs = options.stallEveryMs;
    test.stallForMs = options.stallForMs;
    test.log = options.log;
    return test;
}
