/*
 * Owns the two clocked inputs and the headphones output, and hands their audio to and from the
 * mixer. The message thread opens and closes devices through setSource, setHeadphones,
 * setTestInput and the sound-check borrow. The mixer thread pulls each input through fillInput,
 * which only tries that input's device lock, or plays a looping test file when one is set. The
 * diagnostics thread runs checkInputs, which decides under statusLock whether an input has stalled
 * or its vanished device is back. It then posts the reopen to the message thread behind a shared
 * token that the destructor clears.
 */
#include "engine/Devices.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/AudioBackend.h"
#include "engine/LoopingReader.h"
#include "engine/ReadAhead.h"
#include "engine/SongFiles.h"

namespace
{
constexpr int maxFileChannels = 2;
constexpr int silentLimitMs = 3000;           // an open input this long without a callback has stalled
constexpr int restartAtMostEveryMs = 10000;   // per input
constexpr int lookAgainAtMostEveryMs = 10000; // for a device that vanished

bool isInput (int inputIndex)
{
    // Only 0 and 1 name an input; the public methods that take an index return early for anything
    // else.
    return inputIndex == 0 || inputIndex == 1;
}

int elapsedMs (juce::uint32 nowMs, juce::uint32 thenMs)
{
    // Unsigned subtraction wraps, so the gap stays right across the 32-bit counter's rollover: now
    // 5 and then 0xFFFFFFFB give 10.
    return static_cast<int> (nowMs - thenMs);
}
} // namespace

Devices::Devices (juce::TimeSliceThread& readAheadThread)
    : readAhead (readAheadThread)
    , alive (std::make_shared<Alive>())
{
    // Posted lambdas reach this object only through this pointer; the destructor nulls it first,
    // so a lambda that runs afterwards finds null and does nothing.
    alive->devices = this;
    for (auto& status : sourceStatusText)
        status = "none";
    registerSongFormats (formats); // test inputs are read as songs are, FFmpeg's formats too
    for (auto& transport : testTransports)
        transport.prepareToPlay (audio::blockFrames, audio::sampleRate);
}

Devices::~Devices()
{
    alive->devices = nullptr;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Taking each lock makes close wait for a mixer read already in progress; the mixer only
        // tries the lock and never blocks here.
        const juce::ScopedLock sl (deviceLocks[i]);
        inputs[i].close();
    }
    monitor.close();
    for (auto& transport : testTransports)
    {
        // Detaching first leaves no transport pointing into testSources, which, as a later member,
        // is destroyed before the transports.
        transport.setSource (nullptr);
        transport.releaseResources();
    }
}

const char* Devices::label (int inputIndex) noexcept
{
    return inputIndex == 0 ? "MICROPHONE" : "SOUND BOARD";
}

const ClockedInput& Devices::input (int inputIndex) const noexcept
{
    // jlimit clamps a bad index to the nearest input: 5 reads input 1, -1 reads input 0.
    return inputs[static_cast<size_t> (juce::jlimit (0, numInputs - 1, inputIndex))];
}

int Devices::takeLongestGapMs (int inputIndex) noexcept
{
    // exchange reads and resets in one step, so a gap recorded between a separate read and reset
    // cannot be lost.
    return inputs[static_cast<size_t> (juce::jlimit (0, numInputs - 1, inputIndex))].longestGapMs.exchange (0);
}

