#include "base/BoothLog.h"

#include "base/Folders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
// Bare file names of the booth logs, sorted case-sensitively so they follow their time stamps.
juce::StringArray logNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "booth-*.log"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// Splitting at LF alone leaves each CR at the end of its line, where the tests look for it; empty
// strings are dropped so the final line end adds no line.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

class BoothLog : public ::testing::Test
{
protected:
    void SetUp() override { setLogsFolder (folder.get()); }
    void TearDown() override { stopLog(); }

    // Writes the text exactly: no Unicode conversion, no byte-order mark and no line-end
    // conversion, so a tail can be compared byte for byte.
    void makeOldLog (const juce::String& name, const juce::String& text = "old\r\n")
    {
        ASSERT_TRUE ((folder / name).replaceWithText (text, false, false, nullptr));
    }

    TempFolder folder;
};

// Each line is "hh:mm:ss", two spaces and then the text, so substring (10) is the text; the file
// name holds date and time as booth-Y-M-D_H-M-S.
TEST_F (BoothLog, StartWritesTheThreeHeaderLines)
{
    startLog ("0.3.1");
    const auto file = currentLogFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().matchesWildcard ("booth-*-*-*_*-*-*.log", false)) << file.getFileName();

    const auto raw = file.loadFileAsString();
    EXPECT_FALSE (raw.startsWith ("\xef\xbb\xbf")); // no byte-order mark
    const auto lines = linesOf (file);
    ASSERT_EQ (lines.size(), 3);
    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.endsWith ("\r")) << "lines end in CR LF";
        EXPECT_TRUE (line.substring (0, 10).matchesWildcard ("??:??:??  ", false)) << line;
    }
    EXPECT_EQ (lines[0].substring (10).trimEnd(), "Lumenhall Booth 0.3.1 started");
    EXPECT_EQ (lines[1].substring (10).trimEnd(), "Windows: " + machineSummary());
    EXPECT_TRUE (lines[2].substring (10).startsWith ("Clock check: timeGetTime minus high-res clock = "));
    EXPECT_TRUE (lines[2].trimEnd().endsWith (
        " ms (before v0.2 the mixer ran late by about this much when it is negative; over 500 ms it nearly stopped)"));
}

// Pruning keeps the four newest old names, so seconds 01 and 02 go and 03 to 06 stay; the new log
// sorts last because its stamp is later than 2020.
TEST_F (BoothLog, SixOldLogsLeaveFourPlusTheNewOne)
{
    for (int i = 1; i <= 6; ++i)
        makeOldLog ("booth-2020-01-01_00-00-0" + juce::String (i) + ".log");
    makeOldLog ("notes.txt"); // not a booth log: never pruned

    startLog ("0.3.1");
    const auto names = logNames (folder.get());
    ASSERT_EQ (names.size(), 5);
    EXPECT_EQ (names[0], "booth-2020-01-01_00-00-03.log");
    EXPECT_EQ (names[3], "booth-2020-01-01_00-00-06.log");
    EXPECT_EQ (names[4], currentLogFile().getFileName());
    EXPECT_TRUE ((folder / "notes.txt").existsAsFile());
}

TEST_F (BoothLog, TwoStartsInOneSecondGetTheirOwnFiles)
{
    // A second start within the same second must neither reuse nor overwrite the first file, which
    // keeps its own three lines.
    startLog ("0.3.1");
    const auto first = currentLogFile();
    startLog ("0.3.1");
    const auto second = currentLogFile();
    ASSERT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile());
    // The later file of a second still sorts after the earlier one.
    EXPECT_LT (first.getFileName(), second.getFileName());
    EXPECT_EQ (linesOf (first).size(), 3);
    EXPECT_EQ (linesOf (second).size(), 3);
}

// With the log stopped, logLine has no file: it writes nothing, creates no file, and
// currentLogFile stays the default File.
TEST_F (BoothLog, LineBeforeStartWritesNothing)
{
    stopLog();
    logLine ("nobody hears this");
    EXPECT_EQ (currentLogFile(), juce::File());
    EXPECT_TRUE (logNames (folder.get()).isEmpty());
}

// A text with an LF becomes two lines: the first is stamped, and the continuation starts at the
// line's beginning with only CR LF added.
TEST_F (BoothLog, LineBreakInsideATextHasNoTimeStampOnItsContinuation)
{
    startLog ("0.3.1");
    logLine ("first part\nsecond part");
    const auto lines = linesOf (currentLogFile());
    ASSERT_EQ (lines.size(), 5);
    EXPECT_TRUE (lines[3].substring (10).startsWith ("first part"));
    EXPECT_EQ (lines[4], "second part\r");
}

