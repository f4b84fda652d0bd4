// When dead air begins and ends, as a table of stretches of sound and silence, live or not.
#include "engine/DeadAirWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A length of time fed to the watch in one state: live or not, silent or not.
struct Stretch
{
    bool live;
    bool silent;
    double seconds;
};

struct Outcome
{
    bool alarmed = false;
    // Each change is recorded with the silent seconds it reported, to two decimals.
    std::vector<juce::String> changes; // "began 15.00", "ended 23.00"
};

Outcome run (int limitSeconds, const std::vector<Stretch>& stretches)
{
    DeadAirWatch watch;
    watch.setLimitSeconds (limitSeconds);
    Outcome outcome;
    for (const auto& s : stretches)
        for (int b = 0; b < static_cast<int> (s.seconds * 100.0 + 0.5); ++b)
        {
            // A change is reported only by the block that causes it, so every block's result is
            // examined.
            const auto change = watch.addBlock (s.live, s.silent, 480);
            if (change.kind == DeadAirWatch::Change::began)
                outcome.changes.push_back ("began " + juce::String (change.silentSeconds, 2));
            if (change.kind == DeadAirWatch::Change::ended)
                outcome.changes.push_back ("ended " + juce::String (change.silentSeconds, 2));
        }
    outcome.alarmed = watch.alarmed();
    return outcome;
}

const Stretch sound{ true, false, 5.0 };
Stretch silenceFor (double seconds)
{
    return { true, true, seconds };
}
} // namespace

// "began" reports the silence so far, which is the limit; "ended" reports the whole silent length.
TEST (DeadAirWatch, RaisesAfterTheLimitAndEndsWithSound)
{
    struct Case
    {
        const char* name;
        int limit;
        std::vector<Stretch> stretches;
        bool alarmed;
        std::vector<juce::String> changes;
    };
    // In the last case, one not-live block ends the alarm at 20.00 s, so that block adds no silent
    // time.
    const Case cases[] = {
        { "14.99 s of silence does nothing", 15, { sound, silenceFor (14.99) }, false, {} },
        { "15 s raises it", 15, { sound, silenceFor (15.0) }, true, { "began 15.00" } },
        { "raised once, however long", 15, { silenceFor (40.0) }, true, { "began 15.00" } },
        { "sound ends it with its length", 15, { silenceFor (23.0), sound }, false, { "began 15.00", "ended 23.00" } },
        { "sound in between starts the count again", 15, { silenceFor (10.0), sound, silenceFor (10.0) }, false, {} },
        { "a 10 s limit", 10, { silenceFor (10.0) }, true, { "began 10.00" } },
        { "0 turns it off", 0, { silenceFor (60.0) }, false, {} },
        { "never while not live", 15, { { false, true, 30.0 } }, false, {} },
        { "silence before going live does not count", 15, { { false, true, 10.0 }, silenceFor (14.0) }, false, {} },
        { "the end of the broadcast ends it",
          15,
          { silenceFor (20.0), { false, true, 1.0 } },
          false,
          { "began 15.00", "ended 20.00" } },
    };
    for (const auto& c : cases)
    {
        const auto outcome = run (c.limit, c.stretches);
        EXPECT_EQ (outcome.alarmed, c.alarmed) << c.name;
        EXPECT_EQ (outcome.changes, c.changes) << c.name;
    }
}

// With no limit set, 1500 silent live blocks (15 s) still raise the alarm.
TEST (DeadAirWatch, TurningItOffEndsARaisedAlarm)
{
    DeadAirWatch watch;
    for (int b = 0; b < 1500; ++b)
        watch.addBlock (true, true, 480);
    ASSERT_TRUE (watch.alarmed());
    watch.setLimitSeconds (0);
    // Setting the limit to 0 does not itself report the end. The next block returns the "ended"
    // change.
    const auto change = watch.addBlock (true, true, 480);
    EXPECT_EQ (change.kind, DeadAirWatch::Change::ended);
    EXPECT_FALSE (watch.alarmed());
}
