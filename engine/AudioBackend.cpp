/*
 * Picks the device back end for the process and makes device types for it. The choice is an atomic
 * int holding an AudioSystem value, or -1 until chooseAudioSystem succeeds; currentAudioSystem
 * reads that first, then the LUMENHALL_AUDIO_SYSTEM environment variable, then falls back to the
 * platform's own. createChosenType builds a type for the current choice; when it returns null,
 * createDeviceType hands out a type with no devices, and audioSystemProblem tries again only to
 * word the reason.
 */
#include "engine/AudioBackend.h"

#include "base/AudioFacts.h"
#include "engine/SystemAudio.h"
#include "engine/VirtualAudioDeviceType.h"

#include <atomic>

namespace
{
constexpr int notChosen = -1;
// Atomic so that currentAudioSystem may read it on any thread; -1 means nothing has been chosen
// yet.
std::atomic<int> chosenSystem{ notChosen };

bool parseSystemName (const juce::String& name, AudioSystem& out)
{
    const auto lower = name.trim().toLowerCase();
    // Only names in systemaudio::choices() pass, after trimming and lowering case; any accepted
    // name that is neither the platform's own nor "jack" maps to the virtual devices.
    if (lower.isEmpty() || ! systemaudio::choices().contains (lower))
        return false;
    if (lower == systemaudio::name())
        out = AudioSystem::system;
    else if (lower == "jack")
        out = AudioSystem::jack;
    else
        out = AudioSystem::virtualDevices;
    return true;
}

/** Stands in for a sound system that could not be started: it lists no devices and makes none,
    so every open fails in the usual words and the channels carry silence, visibly. */
class UnavailableDeviceType final : public juce::AudioIODeviceType
{
public:
    UnavailableDeviceType()
        : juce::AudioIODeviceType ("Unavailable")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

/** The type of the current back end, or nullptr when it cannot be made. */
juce::AudioIODeviceType* createChosenType()
{
    switch (currentAudioSystem())
    {
        case AudioSystem::jack:
            return systemaudio::createJack();
        case AudioSystem::virtualDevices:
            return new VirtualAudioDeviceType();
        case AudioSystem::system:
            // Breaking out rather than returning lets any value the switch does not name also get
            // the platform's own type.
            break;
    }
    return systemaudio::create();
}
} // namespace

juce::String chooseAudioSystem (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    AudioSystem system;
    if (! parseSystemName (name, system))
    {
        const auto choices = systemaudio::choices();
        // Joins all but the last choice with commas and puts "or" before the last: choices a, b, c
        // give "Use a, b or c.".
        return "Unknown audio system \"" + name + "\". Use " + choices.joinIntoString (", ", 0, choices.size() - 1) +
               " or " + choices[choices.size() - 1] + ".";
    }

    // Stored only after a successful parse, so an unknown name leaves any earlier choice in place.
    chosenSystem = static_cast<int> (system);
    return {};
}

AudioSystem currentAudioSystem()
{
    if (const int chosen = chosenSystem.load(); chosen != notChosen)
        return static_cast<AudioSystem> (chosen);

    AudioSystem fromEnvironment;
    // An unset or unknown value fails to parse and falls through to the platform's own.
    if (parseSystemName (juce::SystemStats::getEnvironmentVariable ("LUMENHALL_AUDIO_SYSTEM", {}), fromEnvironment))
        return fromEnvironment;

    return AudioSystem::system;
}

std::unique_ptr<juce::AudioIODeviceType> createDeviceType()
{
    if (auto* type = createChosenType())
        return std::unique_ptr<juce::AudioIODeviceType> (type);
    return std::make_unique<UnavailableDeviceType>();
}

juce::String audioSystemProblem()
{
    // The type is made only to see whether the back end starts, and is deleted on return.
    const std::unique_ptr<juce::AudioIODeviceType> type (createChosenType());
    if (type != nullptr)
        return {};
    if (currentAudioSystem() == AudioSystem::jack)
        return "JACK could not be reached, so the booth sees no sound devices. Start the JACK server, then start "
               "the booth again.";
    return systemaudio::unavailableText();
}

juce::String defaultOutputDeviceName()
{
    auto type = createDeviceType();
    // Names are listed only after a scan.
    type->scanForDevices();
    const auto names = type->getDeviceNames (false);
    if (names.isEmpty())
        return {};
    const int index = type->getDefaultDeviceIndex (false);
    // An index outside the list, such as -1, falls back to the first name.
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[0];
}

double chooseSampleRate (juce::AudioIODevice& device)
{
    const auto rates = device.getAvailableSampleRates();
    if (rates.contains (audio::sampleRate))
        return audio::sampleRate;
    // Without 48000 the last listed rate is taken; an empty list still yields 48000 to try.
    if (! rates.isEmpty())
        return rates.getLast();
    return audio::sampleRate;
}
