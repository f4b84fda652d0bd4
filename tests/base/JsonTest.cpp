// JSON in and out: what we write is read by any JSON reader (Python's, as the service's), and
// one odd character in a reply costs only its own string.
#include "base/Json.h"

#include "base/BoothSettings.h"
#include "base/PlainText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
/** Runs python3 with a script; its standard output, or "FAILED ..." when it did not end well. */
juce::String runPython (const juce::String& script, const juce::File& argument)
{
    juce::ChildProcess python;
    if (! python.start (juce::StringArray{ "python3", "-c", script, argument.getFullPathName() }))
        return "FAILED to start python3";
    const auto out = python.readAllProcessOutput();
    // The output is read in full before waiting; the exit code then decides whether it is the
    // answer or part of a failure message.
    python.waitForProcessToFinish (30000);
    return python.getExitCode() == 0 ? out.trim() : "FAILED " + out;
}

/** Every control character a string of ours can hold: U+0001 to U+001F and U+007F (a JUCE
    string ends at U+0000, so that one never reaches the writer). */
juce::Array<juce::juce_wchar> controlCharacters()
{
    juce::Array<juce::juce_wchar> all;
    // Starts at 1 because U+0000 would end the string: 31 characters here plus U+007F makes 32 in
    // all.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        all.add (c);
    all.add (0x7f);
    return all;
}

TEST (Json, EveryControlCharacterIsWrittenSoThatPythonReadsItBack)
{
    TempFolder temp;
    // Both layouts are checked, since the multi-line writer adds its own line ends between values
    // and must still escape the ones inside strings.
    for (const bool oneLine : { true, false })
    {
        juce::Array<juce::var> texts;
        juce::String expected;
        for (const auto c : controlCharacters())
        {
            // in a value and in a key, between letters and with a backslash before it
            auto* object = new juce::DynamicObject();
            // For c = U+0007 the text is a, bell, backslash, bell, b, so an escaped backslash sits
            // right next to each escaped control character.
            const auto text = "a" + juce::String::charToString (c) + "\\" + juce::String::charToString (c) + "b";
            // The key is k followed by the character, so the script can take the character back
            // from position 1 of the key.
            object->setProperty (juce::Identifier ("k" + juce::String::charToString (c)), text);
            texts.add (juce::var (object));
            // Code points in the order written, e.g. 1 2 ... 31 127, which is the line the script
            // prints.
            expected << (int) c << " ";
        }
        const auto written = json::toString (juce::var (texts), oneLine);
        // (The multi-line layout itself uses line ends between values, which JSON allows.)
        for (const auto c : controlCharacters())
            EXPECT_FALSE ((oneLine || (c != '\r' && c != '\n')) && written.containsChar (c))
                << "raw U+" << juce::String::toHexString ((int) c);
        // A backslash followed by a is a C escape, not a JSON one, so it must never appear in the
        // written text.
        EXPECT_FALSE (written.contains ("\\a")) << "not JSON";

        const auto file = temp / "written.json";
        ASSERT_TRUE (file.replaceWithText (written));
        // Each object gives back its key's character, then checks its value to the byte.
        const auto got = runPython ("import json, sys\n"
                                    "out = []\n"
                                    "for o in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                                    "    (k, v), = o.items()\n"
                                    "    c = k[1]\n"
                                    "    assert v == 'a' + c + '\\\\' + c + 'b', repr(v)\n"
                                    "    out.append(str(ord(c)))\n"
                                    "print(' '.join(out))\n",
                                    file);
        // Python read every object and checked every value; its printed code points must match the
        // list built above, in order.
        EXPECT_EQ (got, expected.trim()) << (oneLine ? "one line" : "multi-line");
        // Parsing what was written and writing it again must give the same text, byte for byte.
        EXPECT_EQ (json::toString (json::parse (written), oneLine), written) << "and our own reader agrees";
    }
}

TEST (Json, TheWriterKeepsJucesLayoutAndNumbers)
{
    // The reference is JUCE's own writer with at most 15 decimal places, so layout and number
    // digits must match it in both layouts.
    const auto value = json::parse (R"({"a": 0.1, "b": [1, 2.5, true, null], "c": "plain \u00e9 text"})");
    for (const bool oneLine : { true, false })
        EXPECT_EQ (json::toString (value, oneLine), juce::JSON::toString (value, oneLine, 15));
}

