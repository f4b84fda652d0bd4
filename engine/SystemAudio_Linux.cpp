/*
 * Linux back end: the ALSA and JACK device types come from JUCE, the names are fixed, and
 * ThreadUse needs no setup, so joined() always reports true.
 */
#include "engine/SystemAudio.h"

namespace systemaudio
{
juce::String name()
{
    return "alsa";
}

juce::StringArray choices()
{
    return { "alsa", "jack", "virtual" };
}

juce::AudioIODeviceType* create()
{
    return juce::AudioIODeviceType::createAudioIODeviceType_ALSA();
}

juce::AudioIODeviceType* createJack()
{
    return juce::AudioIODeviceType::createAudioIODeviceType_JACK();
}

juce::String unavailableText()
{
    return "The computer's sound system (ALSA) could not be started, so the booth sees no sound devices. "
           "Check that the sound card is working, then start the booth again.";
}
ThreadUse::ThreadUse()
{
    didJoin = true; // ALSA and JACK serve any thread as it is
}

ThreadUse::~ThreadUse() = default;
} // namespace systemaudio
