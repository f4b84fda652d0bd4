// The text command forms: one strip's ("low=+3,lowcut=100") and several strips' ("mic:...;out:...").
#include "dsp/ChannelEq.h"
#include "dsp/EqCommands.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** Every setting of an EQ in one comparable value. */
struct Settings
{
    // Applies command text to a fresh EQ and compares both the returned message and every setting,
    // gathered into one Settings value, with a default EQ changed by hand. The single-strip table
    // shows values held at their limits, case and spaces ignored, empty pieces skipped, and
    // processing stopped at the first bad piece while earlier pieces stay applied. applyEqCommands
    // takes four strip pointers and text split by ';' into 'name:command' parts. mic, board, songs
    // and out (or master) select strips 0 to 3.
    std::array<float, ChannelEq::numParameters> parameters{};
    bool eqIn = true, lowCut = false;
    float lowCutHz = 0.0f;

    explicit Settings (const ChannelEq& eq)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i] = eq.parameters[i].load();
        eqIn = eq.eqIn.load();
        lowCut = eq.lowCut.load();
        lowCutHz = eq.lowCutHz.load();
    }

    // Floats are compared exactly, which works because both sides store the same values through
    // the same code.
    bool operator== (const Settings& other) const
    {
        return parameters == other.parameters && eqIn == other.eqIn && lowCut == other.lowCut &&
               lowCutHz == other.lowCutHz;
    }
};

std::ostream& operator<< (std::ostream& out, const Settings& s)
{
    for (auto p : s.parameters)
        out << p << " ";
    return out << (s.eqIn ? "in " : "out ") << (s.lowCut ? "lowcut " : "no-lowcut ") << s.lowCutHz;
}

struct Case
{
    const char* text;
    const char* message;                  ///< expected result of applyCommand
    // Applied to a default EQ to build the settings the command text must produce.
    std::function<void (ChannelEq&)> set; ///< what it must change, from the defaults
};
} // namespace

TEST (EqCommand, TableOfPieces)
{
    const Case cases[] = {
        { "lowcut", "", [] (ChannelEq& e) { e.lowCut.store (true); } },
        { "lowcut=on", "", [] (ChannelEq& e) { e.lowCut.store (true); } },
        { "lowcut=500", "",
          [] (ChannelEq& e)
          {
              e.lowCut.store (true);
              // 500 Hz is above the 300 Hz top of the low cut, so 300 is stored.
              e.lowCutHz.store (300.0f);
          } },
        { "lowcut=10 Hz", "",
          [] (ChannelEq& e)
          {
              e.lowCut.store (true);
              // 10 Hz is raised to the 30 Hz floor, and the unit text after the number is ignored.
              e.lowCutHz.store (30.0f);
          } },
        { "lowcut=false", "", [] (ChannelEq&) {} },
        { "low.q=2", "", [] (ChannelEq&) {} },
        { "bass=3", "Did not understand \"bass=3\"", [] (ChannelEq&) {} },
        { "LOMID.F=250", "", [] (ChannelEq& e) { e.freq (1).store (250.0f); } },
        { " Low = +3 ,, himid.q = 9 ", "",
          [] (ChannelEq& e)
          {
              e.gain (0).store (3.0f);
              // himid.q=9 is held at the width limit of 4, and the empty piece between the two
              // commas is skipped.
              e.width (2).store (4.0f);
          } },
        { "high=-40,high.f=2", "",
          [] (ChannelEq& e)
          {
              e.gain (3).store (-15.0f);
              // -40 dB and 2 Hz are held at the high band's limits of -15 dB and 1500 Hz.
              e.freq (3).store (1500.0f);
          } },
        { "lomid=loud", "", [] (ChannelEq&) {} }, // no number reads as 0
        { "eq=off", "", [] (ChannelEq& e) { e.eqIn.store (false); } },
        { "eq=out,eq", "", [] (ChannelEq&) {} }, // an empty value switches it in
        { "low=3,Low.Width=2,high=2", "Did not understand \"Low.Width=2\"",
          [] (ChannelEq& e) { e.gain (0).store (3.0f); } },
        { "himid.f.q=1", "Did not understand \"himid.f.q=1\"", [] (ChannelEq&) {} },
        { "", "", [] (ChannelEq&) {} },
    };

    // Each case starts from fresh EQs, so no case sees settings left over from another.
    for (const auto& c : cases)
    {
        ChannelEq eq, expected;
        c.set (expected);
        EXPECT_EQ (eq.applyCommand (c.text), c.message) << c.text;
        EXPECT_EQ (Settings (eq), Settings (expected)) << c.text;
    }
}

TEST (EqCommand, LowCutAloneKeepsTheStoredFrequency)
{
    ChannelEq eq;
    // Switching the low cut off keeps the 120 Hz, so a later bare lowcut switches it back on at
    // 120 Hz.
    ASSERT_EQ (eq.applyCommand ("lowcut=120,lowcut=off"), "");
    EXPECT_FALSE (eq.lowCut.load());
    ASSERT_EQ (eq.applyCommand ("lowcut"), "");
    EXPECT_TRUE (eq.lowCut.load());
    EXPECT_EQ (eq.lowCutHz.load(), 120.0f);
}

TEST (EqCommands, SeveralStrips)
{
    struct StripCase
    {
        const char* text;
        const char* message;
        std::function<void (std::array<ChannelEq, 4>&)> set;
    };

    const StripCase cases[] = {
        { "mic:eq=off;piano:low=3", "Did not understand the channel in \"piano:low=3\"",
          [] (auto& e) { e[0].eqIn.store (false); } },
        { "mic:lowcut=100,lomid=-2;out:eq=off", "",
          [] (auto& e)
          {
              e[0].lowCut.store (true);
              e[0].lowCutHz.store (100.0f);
              e[0].gain (1).store (-2.0f);
              e[3].eqIn.store (false);
          } },
        { " Board : high=+4 ; ; songs:low=-3;MASTER:lowcut", "",
          [] (auto& e)
          {
              // Channel names match regardless of case and surrounding spaces, and the empty part
              // between two semicolons is skipped.
              e[1].gain (3).store (4.0f);
              e[2].gain (0).store (-3.0f);
              e[3].lowCut.store (true);
          } },
        { "songs:low=1;board:bass=1;out:low=2", "Did not understand \"bass=1\"",
          [] (auto& e) { e[2].gain (0).store (1.0f); } },
        { "low=3", "Did not understand the channel in \"low=3\"", [] (auto&) {} },
    };

    for (const auto& c : cases)
    {
        std::array<ChannelEq, 4> strips, expected;
        c.set (expected);
        // Processing stops at the first bad part: in the fourth case songs is set but out is not.
        // Text without a channel name fails on its channel.
        EXPECT_EQ (applyEqCommands ({ &strips[0], &strips[1], &strips[2], &strips[3] }, c.text), c.message) << c.text;
        for (size_t i = 0; i < strips.size(); ++i)
            EXPECT_EQ (Settings (strips[i]), Settings (expected[i])) << c.text << ", strip " << i;
    }
}