TEST (Json, AnEscapedNulCostsOnlyItsOwnCharacter)
{
    // An escaped NUL becomes U+FFFD, and the characters around it stay.
    const auto replacement = juce::String::charToString (0xfffd);
    struct Case
    {
        const char* name;
        const char* json;
        const char* key;
        juce::String expected;
    };
    // An even run of backslashes before u0000 leaves it as text, while an odd run makes the last
    // backslash start an escape. A NUL in one key does not spoil the other key of the same object.
    const Case cases[] = {
        { "in a name", R"({"msgs": [{"n": 1, "name": "A\u0000B"}], "hearts": 3})", "name", "A" + replacement + "B" },
        { "upper-case digits are the same", R"({"msgs": [{"name": "x\u0000"}]})", "name", "x" + replacement },
        { "an escaped backslash before u0000 is text", R"({"msgs": [{"name": "\\u0000"}]})", "name", "\\u0000" },
        { "two backslashes and a real escape", R"({"msgs": [{"name": "\\\u0000"}]})", "name", "\\" + replacement },
        { "in a key", R"({"msgs": [{"na\u0000me": "x", "name": "y"}]})", "name", "y" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = json::parse (juce::String::fromUTF8 (c.json));
        ASSERT_TRUE (parsed.isObject()) << c.name;
        EXPECT_EQ (parsed["msgs"][0][c.key].toString(), c.expected) << c.name;
    }
    // The first case again: the number after the array still comes through, so the NUL cost
    // nothing beyond its own string.
    EXPECT_EQ ((int) json::parse (cases[0].json)["hearts"], 3) << "the rest of the reply is read";
    // The escape sits in a string with no closing quote or brace, so parse still gives a void var
    // rather than a partial object.
    EXPECT_TRUE (json::parse (R"({"a": "\u0000)").isVoid()) << "a cut text is still not JSON";
}

TEST (Json, TheSettingsFileIsWrittenForAnyReader)
{
    TempFolder temp;
    const auto file = temp / "settings.json";
    BoothSettings settings;
    settings.code = "ABCD1234";
    settings.streamName = "Sunday";
    // A bell character inside a song name, which the settings file must write as valid JSON.
    settings.engine = json::parse (R"({"songs": ["a\u0007b.wav"]})");
    ASSERT_TRUE (settings.write (file));
    // Python prints the code point of the song name's second character, so 7 means the bell was
    // written and read back exactly.
    EXPECT_EQ (runPython ("import json, sys\n"
                          "print(ord(json.load(open(sys.argv[1], encoding='utf-8'))['engine']['songs'][0][1]))\n",
                          file),
               "7");
}

TEST (Json, AStreamNameReadFromTheFileHasNoControlCharacters)
{
    TempFolder temp;
    const auto file = temp / "settings.json";
    ASSERT_TRUE (
        file.replaceWithText (R"({"code": "ABCD1234", "streamName": "Sun\u001b[31mday\u0007 \u202eservice"})"));
    // Reading drops U+001B and U+0007 but keeps the bracket text that followed the escape and
    // keeps U+202E.
    EXPECT_EQ (BoothSettings::read (file).streamName, juce::String::fromUTF8 ("Sun[31mday \xe2\x80\xaeservice"));
}

TEST (PlainText, ControlCharactersLeaveTextsAndLogLines)
{
    // U+202E, the right-to-left override, is kept by both forms of withoutControls and dropped
    // only by forLog.
    const auto rlo = juce::String::charToString (0x202e);
    struct Case
    {
        juce::String text, plain, plainWithLines, forLog;
    };
    // Each row gives the input, then the expected results of withoutControls, of withoutControls
    // keeping line ends, and of forLog.
    const Case cases[] = {
        { "plain", "plain", "plain", "plain" },
        { "a\x07"
          "b\x1b[2Jc",
          "ab[2Jc", "ab[2Jc", "ab[2Jc" },
        { "one\r\ntwo\rthree\nfour", "onetwothreefour", "one\r\ntwo\rthree\nfour", "one\ntwothree\nfour" },
        { "tab\there", "tabhere", "tabhere", "tab here" },
        { "del\x7f"
          "c1" +
              juce::String::charToString (0x9b) + "x",
          "delc1x", "delc1x", "delc1x" },
        { "name " + rlo + "txt.exe", "name " + rlo + "txt.exe", "name " + rlo + "txt.exe", "name txt.exe" },
        { juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x9d"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x9d"),
          juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x9d"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x9d") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (plaintext::withoutControls (c.text), c.plain) << c.text;
        EXPECT_EQ (plaintext::withoutControls (c.text, true), c.plainWithLines) << c.text;
        // forLog turns CR LF into a single line feed, drops a lone CR, turns a tab into a space
        // and removes U+202E; all three forms drop U+007F and U+009B.
        EXPECT_EQ (plaintext::forLog (c.text), c.forLog) << c.text;
    }
}
} // namespace
