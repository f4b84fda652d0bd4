#pragma once

#include <juce_core/juce_core.h>

/** Decides when listeners are hearing dead air: while live, a run of silent audio as long as the
    limit raises the alarm, and the first sound (or the end of the broadcast, or the watch being
    turned off) ends it. Time is counted in audio frames, not on a clock, so that the decision
    follows the sound that was actually measured.

    A plain value: no threads; its owner feeds it block by block. */
class DeadAirWatch
{
public:
    static constexpr int defaultSeconds = 15;

    struct Change
    {
        enum Kind
        {
            none,
            began,
            ended
        };
        Kind kind = none;
        double silentSeconds = 0.0; ///< how long the silence has lasted (began) or lasted (ended)
    };

    /** Seconds of silence that raise the alarm; 0 turns the watch off (a negative value too). */
    void setLimitSeconds (int seconds) noexcept;
    int limitSeconds() const noexcept { return limit; }

    /** One measured block: whether the broadcast was live and whether the block held no sound. */
    Change addBlock (bool live, bool silent, int numFrames) noexcept;

    bool alarmed() const noexcept { return alarm; }
    /** Seconds of the current run of silence while live (0 when there is sound). */
    double silentSeconds() const noexcept;

private:
    int limit = defaultSeconds;
    juce::int64 silentFrames = 0;
    bool alarm = false;
};
