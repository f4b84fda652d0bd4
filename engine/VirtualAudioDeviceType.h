#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The device type of our virtual devices (VirtualDeviceRegistry holds the catalogue). Inputs and
    outputs are separate devices; a scan takes a snapshot of the catalogue. */
class VirtualAudioDeviceType : public juce::AudioIODeviceType
{
public:
    VirtualAudioDeviceType();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    juce::StringArray inputNames, outputNames;
    int defaultOutputIndex = -1;
};
