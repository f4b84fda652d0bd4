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

/** Readies the calling thread for the sound system for as long as it lives. Windows Audio is
    reached through COM, which each thread must join before it may scan or open a device (the
    message thread is joined by JUCE itself); elsewhere there is nothing to do. Every thread of
    ours that may scan or open devices holds one. */
class ThreadUse
{
public:
    ThreadUse();
    ~ThreadUse();
    /** False when the system refused (the thread was already joined in another way, which
        serves as well). */
    bool joined() const { return didJoin; }

private:
    bool didJoin = false;
    JUCE_DECLARE_NON_COPYABLE (ThreadUse)
};
} // namespace systemaudio
