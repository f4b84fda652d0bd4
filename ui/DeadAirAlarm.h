#pragma once

#include <juce_core/juce_core.h>

namespace booth
{
/** The dead-air alarm as the main screen raises it: the engine's own (silence on TO LISTENERS
    for the set time), or the listening service's finding that listeners got silence in two
    segments in a row while the booth's meters show sound (the sound is lost on its way: the
    encoder, the upload, the service). The service's alarm ends when it finds sound again or
    the broadcast ends; both of its ends are logged, with how long listeners heard silence.
    A plain value; the screen's timer feeds it. */
class DeadAirAlarm
{
public:
    static constexpr int silentSegmentsForAlarm = 2;
    static constexpr double segmentSeconds = 6.016;

    /** One look: live, the engine's alarm, the service's silent segments in a row (0 when it
        said nothing), whether TO LISTENERS shows sound, and the time in milliseconds. Returns
        whether the alarm is up. */
    bool update (bool live, bool engineDeadAir, int serviceSilentRun, bool boothHearsSound, juce::int64 nowMs);

    bool raised() const noexcept { return engineAlarm || serviceAlarm; }
    bool raisedByService() const noexcept { return serviceAlarm; }

private:
    bool engineAlarm = false;
    bool serviceAlarm = false;
    juce::int64 serviceSinceMs = 0; ///< when listeners' silence began, by the service's segments
};
} // namespace booth
