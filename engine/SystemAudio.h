#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The platform's part of the device back end (SystemAudio_Linux.cpp, SystemAudio_Windows.cpp).

namespace systemaudio
{
/** The name that chooses the platform's own sound system ("alsa", "windows"). */
juce::String name();

/** The names "--audio-system" accepts, in the order the help lists them. */
juce::StringArray choices();

/** A new device type of the platform's own sound system, or nullptr when it cannot be made. */
juce::AudioIODeviceType* create();

/** A new JACK device type, or nullptr where the platform has none. */
juce::AudioIODeviceType* createJack();

/** What the operator is told when create() fails: the system's name and what to check. */
juce::String unavailableText();
} // namespace systemaudio
