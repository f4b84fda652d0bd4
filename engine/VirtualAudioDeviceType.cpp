/*
 * Exposes the registry's virtual devices to the JUCE device manager as the "Virtual" device type.
 * scanForDevices copies the registry's input and output names into members, and the name and index
 * queries answer from that copy until the next scan. createDevice asks the registry again, so a
 * name that vanished after the scan yields no device.
 */
#include "engine/VirtualAudioDeviceType.h"

#include "engine/VirtualAudioDevice.h"
#include "engine/VirtualDeviceRegistry.h"

VirtualAudioDeviceType::VirtualAudioDeviceType()
    : AudioIODeviceType ("Virtual")
{
}

void VirtualAudioDeviceType::scanForDevices()
{
    auto& registry = VirtualDeviceRegistry::instance();
    inputNames = registry.deviceNames (true);
    outputNames = registry.deviceNames (false);
    // The chosen default when it is there, else the first output, as a sound system would.
    defaultOutputIndex = outputNames.isEmpty() ? -1 : juce::jmax (0, outputNames.indexOf (registry.defaultOutput()));
}

juce::StringArray VirtualAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int VirtualAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    if (forInput)
        return inputNames.isEmpty() ? -1 : 0;
    // -1 when the last scan found no outputs.
    return defaultOutputIndex;
}

int VirtualAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr)
        return -1;
    // A device whose name was not in the last scan, such as a file input, gets -1.
    return (asInput ? inputNames : outputNames).indexOf (device->getName());
}

bool VirtualAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* VirtualAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                           const juce::String& inputDeviceName)
{
    // Inputs and outputs are separate devices here: one name per call.
    const bool wantInput = inputDeviceName.isNotEmpty();
    const auto& name = wantInput ? inputDeviceName : outputDeviceName;
    if (name.isEmpty())
        return nullptr;

    auto& registry = VirtualDeviceRegistry::instance();
    // This can also succeed for a "Virtual file " input, which no scan lists.
    const auto profile = registry.find (name, wantInput);
    if (! profile)
        return nullptr;
    return new VirtualAudioDevice (*profile, registry.controlFor (name));
}
