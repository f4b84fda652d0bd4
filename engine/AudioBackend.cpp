#include "engine/AudioBackend.h"

#include "base/AudioFacts.h"
#include "engine/VirtualAudioDeviceType.h"

#include <atomic>

namespace
{
constexpr int notChosen = -1;
std::atomic<int> chosenSystem{ notChosen };

bool parseSystemName (const juce::String& name, AudioSystem& out)
{
    const auto lower = name.trim().toLowerCase();
    if (lower == "alsa")
        out = AudioSystem::alsa;
    else if (lower == "jack")
        out = AudioSystem::jack;
    else if (lower == "virtual")
        out = AudioSystem::virtualDevices;
    else
        return false;
    return true;
}
} // namespace

juce::String chooseAudioSystem (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    AudioSystem system;
    if (! parseSystemName (name, system))
        return "Unknown audio system \"" + name + "\". Use alsa, jack or virtual.";

    chosenSystem = static_cast<int> (system);
    return {};
}

AudioSystem currentAudioSystem()
{
    if (const int chosen = chosenSystem.load(); chosen != notChosen)
        return static_cast<AudioSystem> (chosen);

    AudioSystem fromEnvironment;
    if (parseSystemName (juce::SystemStats::getEnvironmentVariable ("LUMENHALL_AUDIO_SYSTEM", {}), fromEnvironment))
        return fromEnvironment;

    return AudioSystem::alsa;
}

std::unique_ptr<juce::AudioIODeviceType> createDeviceType()
{
    switch (currentAudioSystem())
    {
        case AudioSystem::jack:
            if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
                return std::unique_ptr<juce::AudioIODeviceType> (jack);
            break;
        case AudioSystem::virtualDevices:
            return std::make_unique<VirtualAudioDeviceType>();
        case AudioSystem::alsa:
            break;
    }

    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        return std::unique_ptr<juce::AudioIODeviceType> (alsa);

    // A build without ALSA still has somewhere to look, rather than crashing on a null type.
    return std::make_unique<VirtualAudioDeviceType>();
}

juce::String defaultOutputDeviceName()
{
    auto type = createDeviceType();
    type->scanForDevices();
    const auto names = type->getDeviceNames (false);
    if (names.isEmpty())
        return {};
    const int index = type->getDefaultDeviceIndex (false);
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[0];
}

double chooseSampleRate (juce::AudioIODevice& device)
{
    const auto rates = device.getAvailableSampleRates();
    if (rates.contains (audio::sampleRate))
        return audio::sampleRate;
    if (! rates.isEmpty())
        return rates.getLast();
    return audio::sampleRate;
}
