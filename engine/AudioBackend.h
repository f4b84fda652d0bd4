#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The one seam between the engine and the machine's sound system. Every device open creates a
// fresh device type here, scans it, creates the device by name and deletes the type again, so
// that a device plugged in since the last open is found.

/** Which device back end this process uses. */
enum class AudioSystem
{
    alsa,          ///< JUCE's ALSA type: the machine's sound cards (the default)
    jack,          ///< JUCE's JACK type: the ports of a running JACK server
    virtualDevices ///< our own virtual devices: tests and machines without sound hardware
};

/** Chooses the back end from a name ("alsa", "jack" or "virtual", any case). An empty name
    leaves the choice to the environment variable LUMENHALL_AUDIO_SYSTEM, then to ALSA.
    Returns the error text for an unknown name (and changes nothing), empty on success.
    Start-up only (message thread), before any device is opened. */
juce::String chooseAudioSystem (const juce::String& name);

/** The back end in use: the one chosen, else the environment's, else ALSA. Any thread. */
AudioSystem currentAudioSystem();

/** A new, not yet scanned device type of the current back end. Never null. Message thread
    (or a test's thread); allocates. */
std::unique_ptr<juce::AudioIODeviceType> createDeviceType();

/** The computer's default output device of the current back end, from a fresh scan: the name
    at the type's default output index, or the first name when that index is out of range;
    empty when there is no output at all. Message thread; allocates. */
juce::String defaultOutputDeviceName();

/** The sample rate to open a device at: 48000 when the device offers it, else the last rate it
    lists, else 48000. */
double chooseSampleRate (juce::AudioIODevice& device);
