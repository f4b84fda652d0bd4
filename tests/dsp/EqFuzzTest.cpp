// Random text and random settings objects: the EQ never crashes and never keeps a value outside
// its range, and the filters never put out anything but finite samples.
#include "dsp/ChannelEq.h"

#include <gtest/gtest.h>

namespace
{
// Drives ChannelEq with 20000 random command strings and 5000 random settings objects, each from a
// fixed seed so a failure repeats, and after each one checks every parameter against minimumOf and
// maximumOf and lowCutHz against 30 to 300 Hz. Command text is built from pieces that test the
// parser's edges: huge, tiny, NaN and infinite numbers, hex, repeated separators, quotes and a
// non-ASCII character, mixed with random characters. Settings objects mix old-style keys with an
// eq4 object of random nested values. Each is loaded as built, after a JSON round trip, and cut
// off at a random point. Every so many rounds a block of random noise must come out finite. Both
// tests return at the first fatal failure.
void expectInRange (const ChannelEq& eq, const juce::String& input)
{
    for (int i = 0; i < ChannelEq::numParameters; ++i)
    {
        const float value = eq.parameters[(size_t) i].load();
        ASSERT_TRUE (value >= ChannelEq::minimumOf (i) && value <= ChannelEq::maximumOf (i))
            << "parameter " << i << " = " << value << " after " << input;
    }
    const float hz = eq.lowCutHz.load();
    ASSERT_TRUE (hz >= 30.0f && hz <= 300.0f) << hz << " after " << input;
}

void expectFiniteOutput (ChannelEq& eq, juce::Random& random, const juce::String& input)
{
    constexpr int frames = 480;
    float left[frames], right[frames];
    for (int i = 0; i < frames; ++i)
    {
        left[i] = random.nextFloat() * 2.0f - 1.0f;
        right[i] = random.nextFloat() * 2.0f - 1.0f;
    }
    eq.process (left, right, frames);
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i << " after " << input;
}

const char* const words[] = { "low",   "lomid",   "himid", "high", "eq",   "lowcut", "LOW",
                              ".f",    ".q",      ".x",    "=",    "==",   ",",      ",",
                              ";",     ":",       " ",     "+",    "-",    "3",      "1e39",
                              "-1e39", "nan",     "inf",   "-inf", "0x1F", "1e-45",  "999999999999",
                              ".5",    "off",     "out",   "on",   "true", "\"",     "\xc3\xa9",
                              "\t",    "15.0001", "-15",   "0" };

juce::String randomCommand (juce::Random& random)
{
    juce::String text;
    const int pieces = random.nextInt (12);
    for (int i = 0; i < pieces; ++i)
    {
        // One piece in eight is a single character from 1 to 0x7e, so control characters and
        // punctuation appear as well.
        if (random.nextInt (8) == 0)
            text << juce::String::charToString ((juce::juce_wchar) (random.nextInt (0x7e) + 1));
        else
            text << juce::String (juce::CharPointer_UTF8 (words[random.nextInt ((int) std::size (words))]));
    }
    return text;
}

juce::var randomValue (juce::Random& random, int depth)
{
    // Past depth 2 only the scalar cases 0 to 6 are drawn, which limits how deeply arrays and
    // objects can nest.
    switch (random.nextInt (depth > 2 ? 7 : 9))
    {
        case 0:
            return {};
        case 1:
            return random.nextBool();
        case 2:
            return random.nextInt ({ -100000, 100000 });
        case 3:
            // A fraction times up to 10^39 can exceed the float range, which tests how large
            // doubles are converted to float settings.
            return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40));
        case 4:
            return juce::String (random.nextDouble() * 1000.0);
        case 5:
            return juce::String ("text");
        case 6:
            return std::numeric_limits<double>::quiet_NaN();
        case 7:
        {
            juce::Array<juce::var> array;
            for (int i = random.nextInt (6); --i >= 0;)
                array.add (randomValue (random, depth + 1));
            return array;
        }
        default:
        {
            auto* object = new juce::DynamicObject();
            const char* keys[] = { "in", "gain", "freq", "q", "lowCut", "lowCutHz", "eq", "bass", "mid", "treble" };
            for (const auto* key : keys)
                if (random.nextBool())
                    object->setProperty (key, randomValue (random, depth + 1));
            return juce::var (object);
        }
    }
}

juce::var randomStrip (juce::Random& random)
{
    auto* strip = new juce::DynamicObject();
    const char* keys[] = { "eq", "bass", "mid", "treble", "lowCut" };
    for (const auto* key : keys)
        if (random.nextBool())
            strip->setProperty (key, randomValue (random, 1));
    if (random.nextBool())
    {
        auto* eq4 = new juce::DynamicObject();
        const char* eq4Keys[] = { "in", "gain", "freq", "q", "lowCut", "lowCutHz" };
        for (const auto* key : eq4Keys)
            if (random.nextInt (4) != 0)
                eq4->setProperty (key, randomValue (random, 1));
        strip->setProperty ("eq4", juce::var (eq4));
    }
    return juce::var (strip);
}
} // namespace

TEST (EqFuzz, RandomCommandTextKeepsEverySettingInRange)
{
    juce::Random random (20240601);
    ChannelEq eq;
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = randomCommand (random);
        const auto message = eq.applyCommand (text);
        // Bad text may only produce the usual message; any other message fails the test.
        EXPECT_TRUE (message.isEmpty() || message.startsWith ("Did not understand \"")) << message;
        expectInRange (eq, text);
        if (i % 20 == 0)
            expectFiniteOutput (eq, random, text);
        if (HasFatalFailure())
            return;
    }
}

TEST (EqFuzz, RandomSettingsObjectsKeepEverySettingInRange)
{
    juce::Random random (99);
    ChannelEq eq;
    for (int i = 0; i < 5000; ++i)
    {
        const auto strip = randomStrip (random);
        const auto text = juce::JSON::toString (strip, true);
        eq.loadFromStrip (strip);
        expectInRange (eq, text);

        // The same object as it would come back from the file, and its text cut short.
        eq.loadFromStrip (juce::JSON::parse (text));
        expectInRange (eq, text);
        // The cut length runs from 0 to the full length, so the text may be empty or invalid JSON.
        eq.loadFromStrip (juce::JSON::parse (text.substring (0, random.nextInt (text.length() + 1))));
        expectInRange (eq, text);

        if (i % 10 == 0)
            expectFiniteOutput (eq, random, text);
        if (HasFatalFailure())
            return;
    }
}