juce::String Devices::setSource (int inputIndex, const juce::String& deviceName)
{
    if (! isInput (inputIndex))
        return {};
    const auto i = static_cast<size_t> (inputIndex);

    juce::String error, report;
    {
        // Held across close and open, so the mixer's try fails and it leaves that block silent
        // instead of reading a half-opened device.
        const juce::ScopedLock sl (deviceLocks[i]);
        inputs[i].close();
        chosenSource[i] = deviceName;
        if (deviceName.isNotEmpty())
            error = inputs[i].open (deviceName);
        report = inputs[i].describe();
    }

    {
        const juce::ScopedLock sl (statusLock);
        // openedSource is what the watchdog watches; clearing sourceMissing ends any search left
        // over from an earlier choice.
        openedSource[i] = deviceName;
        sourceMissing[i] = false;
        if (deviceName.isEmpty())
            sourceStatusText[i] = "none";
        else if (error.isNotEmpty())
            sourceStatusText[i] = "FAILED: " + error;
        else
            sourceStatusText[i] = report;
    }

    const juce::String name (label (inputIndex));
    if (deviceName.isEmpty())
        logLine (name + " source: none");
    else if (error.isNotEmpty())
        logLine (name + " source FAILED: " + error);
    else
        logLine (name + " source: " + report);

    // A failed open whose device is also absent from a fresh scan is treated as unplugged;
    // lastLookMs 0 makes the next checkInputs stamp its first look and wait a full interval before
    // scanning.
    if (error.isNotEmpty() && ! deviceIsPresent (deviceName))
    {
        // Unplugged, most likely: the watchdog looks for it again and opens it when it is back.
        {
            const juce::ScopedLock sl (statusLock);
            sourceMissing[i] = true;
            lastLookMs[i] = 0;
        }
        logLine (name + " device " + deviceName +
                 " is not connected. The booth looks for it every 10 seconds and opens it when it is back.");
    }

    // 1 - i is the other input: 0 pairs with 1 and 1 with 0.
    if (deviceName.isNotEmpty() && deviceName == chosenSource[1 - i])
        logLine ("NOTE: MICROPHONE and SOUND BOARD are both set to the same device, so it is mixed in twice "
                 "(about 6 dB louder).");
    return error;
}

juce::String Devices::sourceName (int inputIndex) const
{
    if (! isInput (inputIndex))
        return {};
    return chosenSource[static_cast<size_t> (inputIndex)];
}

juce::String Devices::sourceStatus (int inputIndex) const
{
    if (! isInput (inputIndex))
        return {};
    const juce::ScopedLock sl (statusLock);
    return sourceStatusText[static_cast<size_t> (inputIndex)];
}

juce::String Devices::setHeadphones (const juce::String& deviceName)
{
    // Once the operator picks headphones, the sound check no longer owns the output.
    outputOpenedForSoundCheck = false;
    feedPaused = false;

    const auto error = monitor.open (deviceName);
    // On failure the name is cleared, so headphonesName reports none rather than a device that did
    // not open.
    headphonesDevice = error.isEmpty() ? deviceName : juce::String();
    logLine ("Headphones output: " + (deviceName.isEmpty() ? juce::String ("none") : deviceName) +
             (error.isEmpty() ? juce::String() : " FAILED: " + error));
    return error;
}

juce::String Devices::setTestInput (const juce::File& file, int inputIndex)
{
    if (! isInput (inputIndex))
        return "There is no input " + juce::String (inputIndex) + ".";
    juce::String problem;
    auto reader = openSongFile (formats, file, problem);
    // Nothing has changed yet, so a file that will not open leaves the previous test source
    // playing.
    if (reader == nullptr)
        return problem;

    const auto i = static_cast<size_t> (inputIndex);
    // Read before release hands the reader over to LoopingReader.
    const double fileRate = reader->sampleRate;
    // The file plays round and round, read ahead across the loop point.
    auto source = readAheadSource (new LoopingReader (reader.release()), readAhead);
    // Passing the file's rate makes the transport resample to the rate given in prepareToPlay.
    testTransports[i].setSource (source.get(), 0, nullptr, fileRate, maxFileChannels);
    testSources[i] = std::move (source); // the transport no longer uses the old one
    testTransports[i].start();
    // Set last, so the mixer switches to the test file only once its transport has started.
    testInputOn[i] = true;
    return {};
}

juce::String Devices::borrowOutputForSoundCheck (juce::String& deviceName)
{
    // When the headphones are already open they are reused and outputOpenedForSoundCheck stays
    // false, so returning the output will not close them.
    if (! monitor.active.load())
    {
        const auto output = defaultOutputDeviceName();
        if (output.isEmpty())
            return "This computer has no sound output to play it on.";
        // Paused before the open, so the mix is never pushed to the new output even for one block.
        feedPaused = true; // this output plays the sound check only
        if (auto error = monitor.open (output); error.isNotEmpty())
        {
            feedPaused = false;
            return error;
        }
        outputOpenedForSoundCheck = true;
    }
    deviceName = monitor.deviceName();
    return {};
}

