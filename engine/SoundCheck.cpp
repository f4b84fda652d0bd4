/*
 * Captures a fixed stretch of the mix into one preallocated stereo buffer and later plays it back
 * to the headphones. The message thread drives the state through start, play and end. The mixer
 * thread advances pos in capture and playBlock. The mixer side changes pos and the state only by
 * compare-and-exchange, so a take that was restarted or ended meanwhile is not overwritten.
 */
#include "engine/SoundCheck.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/Devices.h"
#include "engine/Strip.h"

namespace
{
float blockPeak (const float* left, const float* right, int numFrames) noexcept
{
    const auto l = juce::FloatVectorOperations::findMinAndMax (left, numFrames);
    const auto r = juce::FloatVectorOperations::findMinAndMax (right, numFrames);
    // Negating each minimum turns the result into the largest absolute sample on either side: with
    // a minimum of -0.8 and a maximum of 0.5, it gives 0.8.
    return juce::jmax (-l.getStart(), l.getEnd(), -r.getStart(), r.getEnd());
}
} // namespace

SoundCheck::SoundCheck (Devices& d)
    : devices (d)
{
}

void SoundCheck::start()
{
    pos = 0;
    peakLevel = 0.0f;
    limited = false;
    currentState = capturing;
    logLine ("Sound check: recording " + juce::String (seconds) + " seconds of the final mix");
}

juce::String SoundCheck::play (juce::String& deviceName)
{
    const int now = currentState.load();
    // Playing and played also pass, so the same capture can be played back again.
    if (now != captured && now != playing && now != played)
        return "Nothing has been recorded yet.";

    if (auto error = devices.borrowOutputForSoundCheck (deviceName); error.isNotEmpty())
        return error;

    // pos is reset before the state turns to playing, so playBlock starts from frame 0.
    pos = 0;
    currentState = playing;

    logLine ("Sound check: playing back on " + deviceName + " (loudest moment " +
             juce::String (audio::gainToDb (peakLevel.load()), 1) + " dBFS" +
             (limited.load() ? ", the safety limiter worked" : "") + ")");
    return {};
}

void SoundCheck::end()
{
    currentState = idle;
    devices.returnOutputFromSoundCheck();
}

double SoundCheck::progress() const noexcept
{
    return juce::jlimit (0.0, 1.0, pos.load() / static_cast<double> (frames));
}

void SoundCheck::capture (const float* left, const float* right, int numFrames, bool limiterActedNow) noexcept
{
    if (currentState.load() != capturing)
        return;

    int at = pos.load();
    // n is clamped to the room left in the buffer: at frame 575000 with a 1024-frame block, it
    // gives 1000.
    const int n = juce::jmin (numFrames, frames - at);
    if (n > 0)
    {
        buffer.copyFrom (0, at, left, n);
        buffer.copyFrom (1, at, right, n);
        raiseAtomic (peakLevel, blockPeak (left, right, n));
        if (limiterActedNow)
            limited = true;
        // A new take started meanwhile on the message thread keeps its position of 0.
        if (! pos.compare_exchange_strong (at, at + n))
            return;
        at += n;
    }
    if (at >= frames)
    {
        int expected = capturing; // an end or a new take meanwhile wins
        currentState.compare_exchange_strong (expected, captured);
    }
}

bool SoundCheck::playBlock (int numFrames) noexcept
{
    if (currentState.load() != playing)
        return false;

    int at = pos.load();
    const int n = juce::jmin (numFrames, frames - at);
    if (n > 0)
    {
        devices.pushHeadphones (buffer.getReadPointer (0, at), buffer.getReadPointer (1, at), n);
        // A changed pos means the message thread restarted meanwhile, so the state is left for
        // that take.
        if (! pos.compare_exchange_strong (at, at + n))
            return true;
        at += n;
    }
    if (at >= frames)
    {
        int expected = playing;
        currentState.compare_exchange_strong (expected, played);
    }
    return true;
}