// The expected line shows the rule: control characters are dropped except the tab, which becomes a
// space, the printable text between them stays (so "]0;owned" remains), and the right-to-left
// override is removed.
TEST_F (BoothLog, ControlCharactersAndDirectionControlsFromOutsideDoNotReachTheFile)
{
    startLog ("0.3.1");
    // A stream name or chat text as it might come: a terminal escape, a bell, a carriage return
    // that would draw over the line, and a right-to-left override that is never closed.
    logLine ("GO LIVE name \"Sun\x1b]0;owned\x07"
             "day\rX\tY " +
             juce::String::charToString (0x202e) + "exe.txt\"");
    const auto text = currentLogFile().loadFileAsString();
    const auto lines = linesOf (currentLogFile());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[3].substring (10), "GO LIVE name \"Sun]0;owneddayX Y exe.txt\"\r");
    for (const auto c : { 0x1b, 0x07, 0x09, 0x202e })
        EXPECT_FALSE (text.containsChar ((juce::juce_wchar) c)) << c;
}

// Four threads write 300 lines of over 200 characters each at the same time; every line must come
// out whole, with its stamp and CR, and there must be 3 + 1200 lines.
TEST_F (BoothLog, LinesFromManyThreadsStayWhole)
{
    startLog ("0.3.1");
    constexpr int threads = 4, perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back (
            [t]
            {
                for (int i = 0; i < perThread; ++i)
                    logLine ("writer " + juce::String (t) + " line " + juce::String (i) + " " +
                             juce::String::repeatedString ("x", 200));
            });
    for (auto& w : writers)
        w.join();

    const auto lines = linesOf (currentLogFile());
    ASSERT_EQ (lines.size(), 3 + threads * perThread);
    for (int i = 3; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].matchesWildcard (
            "??:??:??  writer * line * " + juce::String::repeatedString ("x", 200) + "\r", false))
            << lines[i];
}

// Each file in the tail gets a "===== name =====" heading, its text and a blank line; the 7 pieces
// are the heading, three header lines, "hello", the blank line and the empty piece after the last
// LF.
TEST_F (BoothLog, TailOfOneFileHasOneHeading)
{
    startLog ("0.3.1");
    logLine ("hello");
    const auto tail = logTail (1500000);
    EXPECT_TRUE (tail.startsWith ("===== " + currentLogFile().getFileName() + " =====\r\n"));
    EXPECT_EQ (tail.indexOf ("====="), 0);
    EXPECT_EQ (juce::StringArray::fromTokens (tail, "\n", "").size(), 7); // heading, 4 lines, blank, end
    EXPECT_TRUE (tail.contains ("  hello\r\n"));
    EXPECT_TRUE (tail.endsWith ("\r\n\r\n"));
}

TEST_F (BoothLog, TailOfThreeFilesIsTheTwoNewestOlderFirst)
{
    // With three old logs and no current one, only the two newest appear in the tail, the older of
    // them first.
    makeOldLog ("booth-2020-01-01_00-00-01.log", "one\r\n");
    makeOldLog ("booth-2020-01-01_00-00-02.log", "two\r\n");
    makeOldLog ("booth-2020-01-01_00-00-03.log", "three\r\n");
    EXPECT_EQ (logTail (1000), "===== booth-2020-01-01_00-00-02.log =====\r\ntwo\r\n\r\n"
                               "===== booth-2020-01-01_00-00-03.log =====\r\nthree\r\n\r\n");
}

// The file's 2,000,000 characters exceed the 1,500,000 budget, so only its last 750,000, half the
// budget, are kept after a "...(start cut)..." line.
TEST_F (BoothLog, TailCutsALongFileToHalfTheBudget)
{
    // Built as a std::string: appending to a juce::String measures it every time.
    std::string text;
    text.reserve (2000000);
    for (int i = 0; i < 200000; ++i)
        text += std::to_string (i % 10) + "abcdefghi"; // 2,000,000 characters
    const juce::String big (text);
    ASSERT_EQ (big.length(), 2000000);
    makeOldLog ("booth-2020-01-01_00-00-01.log", big);

    const auto tail = logTail (1500000);
    const juce::String heading = "===== booth-2020-01-01_00-00-01.log =====\r\n...(start cut)...\r\n";
    ASSERT_TRUE (tail.startsWith (heading));
    // The kept text is the last 750,000 characters of the file followed by the CR LF that closes
    // the entry.
    EXPECT_EQ (tail.substring (heading.length()), big.substring (2000000 - 750000) + "\r\n");
}

// No fixture and no startLog here: a folder without booth logs gives an empty tail, not even a
// heading.
TEST (BoothLogFolder, NoLogFilesGiveAnEmptyTail)
{
    TempFolder folder;
    setLogsFolder (folder.get());
    EXPECT_EQ (logTail (1500000), "");
}
} // namespace
