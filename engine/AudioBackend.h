#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The one seam between the engine and the machine's sound system. Every device open creates a
// fresh device type here, scans it, creates the device by name and deletes the type again, so
// that a device plugged in since the last open is found.

/** Which device back end this process uses. */
enum class AudioSystem
{
    system,        ///< the platform's own sound system (the default): ALSA on Linux, Windows Audio
                   ///< (WASAPI, shared mode) on Windows
    jack,          ///< JUCE's JACK type: the ports of a running JACK server (Linux)
    virtualDevices ///< our own virtual devices: tests and machines without sound hardware
};

/** Chooses the back end from a name ("alsa" or "windows" for the platform's own, "jack" where
    the platform has it, or "virtual"; any case). An empty name leaves the choice to the
    environment variable LUMENHALL_AUDIO_SYSTEM, then to the platform's own. Returns the error
    text for an unknown name (and changes nothing), empty on success. Start-up only (message
    thread), before any device is opened. */
juce::String chooseAudioSystem (const juce::String& name);

/** The back end in use: the one chosen, else the environment's, else the platform's own. Any
    thread. */
AudioSystem currentAudioSystem();

/** A new, not yet scanned device type of the current back end. Never null: when the back end
    cannot be started, a type that lists no devices (audioSystemProblem() then says why); it
    never falls back to the virtual devices, which would run a service on no sound at all.
    Message thread (or a test's thread); allocates. */
std::unique_ptr<juce::AudioIODeviceType> createDeviceType();

/** Empty when the current back end can be started; else the sentence for the log and the
    operator that says the booth has no sound devices and why. Message thread; allocates. */
juce::String audioSystemProblem();

/** The computer's default output device of the current back end, from a fresh scan: the name
    at the type's default output index, or the first name when that index is out of range;
    empty when there is no output at all. Message thread; allocates. */
juce::String defaultOutputDeviceName();

/** The sample rate to open a device at: 48000 when the device offers it, else the last rate it
    lists, else 48000. */
double chooseSampleRate (juce::AudioIODevice& device);
