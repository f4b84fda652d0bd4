/*
 * Keeps the process-wide catalogue of virtual devices and per-name switches, all guarded by one
 * reentrant lock. The constructor seeds the built-in profiles and reads the vanished list from the
 * environment. Tests then set errors, delays, recordings and controls by name for devices to read.
 * Running devices register through deviceStarted and deviceStopped, which is how deliver and pull
 * reach a manual device's callback.
 */
#include "engine/VirtualDeviceRegistry.h"

#include "engine/SongFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

VirtualDeviceRegistry& VirtualDeviceRegistry::instance()
{
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe.
    static VirtualDeviceRegistry registry;
    return registry;
}

VirtualDeviceRegistry::VirtualDeviceRegistry()
{
    addBuiltInDevices();

    const auto vanishedList = juce::SystemStats::getEnvironmentVariable ("LUMENHALL_VIRTUAL_VANISHED", {});
    // removeEmptyStrings drops the empty tokens that doubled or trailing "|" separators leave.
    vanished.addTokens (vanishedList, "|", {});
    vanished.removeEmptyStrings();
}

void VirtualDeviceRegistry::addBuiltInDevices()
{
    using Signal = VirtualDeviceProfile::Signal;
    // Fields the lambda does not set keep their defaults: isInput true, manual false, no file.
    auto input = [this] (const char* name, double reported, double delivered, int channels, Signal signal)
    {
        VirtualDeviceProfile profile;
        profile.name = name;
        profile.reportedRate = reported;
        profile.deliveredRate = delivered;
        profile.channels = channels;
        profile.signal = signal;
        devices.add (profile);
    };
    input ("Virtual Tone 48000 Hz", 48000.0, 48000.0, 2, Signal::tone);
    input ("Virtual Tone 44100 Hz", 44100.0, 44100.0, 2, Signal::tone);
    // Two clocks that lie about their rate: one by 2 % (the engine measures and follows it),
    // one by 0.2 % (within what the fill correction absorbs alone).
    input ("Virtual Tone 48000 Hz (really 47000)", 48000.0, 47000.0, 2, Signal::tone);
    input ("Virtual Tone 48000 Hz (really 47900)", 48000.0, 47900.0, 2, Signal::tone);
    input ("Virtual Mono Tone", 48000.0, 48000.0, 1, Signal::tone);
    input ("Virtual Left-Only Tone", 48000.0, 48000.0, 2, Signal::leftOnlyTone);
    input ("Virtual Silence", 48000.0, 48000.0, 2, Signal::silence);

    // Outputs keep the default two channels and tone signal.
    for (const double rate : { 48000.0, 44100.0 })
    {
        VirtualDeviceProfile profile;
        // For example, 48000.0 gives "Virtual Headphones 48000 Hz".
        profile.name = "Virtual Headphones " + juce::String (juce::roundToInt (rate)) + " Hz";
        profile.isInput = false;
        profile.reportedRate = profile.deliveredRate = rate;
        devices.add (profile);
    }
}

juce::StringArray VirtualDeviceRegistry::deviceNames (bool inputs) const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray names;
    // Names come in catalogue order, so built-ins come first. A profile replaced by add moves to
    // the end, because add appends the new one.
    for (const auto& profile : devices)
        if (profile.isInput == inputs && ! vanished.contains (profile.name))
            names.add (profile.name);
    return names;
}

// The vanished check comes first, so a vanished file input is refused too.
std::optional<VirtualDeviceProfile> VirtualDeviceRegistry::find (const juce::String& name, bool isInput) const
{
    {
        const juce::ScopedLock sl (lock);
        if (vanished.contains (name))
            return {};
        for (const auto& profile : devices)
            if (profile.isInput == isInput && profile.name == name)
                return profile;
    }
    // The lock is released before fileInput, which opens the file on disk and touches no registry
    // state.
    if (isInput && name.startsWith (filePrefix))
        return fileInput (name);
    return {};
}

std::optional<VirtualDeviceProfile> VirtualDeviceRegistry::fileInput (const juce::String& name) const
{
    // The path is everything after the prefix: "Virtual file /a/b.wav" gives "/a/b.wav".
    const juce::File file (name.fromFirstOccurrenceOf (filePrefix, false, false));
    juce::AudioFormatManager formats;
    registerSongFormats (formats);
    juce::String problem;
    const auto reader = openSongFile (formats, file, problem);
    // An unreadable file gives no profile, and the problem text is dropped.
    if (reader == nullptr)
        return {};

    VirtualDeviceProfile profile;
    profile.name = name;
    profile.reportedRate = profile.deliveredRate = reader->sampleRate;
    // Both rates follow the file, and the channel count is clamped to 1..2, so a six-channel file
    // gives 2.
    profile.channels = juce::jlimit (1, 2, static_cast<int> (reader->numChannels));
    profile.signal = VirtualDeviceProfile::Signal::file;
    profile.file = file;
    return profile;
}

void VirtualDeviceRegistry::add (const VirtualDeviceProfile& profile)
{
    const juce::ScopedLock sl (lock);
    // The loop walks backwards so that removing an entry does not skip the one after it.
    for (int i = devices.size(); --i >= 0;)
        if (devices.getReference (i).name == profile.name && devices.getReference (i).isInput == profile.isInput)
            devices.remove (i);
    devices.add (profile);
}

