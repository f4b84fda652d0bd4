// The sound check: 12 seconds of the final mix captured into memory and played back on the
// headphones, or on the computer's default output when none are open.
#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"

#include <cmath>

namespace
{
constexpr int soundCheckSeconds = 12;

float blockPeak (const float* left, const float* right, int numFrames)
{
    const auto l = juce::FloatVectorOperations::findMinAndMax (left, numFrames);
    const auto r = juce::FloatVectorOperations::findMinAndMax (right, numFrames);
    return juce::jmax (-l.getStart(), l.getEnd(), -r.getStart(), r.getEnd());
}
} // namespace

void Engine::startSoundCheck()
{
    if (live.load())
        return;
    soundCheckPos = 0;
    soundCheckPeak = 0.0f;
    soundCheckLimited = false;
    soundCheckState = soundCheckCapturing;
    logLine ("Sound check: recording " + juce::String (soundCheckSeconds) + " seconds of the final mix");
}

juce::String Engine::playSoundCheck (juce::String& deviceName)
{
    const int state = soundCheckState.load();
    if (state != soundCheckCaptured && state != soundCheckPlaying && state != soundCheckPlayed)
        return "Nothing has been recorded yet.";

    if (! monitor.active.load())
    {
        const auto output = defaultOutputDeviceName();
        if (output.isEmpty())
            return "This computer has no sound output to play it on.";
        headphoneFeedPaused = true; // this output plays the sound check only
        if (auto error = monitor.open (output); error.isNotEmpty())
        {
            headphoneFeedPaused = false;
            return error;
        }
        outputOpenedForSoundCheck = true;
    }

    deviceName = monitor.deviceName();
    soundCheckPos = 0;
    soundCheckState = soundCheckPlaying;

    const float peak = soundCheckPeak.load();
    const float peakDb = audio::gainToDb (peak);
    logLine ("Sound check: playing back on " + deviceName + " (loudest moment " + juce::String (peakDb, 1) + " dBFS" +
             (soundCheckLimited.load() ? ", the safety limiter worked" : "") + ")");
    return {};
}

void Engine::endSoundCheck()
{
    soundCheckState = soundCheckIdle;
    if (outputOpenedForSoundCheck)
    {
        monitor.close();
        outputOpenedForSoundCheck = false;
        headphoneFeedPaused = false;
    }
}

double Engine::soundCheckProgress() const
{
    return juce::jlimit (0.0, 1.0, soundCheckPos.load() / static_cast<double> (soundCheckFrames));
}

void Engine::captureSoundCheck (const float* left, const float* right, bool limiterActed)
{
    // Mixer thread: copies into the buffer allocated with the engine; no allocation, no lock.
    if (soundCheckState.load() != soundCheckCapturing)
        return;

    int pos = soundCheckPos.load();
    const int n = juce::jmin (blockFrames, soundCheckFrames - pos);
    if (n > 0)
    {
        soundCheckBuffer.copyFrom (0, pos, left, n);
        soundCheckBuffer.copyFrom (1, pos, right, n);
        raiseAtomic (soundCheckPeak, blockPeak (left, right, n));
        if (limiterActed)
            soundCheckLimited = true;
        // A new take started meanwhile on the message thread keeps its position of 0.
        if (! soundCheckPos.compare_exchange_strong (pos, pos + n))
            return;
        pos += n;
    }
    if (pos >= soundCheckFrames)
    {
        int expected = soundCheckCapturing; // an end or a new take meanwhile wins
        soundCheckState.compare_exchange_strong (expected, soundCheckCaptured);
    }
}

void Engine::playSoundCheckBlock()
{
    // Mixer thread: in place of the normal headphone feed.
    int pos = soundCheckPos.load();
    const int n = juce::jmin (blockFrames, soundCheckFrames - pos);
    if (n > 0)
    {
        monitor.push (soundCheckBuffer.getReadPointer (0, pos), soundCheckBuffer.getReadPointer (1, pos), n);
        if (! soundCheckPos.compare_exchange_strong (pos, pos + n))
            return;
        pos += n;
    }
    if (pos >= soundCheckFrames)
    {
        int expected = soundCheckPlaying;
        soundCheckState.compare_exchange_strong (expected, soundCheckPlayed);
    }
}
