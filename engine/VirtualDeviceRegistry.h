#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** What one virtual device is: its name, direction, clock and the sound it makes. */
struct VirtualDeviceProfile
{
    enum class Signal
    {
        tone,         ///< a 440 Hz sine at -12 dBFS on every channel
        leftOnlyTone, ///< the tone on the first channel, exact silence on the second
        silence,      ///< zeros
        file          ///< a sound file, looping
    };

    juce::String name;
    bool isInput = true;
    double reportedRate = 48000.0;  ///< the rate the device claims
    double deliveredRate = 48000.0; ///< the frames per second its clock really runs at
    int channels = 2;
    Signal signal = Signal::tone;
    juce::File file;     ///< for Signal::file
    bool manual = false; ///< no clock of its own: a test delivers or pulls every buffer
};

/** Switches of one device name that an open device reads from its own thread. */
struct VirtualDeviceControl
{
    std::atomic<bool> stalled{ false };  ///< the device stops calling back while set
    std::atomic<int> pendingErrors{ 0 }; ///< errors the device reports at its next callback
};

/** A virtual device while it calls back, as the registry knows it: its profile and, for a
    manual one, how a test runs one of its buffers. The registry holds no device, so it needs
    nothing of the device's class. */
struct RunningVirtualDevice
{
    VirtualDeviceProfile profile;
    /** Manual inputs: one callback with these frames. */
    std::function<void (const float* left, const float* right, int numFrames)> runInput;
    /** Manual outputs: one callback, its output copied out. */
    std::function<void (float* left, float* right, int numFrames)> runOutput;
};

/** The process-wide catalogue of virtual devices and the controls tests use to misbehave them.

    Built in: inputs "Virtual Tone 48000 Hz", "Virtual Tone 44100 Hz", "Virtual Tone 48000 Hz
    (really 47000)", "Virtual Tone 48000 Hz (really 47900)", "Virtual Mono Tone", "Virtual
    Left-Only Tone", "Virtual Silence"; outputs "Virtual Headphones 48000 Hz" and "Virtual
    Headphones 44100 Hz". An input named filePrefix followed by a path plays that sound file.

    For a program started by a test the environment does the same: LUMENHALL_VIRTUAL_RECORD_DIR
    makes every virtual output write what it plays to "<name>.wav" in that folder, and
    LUMENHALL_VIRTUAL_VANISHED lists device names (separated by "|") that cannot be found.

    Every member may be called from any thread; they take a short lock and may allocate. */
class VirtualDeviceRegistry
{
public:
    static constexpr const char* filePrefix = "Virtual file ";

    static VirtualDeviceRegistry& instance();

    /** Names of the devices a scan finds (vanished ones left out), built-in ones first. */
    juce::StringArray deviceNames (bool inputs) const;

    /** The device of that name and direction; nothing when unknown or vanished. */
    std::optional<VirtualDeviceProfile> find (const juce::String& name, bool isInput) const;

    /** Adds a device (replacing one of the same name and direction). */
    void add (const VirtualDeviceProfile& profile);

    /** The output a scan reports as the computer's default; empty (the start) means the first
        output found. */
    void setDefaultOutput (const juce::String& name);
    juce::String defaultOutput() const;

    /** A vanished device is missing from scans and cannot be created ("unplugged"). */
    void setVanished (const juce::String& name, bool vanished);

    /** A non-empty text makes opening the device fail with that error. */
    void setOpenError (const juce::String& name, const juce::String& error);
    juce::String openError (const juce::String& name) const;

    /** Opening the device takes this long, as a slow sound card does. */
    void setOpenDelay (const juce::String& name, int delayMs);
    int openDelayMs (const juce::String& name) const;

    /** A stalled device stops calling back until released. */
    void setStalled (const juce::String& name, bool stalled);

    /** The device reports an error to its callback at its next buffer. */
    void reportError (const juce::String& name);

    /** An output writes what it plays to this WAV file from its next open; an empty file stops
        that. Without one, LUMENHALL_VIRTUAL_RECORD_DIR decides. */
    void recordOutputTo (const juce::String& name, const juce::File& file);
    juce::File recordFileFor (const juce::String& name) const;

    /** The live switches of a name (created on first use). */
    std::shared_ptr<VirtualDeviceControl> controlFor (const juce::String& name);

    /** For a started manual input: runs its callback once with these frames, on the calling
        thread. False when no manual input of that name is running. */
    bool deliver (const juce::String& name, const float* left, const float* right, int numFrames);

    /** For a started manual output: runs its callback once for numFrames frames and copies
        what it played. False when no manual output of that name is running. */
    bool pull (const juce::String& name, float* left, float* right, int numFrames);

    /** Back to the built-in catalogue with every switch released (tests). */
    void reset();

    /** Called by the devices themselves when they start and stop calling back; device only
        tells one from another. */
    void deviceStarted (const void* device, RunningVirtualDevice running);
    void deviceStopped (const void* device);

private:
    VirtualDeviceRegistry();
    void addBuiltInDevices();
    std::optional<VirtualDeviceProfile> fileInput (const juce::String& name) const;
    void deviceStoppedLocked (const void* device);
    const RunningVirtualDevice* runningManualDevice (const juce::String& name, bool isInput) const;

    mutable juce::CriticalSection lock;
    juce::Array<VirtualDeviceProfile> devices;
    juce::StringArray vanished;
    juce::String defaultOutputName;
    std::map<juce::String, juce::String> openErrors;
    std::map<juce::String, int> openDelays;
    std::map<juce::String, juce::File> recordFiles;
    std::map<juce::String, std::shared_ptr<VirtualDeviceControl>> controls;
    std::vector<std::pair<const void*, RunningVirtualDevice>> running;
};
