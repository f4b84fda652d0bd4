/*
 * Turns one timer reading into the alarm state: the engine's flag simply follows its input each
 * call, while the service's flag latches on and off and logs each change.
 */
#include "ui/DeadAirAlarm.h"

#include "base/BoothLog.h"

namespace booth
{
bool DeadAirAlarm::update (bool live, bool engineDeadAir, int serviceSilentRun, bool boothHearsSound, juce::int64 nowMs)
{
    engineAlarm = live && engineDeadAir;
    if (! serviceAlarm && live && serviceSilentRun >= silentSegmentsForAlarm && boothHearsSound)
    {
        serviceAlarm = true;
        // The silent segments are behind us already: the silence began that long ago.
        serviceSinceMs = nowMs - juce::roundToInt (serviceSilentRun * segmentSeconds * 1000.0);
        logLine ("Dead air: the listening service hears silence in " + juce::String (serviceSilentRun) +
                 " segments in a row while TO LISTENERS shows sound");
    }
    else if (serviceAlarm && (! live || serviceSilentRun == 0))
    {
        // Meters going quiet do not lower it; only zero silent segments or going off air does.
        serviceAlarm = false;
        logLine ("Dead air: listeners heard silence for " +
                 juce::String (juce::roundToInt ((nowMs - serviceSinceMs) / 1000.0)) +
                 " s, as the listening service found" + (live ? juce::String() : ", until the broadcast ended"));
    }
    return raised();
}
} // namespace booth
