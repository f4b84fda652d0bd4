// The EQ in the settings file: the "eq4" object and the carrying over of the older three-knob EQ.
#include "dsp/ChannelEq.h"

#include <gtest/gtest.h>

namespace
{
// Loads JSON strip objects into ChannelEq through loadFromStrip and checks each stored setting
// exactly. Old strips with bass, mid and treble keys fill bands 0, 1 and 3 at fixed frequencies,
// and their lowCut key fills the low cut. When an eq4 object is present, it is read instead and
// the old keys are ignored. Each eq4 entry is held to its range, and a missing, null or unreadable
// entry takes its default. The shelves keep the fixed width 0.707. Loading starts from the
// defaults, and in these tests loadFromStrip returns true only when old three-knob settings were
// carried over. toJson writes an eq4 object that loads back to the same values.
juce::var parse (const char* json)
{
    const auto value = juce::JSON::parse (json);
    EXPECT_TRUE (value.isObject()) << json;
    return value;
}

void expectDefaults (const ChannelEq& eq, const char* why)
{
    for (int i = 0; i < ChannelEq::numParameters; ++i)
        EXPECT_EQ (eq.parameters[(size_t) i].load(), ChannelEq::defaultOf (i)) << why << ", parameter " << i;
    EXPECT_TRUE (eq.eqIn.load()) << why;
    EXPECT_FALSE (eq.lowCut.load()) << why;
    EXPECT_EQ (eq.lowCutHz.load(), 80.0f) << why;
}
} // namespace

TEST (EqSettings, OldThreeKnobSettingsAreCarriedOver)
{
    ChannelEq eq;
    // The old lowCut value 80 both switches the low cut on and sets its frequency.
    EXPECT_TRUE (
        eq.loadFromStrip (parse (R"({"gain": 0.8, "eq": true, "bass": 6, "mid": -4.5, "treble": 3, "lowCut": 80})")));

    EXPECT_EQ (eq.gain (0).load(), 6.0f);
    // Old bass goes to band 0 at 120 Hz, mid to band 1 at 1200 Hz with width 0.7, and treble to
    // band 3 at 6000 Hz.
    EXPECT_EQ (eq.freq (0).load(), 120.0f);
    EXPECT_EQ (eq.gain (1).load(), -4.5f);
    EXPECT_EQ (eq.freq (1).load(), 1200.0f);
    EXPECT_EQ (eq.width (1).load(), 0.7f);
    EXPECT_EQ (eq.gain (3).load(), 3.0f);
    EXPECT_EQ (eq.freq (3).load(), 6000.0f);
    EXPECT_TRUE (eq.lowCut.load());
    EXPECT_EQ (eq.lowCutHz.load(), 80.0f);
    EXPECT_EQ (eq.gain (2).load(), 0.0f);
    EXPECT_EQ (eq.freq (2).load(), 2500.0f);
    EXPECT_TRUE (eq.eqIn.load());
}

TEST (EqSettings, OldSettingsThatDidNothingLoadFlat)
{
    const char* strips[] = {
        R"({"eq": false, "bass": 6, "mid": -4.5, "treble": 3, "lowCut": 80})",
        R"({"eq": true, "bass": 0, "mid": 0, "treble": 0, "lowCut": 0})",
        R"({"eq": true})",
        R"({"gain": 1})",
    };
    for (const auto* json : strips)
    {
        ChannelEq eq;
        eq.applyCommand ("low=5,lowcut=200,eq=off"); // loading starts from the defaults
        EXPECT_FALSE (eq.loadFromStrip (parse (json))) << json;
        EXPECT_TRUE (eq.isFlat()) << json;
        expectDefaults (eq, json);
    }
}

TEST (EqSettings, Eq4IsReadWithItsLimitsAndFallBacks)
{
    ChannelEq eq;
    // eq4 is present, so the old bass value of 9 is ignored and the call returns false.
    EXPECT_FALSE (eq.loadFromStrip (parse (R"({"eq": true, "bass": 9,
        "eq4": {"in": false, "gain": [20, null, "x", -3], "freq": [30, 450, 2000, 10], "q": [3, 9, 0.5],
                "lowCut": true, "lowCutHz": 12}})")));

    EXPECT_FALSE (eq.eqIn.load());
    // 20 dB is held at 15. Frequencies 30 and 10 are raised to the band limits of 40 and 1500 Hz,
    // q 9 is held at 4, and lowCutHz 12 is raised to 30.
    EXPECT_EQ (eq.gain (0).load(), 15.0f);
    EXPECT_EQ (eq.gain (1).load(), 0.0f) << "null counts as missing";
    EXPECT_EQ (eq.gain (3).load(), -3.0f);
    EXPECT_EQ (eq.freq (0).load(), 40.0f);
    EXPECT_EQ (eq.freq (1).load(), 450.0f);
    EXPECT_EQ (eq.freq (3).load(), 1500.0f);
    EXPECT_EQ (eq.width (0).load(), 0.707f) << "a shelf's width is fixed";
    EXPECT_EQ (eq.width (1).load(), 4.0f);
    EXPECT_EQ (eq.width (2).load(), 0.5f);
    EXPECT_EQ (eq.width (3).load(), 0.707f);
    EXPECT_TRUE (eq.lowCut.load());
    EXPECT_EQ (eq.lowCutHz.load(), 30.0f);
}

TEST (EqSettings, UnreadableEq4EntriesFallBackToTheDefaults)
{
    // Each strip gives eq4 entries of the wrong type, empty arrays or only nulls, none of which
    // can be read.
    const char* strips[] = {
        R"({"eq4": {}})",
        R"({"eq4": {"gain": 3, "freq": "high", "q": {"a": 1}, "lowCutHz": null}})",
        R"({"eq4": {"gain": [], "freq": [null, null], "q": [null, null, null]}})",
    };
    for (const auto* json : strips)
    {
        ChannelEq eq;
        eq.applyCommand ("high=5,high.f=9000,lomid.q=3,lowcut=200");
        EXPECT_FALSE (eq.loadFromStrip (parse (json))) << json;
        expectDefaults (eq, json);
    }
}

TEST (EqSettings, Eq4RoundTripsThroughTheSettingsFile)
{
    ChannelEq eq;
    ASSERT_EQ (eq.applyCommand ("low=+2.5,low.f=90,lomid=-7,lomid.f=333,lomid.q=2.2,himid.q=0.45,high=1,eq=out,"
                                "lowcut=123"),
               "");
    const auto text = juce::JSON::toString (eq.toJson(), true);
    // toJson writes in, gain and freq first, with every number printed as a double.
    EXPECT_TRUE (text.startsWith (R"({"in": false, "gain": [2.5, -7.0, 0.0, 1.0], "freq": [90.0, 333.0, 2500.0)"))
        << text;
    EXPECT_TRUE (text.contains (R"("lowCut": true, "lowCutHz": 123.0})")) << text;

    // Wraps the written eq4 in a strip, the form in which it is stored in the settings file.
    auto* strip = new juce::DynamicObject();
    strip->setProperty ("eq4", juce::JSON::parse (text));
    ChannelEq loaded;
    EXPECT_FALSE (loaded.loadFromStrip (juce::var (strip)));
    for (int i = 0; i < ChannelEq::numParameters; ++i)
        EXPECT_EQ (loaded.parameters[(size_t) i].load(), eq.parameters[(size_t) i].load()) << i;
    EXPECT_EQ (loaded.eqIn.load(), eq.eqIn.load());
    EXPECT_EQ (loaded.lowCut.load(), eq.lowCut.load());
    EXPECT_EQ (loaded.lowCutHz.load(), eq.lowCutHz.load());
}
