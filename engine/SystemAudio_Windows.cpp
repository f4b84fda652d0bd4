#include "engine/SystemAudio.h"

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

juce::String unavailableText()
{
    return "Windows Audio could not be started, so the booth sees no sound devices. Check that the "
           "Windows Audio service is running and a sound device is plugged in, then start the booth again.";
}
} // namespace systemaudio
