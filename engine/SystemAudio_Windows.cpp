#include "engine/SystemAudio.h"

#include <objbase.h>

namespace systemaudio
{
juce::String name()
{
    return "windows";
}

juce::StringArray choices()
{
    return { "windows", "virtual" };
}

juce::AudioIODeviceType* create()
{
    // Shared mode: the booth shares each device with the rest of the computer, at the rate set in
    // the Windows sound settings.
    return juce::AudioIODeviceType::createAudioIODeviceType_WASAPI (juce::WASAPIDeviceMode::shared);
}

juce::AudioIODeviceType* createJack()
{
    return nullptr;
}

ThreadUse::ThreadUse()
{
    // JUCE's Windows Audio runs its device threads in the multithreaded apartment too.
    const auto result = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    didJoin = result == S_OK || result == S_FALSE; // S_FALSE: joined already, and counted again
}

ThreadUse::~ThreadUse()
{
    if (didJoin)
        CoUninitialize();
}

juce::String unavailableText()
{
    return "Windows Audio could not be started, so the booth sees no sound devices. Check that the "
           "Windows Audio service is running and a sound device is plugged in, then start the booth again.";
}
} // namespace systemaudio
