/*
 * Counts silent frames only while live, a positive limit and silence all hold. Any other block
 * clears the count and, if the alarm was raised, reports its end with the silence's length.
 */
#include "engine/DeadAirWatch.h"

#include "base/AudioFacts.h"

void DeadAirWatch::setLimitSeconds (int seconds) noexcept
{
    limit = juce::jmax (0, seconds);
}

double DeadAirWatch::silentSeconds() const noexcept
{
    return static_cast<double> (silentFrames) / audio::sampleRate;
}

DeadAirWatch::Change DeadAirWatch::addBlock (bool live, bool silent, int numFrames) noexcept
{
    Change change;
    if (live && limit > 0 && silent)
    {
        silentFrames += numFrames;
        // The alarm check makes began fire once per run of silence.
        if (! alarm && silentFrames >= static_cast<juce::int64> (limit) * static_cast<juce::int64> (audio::sampleRate))
        {
            alarm = true;
            change = { Change::began, silentSeconds() };
        }
        return change;
    }

    if (alarm)
        change = { Change::ended, silentSeconds() };
    alarm = false;
    silentFrames = 0;
    return change;
}