void VirtualDeviceRegistry::setDefaultOutput (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    defaultOutputName = name;
}

juce::String VirtualDeviceRegistry::defaultOutput() const
{
    const juce::ScopedLock sl (lock);
    return defaultOutputName;
}

void VirtualDeviceRegistry::setVanished (const juce::String& name, bool isVanished)
{
    const juce::ScopedLock sl (lock);
    // Removing first keeps each name in the list at most once; passing false only removes it.
    vanished.removeString (name);
    if (isVanished)
        vanished.add (name);
}

void VirtualDeviceRegistry::setOpenError (const juce::String& name, const juce::String& error)
{
    const juce::ScopedLock sl (lock);
    openErrors[name] = error;
}

juce::String VirtualDeviceRegistry::openError (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto found = openErrors.find (name);
    // An unknown name gives an empty string, which means opening succeeds.
    return found == openErrors.end() ? juce::String() : found->second;
}

void VirtualDeviceRegistry::setOpenDelay (const juce::String& name, int delayMs)
{
    const juce::ScopedLock sl (lock);
    openDelays[name] = delayMs;
}

int VirtualDeviceRegistry::openDelayMs (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto found = openDelays.find (name);
    // An unknown name opens without delay.
    return found == openDelays.end() ? 0 : found->second;
}

void VirtualDeviceRegistry::setStalled (const juce::String& name, bool stalled)
{
    // This goes through controlFor, so a switch set before any device opens lands on the same
    // shared control that createDevice later hands the device.
    controlFor (name)->stalled = stalled;
}

void VirtualDeviceRegistry::reportError (const juce::String& name)
{
    // This increments atomically, so repeated calls add up.
    ++controlFor (name)->pendingErrors;
}

void VirtualDeviceRegistry::recordOutputTo (const juce::String& name, const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    recordFiles[name] = file;
}

juce::File VirtualDeviceRegistry::recordFileFor (const juce::String& name) const
{
    {
        const juce::ScopedLock sl (lock);
        // An explicit entry wins even when its file is empty, which turns recording off despite
        // the environment variable.
        if (const auto found = recordFiles.find (name); found != recordFiles.end())
            return found->second;
    }
    const auto folder = juce::SystemStats::getEnvironmentVariable ("LUMENHALL_VIRTUAL_RECORD_DIR", {});
    if (folder.isEmpty())
        return {};
    // For example, "Virtual Headphones 48000 Hz" records to "<folder>/Virtual Headphones 48000
    // Hz.wav".
    return juce::File (folder).getChildFile (juce::File::createLegalFileName (name) + ".wav");
}

std::shared_ptr<VirtualDeviceControl> VirtualDeviceRegistry::controlFor (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    // operator[] inserts an empty slot for a new name. After that, every call returns the same
    // pointer, and no entry is ever erased.
    auto& control = controls[name];
    if (control == nullptr)
        control = std::make_shared<VirtualDeviceControl>();
    return control;
}

const RunningVirtualDevice* VirtualDeviceRegistry::runningManualDevice (const juce::String& name, bool isInput) const
{
    // Only called by deliver and pull, which hold the lock. The pointer points into running and is
    // valid only while that lock is held; the first match wins.
    for (const auto& [device, r] : running)
        if (r.profile.manual && r.profile.isInput == isInput && r.profile.name == name)
            return &r;
    return nullptr;
}

bool VirtualDeviceRegistry::deliver (const juce::String& name, const float* left, const float* right, int numFrames)
{
    // The lock is held through the callback, so the device cannot stop meanwhile.
    const juce::ScopedLock sl (lock);
    const auto* device = runningManualDevice (name, true);
    if (device == nullptr || ! device->runInput)
        return false;
    device->runInput (left, right, numFrames);
    return true;
}

bool VirtualDeviceRegistry::pull (const juce::String& name, float* left, float* right, int numFrames)
{
    const juce::ScopedLock sl (lock);
    const auto* device = runningManualDevice (name, false);
    if (device == nullptr || ! device->runOutput)
        return false;
    device->runOutput (left, right, numFrames);
    return true;
}

void VirtualDeviceRegistry::reset()
{
    const juce::ScopedLock sl (lock);
    devices.clear();
    addBuiltInDevices();
    vanished.clear();
    defaultOutputName.clear();
    openErrors.clear();
    openDelays.clear();
    recordFiles.clear();
    // Controls stay in the map because open devices share them; only their flags go back to the
    // defaults.
    for (auto& [name, control] : controls)
    {
        control->stalled = false;
        control->pendingErrors = 0;
    }
}

void VirtualDeviceRegistry::deviceStarted (const void* device, RunningVirtualDevice r)
{
    const juce::ScopedLock sl (lock);
    // An earlier entry for the same device is dropped first, so a start without a stop still
    // leaves only one entry.
    deviceStoppedLocked (device);
    running.emplace_back (device, std::move (r));
}

void VirtualDeviceRegistry::deviceStopped (const void* device)
{
    const juce::ScopedLock sl (lock);
    deviceStoppedLocked (device);
}

void VirtualDeviceRegistry::deviceStoppedLocked (const void* device)
{
    // Erase-remove: every entry with this device goes, and an unknown device changes nothing.
    running.erase (
        std::remove_if (running.begin(), running.end(), [device] (const auto& entry) { return entry.first == device; }),
        running.end());
}