void Devices::returnOutputFromSoundCheck()
{
    // Closes only an output this class opened for the sound check, never the operator's
    // headphones.
    if (! outputOpenedForSoundCheck)
        return;
    monitor.close();
    outputOpenedForSoundCheck = false;
    feedPaused = false;
}

void Devices::fillInput (int inputIndex, juce::AudioBuffer<float>& block, int numFrames) noexcept
{
    // Mixer thread: no allocation, no waiting, no logging.
    const auto i = static_cast<size_t> (inputIndex);
    // A test input never touches the device lock, so reopening its device cannot silence it.
    if (testInputOn[i])
    {
        testTransports[i].getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, numFrames));
        return;
    }

    // Never wait for a device being opened or closed: that input is silent for this block.
    const juce::ScopedTryLock tryLock (deviceLocks[i]);
    if (tryLock.isLocked())
        inputs[i].read (block.getWritePointer (0), block.getWritePointer (1), numFrames);
}

void Devices::pushHeadphones (const float* left, const float* right, int numFrames) noexcept
{
    monitor.push (left, right, numFrames);
}

bool Devices::deviceIsPresent (const juce::String& deviceName)
{
    // A new device type and scan on each call; it allocates, which is why the watchdog calls it
    // outside statusLock.
    auto type = createDeviceType();
    type->scanForDevices();
    return type->getDeviceNames (true).contains (deviceName);
}

void Devices::checkInputs()
{
    checkInputs (juce::Time::getMillisecondCounter());
}

void Devices::checkInputs (juce::uint32 nowMs)
{
    // 0 is reserved for "never", so a counter reading of exactly 0 is stored as 1.
    const auto stamp = nowMs == 0 ? 1u : nowMs; // 0 means "never"

    for (int i = 0; i < numInputs; ++i)
    {
        const auto index = static_cast<size_t> (i);
        juce::String name;
        bool lookNow = false, missing = false;
        {
            const juce::ScopedLock sl (statusLock);
            name = openedSource[index];
            missing = sourceMissing[index];
            if (missing)
            {
                // The attempt that found it missing counts as the first look.
                if (lastLookMs[index] == 0)
                    lastLookMs[index] = stamp;
                else if (elapsedMs (nowMs, lastLookMs[index]) >= lookAgainAtMostEveryMs)
                {
                    // At most one scan per lookAgainAtMostEveryMs: first stamped at 2000 ms, the
                    // next look comes at 12000 ms or later.
                    lastLookMs[index] = stamp;
                    lookNow = true;
                }
            }
        }
        // No device chosen for this input, so there is nothing to watch.
        if (name.isEmpty())
            continue;

        if (missing)
        {
            // The scan runs only when a look is due and only after statusLock is released.
            if (! lookNow || ! deviceIsPresent (name))
                continue;
            logLine (juce::String (label (i)) + " device " + name + " is back. Opening it again.");
        }
        else
        {
            const auto& in = inputs[index];
            // An input that failed to open or was closed has no callbacks to wait for.
            if (! in.active.load())
                continue;
            const int silentMs = elapsedMs (nowMs, in.lastCallbackMs.load());
            // Last callback 4000 ms ago exceeds 3000, so it restarts unless a restart came within
            // 10 s; lastRestartMs 0 lets the first stall restart at once.
            if (silentMs <= silentLimitMs ||
                (lastRestartMs[index] != 0 && elapsedMs (nowMs, lastRestartMs[index]) <= restartAtMostEveryMs))
                continue;
            lastRestartMs[index] = stamp;
            logLine (juce::String (label (i)) + " device " + name + " stopped sending sound for " +
                     juce::String (silentMs / 1000.0, 1) + " s. Restarting it.");
        }

        // These devices may be gone by the time the message thread gets to this, and the
        // operator may have chosen another device meanwhile.
        juce::MessageManager::callAsync (
            [token = alive, i, name]
            {
                // The copied shared_ptr keeps Alive valid; the name check drops the reopen if the
                // operator chose another device meanwhile, and setSource re-marks the device
                // missing if it is still absent.
                if (auto* devices = token->devices)
                    if (devices->chosenSource[static_cast<size_t> (i)] == name)
                        devices->setSource (i, name);
            });
    }
}
