// The loudness advice: a table of what listeners heard, second by second, and what the operator
// is told.
#include "engine/LoudnessHint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** count seconds of the same short-term reading. */
std::vector<double> seconds (int count, double lufs)
{
    // Zero for count gives an empty vector, which the "nothing heard yet" case relies on.
    return std::vector<double> (static_cast<size_t> (count), lufs);
}

// Appends b after a, so a chain of + reads left to right as time, earliest second first; a is
// taken by value, so each + extends one vector.
std::vector<double> operator+ (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Minus infinity, the reading of true digital silence, kept apart from a very quiet but finite
// reading such as -70.
const double silence = -HUGE_VAL;
} // namespace

TEST (LoudnessHint, TellsTheOperatorWhichWayAndHowFar)
{
    struct Case
    {
        const char* name;
        std::vector<double> heard;
        const char* hint;
    };
    // The expectations imply a -16 target, a 30-second window and no hint within 4 LU. For
    // example, -21 means a 5 dB raise and -26.4 means 10.4, rounded to 10. For mixed halves, the
    // average is taken on energy rather than on dB: -22 and -28 average to about -24.0, which
    // gives 8.
    const Case cases[] = {
        { "nothing heard yet", {}, "" },
        { "29 s of quiet speech is not yet enough", seconds (29, -21.0), "" },
        { "30 s of quiet speech", seconds (30, -21.0), "Listeners hear it quietly: raise TO LISTENERS about 5 dB." },
        { "30 s of loud speech", seconds (30, -11.0), "Listeners hear it loudly: lower TO LISTENERS about 5 dB." },
        { "rounded to whole dB", seconds (30, -26.4), "Listeners hear it quietly: raise TO LISTENERS about 10 dB." },
        { "exactly 4 LU below is within reach", seconds (30, -20.0), "" },
        { "just over 4 LU below", seconds (30, -20.1), "Listeners hear it quietly: raise TO LISTENERS about 4 dB." },
        { "exactly 4 LU above is within reach", seconds (30, -12.0), "" },
        { "on target", seconds (60, -16.0), "" },
        { "one good second in the last 30 keeps it quiet", seconds (29, -22.0) + seconds (1, -17.0), "" },
        { "a good second long ago no longer counts", seconds (1, -17.0) + seconds (30, -22.0),
          "Listeners hear it quietly: raise TO LISTENERS about 6 dB." },
        { "silence neither adds nor resets",
          seconds (15, -21.0) + seconds (20, -70.0) + seconds (15, -21.0) + seconds (1, -21.0),
          "Listeners hear it quietly: raise TO LISTENERS about 5 dB." },
        { "silence in the middle does not fill the window",
          seconds (15, -21.0) + seconds (20, silence) + seconds (14, -21.0), "" },
        { "never a hint during silence", seconds (30, -21.0) + seconds (1, -61.0), "" },
        { "sound again after the silence brings it back",
          seconds (30, -21.0) + seconds (5, silence) + seconds (1, -21.0),
          "Listeners hear it quietly: raise TO LISTENERS about 5 dB." },
        { "loud and quiet halves are no single advice", seconds (15, -25.0) + seconds (15, -8.0), "" },
        { "the amount follows the energy of the window", seconds (15, -22.0) + seconds (15, -28.0),
          "Listeners hear it quietly: raise TO LISTENERS about 8 dB." },
    };
    for (const auto& c : cases)
    {
        // A fresh hint for each case, so no case inherits another's seconds.
        LoudnessHint hint;
        for (const double lufs : c.heard)
            hint.addSecond (lufs);
        // The case name is streamed so that a failure says which row broke.
        EXPECT_EQ (hint.hint(), c.hint) << c.name;
    }
}

TEST (LoudnessHint, ResetForgetsWhatWasHeard)
{
    LoudnessHint hint;
    for (int i = 0; i < 30; ++i)
        hint.addSecond (-24.0);
    // Thirty seconds at -24 is 8 dB below the -16 target.
    ASSERT_EQ (hint.correctionDb(), 8);
    hint.reset();
    // No hint right after reset, although the state just before was 8 dB off.
    EXPECT_EQ (hint.hint(), "");
    for (int i = 0; i < 30; ++i)
        hint.addSecond (-10.0);
    // The correction is signed: -6 means lowering, for readings 6 dB above target.
    EXPECT_EQ (hint.correctionDb(), -6);
}
