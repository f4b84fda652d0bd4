/*
 * A simulated JUCE audio device shaped by a VirtualDeviceProfile: an input side makes a tone, a
 * left-only tone, a looping file or silence, and an output side takes the callback's sound and may
 * record it to a WAV file. Non-manual devices pace buffers on their own high-priority thread at
 * the profile's delivered rate; manual ones run only when the registry's runInput or runOutput
 * functions push or pull frames. A shared VirtualDeviceControl lets other code stall the device or
 * raise errors. open must succeed before start does anything, and close stops first, then finishes
 * the recording and drops the file source.
 */
#include "engine/VirtualAudioDevice.h"

#include "base/AudioFacts.h"
#include "base/RealtimeScheduling.h"
#include "engine/SongFiles.h"

#include <chrono>
#include <thread>

namespace
{
constexpr int defaultBufferFrames = audio::blockFrames;
// Upper bound on a requested buffer: asking for 10000 frames gives 8192.
constexpr int largestBufferFrames = 8192;
constexpr double toneHz = 440.0;
constexpr float toneLevel = 0.25f; // -12 dBFS
constexpr int bitDepth = 32;       // float samples end to end
constexpr int recordBits = 24;
// A device thread that fell this far behind (a callback that slept) starts again from now
// instead of delivering the backlog in a burst, as a sound card that lost the data would.
constexpr auto resyncAfter = std::chrono::milliseconds (200);
// How often a stalled thread looks again to see whether it may run or must exit.
constexpr int stalledPollMs = 5;
// Closing waits for a callback in progress; the developer stall simulation sleeps in one.
constexpr int stopTimeoutMs = 15000;
} // namespace

VirtualAudioDevice::VirtualAudioDevice (const VirtualDeviceProfile& profile, std::shared_ptr<VirtualDeviceControl> c)
    : AudioIODevice (profile.name, "Virtual")
    , Thread ("Virtual device")
    , description (profile)
    , control (std::move (c))
{
}

VirtualAudioDevice::~VirtualAudioDevice()
{
    // Stops the thread and finishes any recording before the members it uses are destroyed.
    close();
}

juce::StringArray VirtualAudioDevice::channelNames (bool inputSide) const
{
    // A device has channels on one side only; the other side reports none.
    if (description.isInput != inputSide)
        return {};
    if (description.channels == 1)
        return { "Mono" };
    return { "Left", "Right" };
}

juce::StringArray VirtualAudioDevice::getOutputChannelNames()
{
    return channelNames (false);
}

juce::StringArray VirtualAudioDevice::getInputChannelNames()
{
    return channelNames (true);
}

juce::Array<double> VirtualAudioDevice::getAvailableSampleRates()
{
    return { description.reportedRate };
}

juce::Array<int> VirtualAudioDevice::getAvailableBufferSizes()
{
    return { 256, 441, 480, 512, 1024, 2048 };
}

int VirtualAudioDevice::getDefaultBufferSize()
{
    return defaultBufferFrames;
}

juce::String VirtualAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                       double, int bufferSizeSamples)
{
    // Any previous session is stopped and released first, so opening again starts from scratch.
    close();

    auto& registry = VirtualDeviceRegistry::instance();
    // The registry can slow or fail an open for this device by name.
    if (const int delayMs = registry.openDelayMs (description.name); delayMs > 0)
        juce::Thread::sleep (delayMs);

    lastError = registry.openError (description.name);
    if (lastError.isNotEmpty())
        return lastError;

    juce::BigInteger available;
    // Requested channels are masked to the profile's count: a mono device asked for channels 0 and
    // 1 keeps only channel 0.
    available.setRange (0, description.channels, true);
    activeInputs = description.isInput ? (inputChannels & available) : juce::BigInteger();
    activeOutputs = description.isInput ? juce::BigInteger() : (outputChannels & available);
    bufferSize = bufferSizeSamples > 0 ? juce::jmin (bufferSizeSamples, largestBufferFrames) : defaultBufferFrames;
    // At least two buffer channels, so pullManual can always read channel 1; for a mono device it
    // stays silent.
    buffer.setSize (juce::jmax (2, description.channels), bufferSize);
    tonePhase = 0.0;

    if (description.signal == VirtualDeviceProfile::Signal::file)
    {
        juce::AudioFormatManager formats;
        registerSongFormats (formats);
        juce::String problem;
        auto reader = openSongFile (formats, description.file, problem);
        if (reader == nullptr)
        {
            lastError = "The file " + description.file.getFullPathName() + " cannot be read: " + problem;
            return lastError;
        }
        // The source takes ownership of the reader; looping keeps a short file sounding for as
        // long as the device runs.
        fileSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        fileSource->setLooping (true);
        fileSource->prepareToPlay (bufferSize, description.reportedRate);
    }

    if (! description.isInput)
    {
        const auto file = registry.recordFileFor (description.name);
        // An empty File means no recording was asked for.
        if (file != juce::File())
        {
            // Removed first so the new recording does not follow an earlier one in the same file.
            file.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            if (stream->openedOk())
            {
                juce::WavAudioFormat wav;
                // Always two channels at the reported rate; if the writer cannot be made, the
                // stream is freed with its unique_ptr.
                recorder.reset (wav.createWriterFor (stream.get(), description.reportedRate, 2, recordBits, {}, 0));
                if (recorder != nullptr)
                    stream.release(); // the writer owns it now
            }
        }
    }

    opened = true;
    return {};
}

void VirtualAudioDevice::close()
{
    stop();
    recorder.reset(); // finishes the WAV file
    fileSource.reset();
    opened = false;
}

bool VirtualAudioDevice::isOpen()
{
    return opened;
}

void VirtualAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // Ignored when not open, when given no callback, or when already running.
    if (! opened || newCallback == nullptr || playing)
        return;

    // The client is prepared before the pointer is set, so no buffer reaches it unprepared.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
    playing = true;
    // Non-manual devices register with empty run functions; manual ones get functions that push or
    // pull frames through this device.
    RunningVirtualDevice running{ description, {}, {} };
    if (description.manual)
    {
        running.runInput = [this] (const float* left, const float* right, int n) { deliverManual (left, right, n); };
        running.runOutput = [this] (float* left, float* right, int n) { pullManual (left, right, n); };
    }
    VirtualDeviceRegistry::instance().deviceStarted (this, std::move (running));
    // Manual devices have no thread: their buffers come only from calls to the registered
    // functions.
    if (! description.manual)
        startThread (Priority::highest);
}

void VirtualAudioDevice::stop()
{
    if (! playing)
        return;

    // Unregistered first so no manual call arrives while stopping; the thread gets up to 15
    // seconds to finish a callback.
    VirtualDeviceRegistry::instance().deviceStopped (this);
    stopThread (stopTimeoutMs);
    playing = false;
    // The pointer is cleared before the client hears of the stop.
    auto* old = callback;
    callback = nullptr;
    old->audioDeviceStopped();
}

bool VirtualAudioDevice::isPlaying()
{
    return playing;
}

juce::String VirtualAudioDevice::getLastError()
{
    return lastError;
}

int VirtualAudioDevice::getCurrentBufferSizeSamples()
{
    return bufferSize;
}

double VirtualAudioDevice::getCurrentSampleRate()
{
    return description.reportedRate;
}

int VirtualAudioDevice::getCurrentBitDepth()
{
    return bitDepth;
}

juce::BigInteger VirtualAudioDevice::getActiveOutputChannels() const
{
    return activeOutputs;
}

juce::BigInteger VirtualAudioDevice::getActiveInputChannels() const
{
    return activeInputs;
}

int VirtualAudioDevice::getXRunCount() const noexcept
{
    return 0;
}

int VirtualAudioDevice::getOutputLatencyInSamples()
{
    // One buffer of latency on the device's own side, none on the other.
    return description.isInput ? 0 : bufferSize;
}

int VirtualAudioDevice::getInputLatencyInSamples()
{
    return description.isInput ? bufferSize : 0;
}

void VirtualAudioDevice::run()
{
    // Sound card drivers call back from real-time threads; so do these, when the system allows.
    const RealtimeScheduling realtime;
    using clock = std::chrono::steady_clock;
    // The pace uses deliveredRate while the reported rate is reportedRate, so the two can differ;
    // 480 frames at 48000 Hz give 10 ms.
    const auto period = std::chrono::duration_cast<clock::duration> (
        std::chrono::duration<double> (bufferSize / description.deliveredRate));
    auto next = clock::now();

    while (! threadShouldExit())
    {
        if (control->stalled)
        {
            // Resetting the grid on each poll means a device that resumes starts from now rather
            // than catching up.
            wait (stalledPollMs);
            next = clock::now();
            continue;
        }

        runBuffer (bufferSize);

        // Adding to the grid instead of to the current time keeps the callback's own run time from
        // stretching the period.
        next += period;
        const auto now = clock::now();
        // Behind by 250 ms, the grid jumps to now instead of firing 25 buffers of 10 ms at once.
        if (now - next > resyncAfter)
            next = now;
        std::this_thread::sleep_until (next);
    }
}

void VirtualAudioDevice::makeInputSound (int numFrames)
{
    // Cleared so channels not written stay silent: the right side of a left-only tone, or the
    // spare channel of a mono device.
    buffer.clear();
    switch (description.signal)
    {
        case VirtualDeviceProfile::Signal::tone:
        case VirtualDeviceProfile::Signal::leftOnlyTone:
        {
            // Phase step per frame from the reported rate: at 48000 Hz, 2π·440/48000 is about
            // 0.0576 radians.
            const double step = juce::MathConstants<double>::twoPi * toneHz / description.reportedRate;
            const int toneChannels =
                description.signal == VirtualDeviceProfile::Signal::leftOnlyTone ? 1 : description.channels;
            for (int i = 0; i < numFrames; ++i)
            {
                const auto sample = toneLevel * static_cast<float> (std::sin (tonePhase));
                for (int ch = 0; ch < toneChannels; ++ch)
                    buffer.setSample (ch, i, sample);
                // Wrapping the phase keeps it small, so precision does not fall as the device
                // runs.
                tonePhase = std::fmod (tonePhase + step, juce::MathConstants<double>::twoPi);
            }
            break;
        }
        case VirtualDeviceProfile::Signal::file:
            if (fileSource != nullptr)
                fileSource->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, numFrames));
            break;
        case VirtualDeviceProfile::Signal::silence:
            break;
    }
}

void VirtualAudioDevice::runBuffer (int numFrames)
{
    // Taking all pending errors at once reports any number of them as one error before this
    // buffer.
    if (control->pendingErrors.exchange (0) > 0)
        callback->audioDeviceError ("The virtual device reported an error.");

    const juce::AudioIODeviceCallbackContext context;
    if (description.isInput)
    {
        makeInputSound (numFrames);
        // The callback gets as many channel pointers as active inputs, always starting at buffer
        // channel 0.
        const int numInputs = activeInputs.countNumberOfSetBits();
        callback->audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(), numInputs, nullptr, 0, numFrames,
                                                    context);
    }
    else
    {
        // Cleared so a callback that writes nothing yields silence, in the recording too.
        buffer.clear();
        const int numOutputs = activeOutputs.countNumberOfSetBits();
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), numOutputs, numFrames,
                                                    context);
        if (recorder != nullptr)
            recorder->writeFromAudioSampleBuffer (buffer, 0, numFrames);
    }
}

void VirtualAudioDevice::deliverManual (const float* left, const float* right, int numFrames)
{
    // Ignored before start or after stop, and on an output device.
    if (callback == nullptr || ! description.isInput)
        return;
    for (int done = 0; done < numFrames;)
    {
        // Frames go out in pieces no larger than the buffer: 1000 frames with a 480-frame buffer
        // make 480, 480 and 40.
        const int chunk = juce::jmin (bufferSize, numFrames - done);
        buffer.clear();
        buffer.copyFrom (0, 0, left + done, chunk);
        // A mono device takes the left side only.
        if (description.channels > 1)
            buffer.copyFrom (1, 0, right + done, chunk);
        // Pending errors are reported before each piece, as in runBuffer.
        if (control->pendingErrors.exchange (0) > 0)
            callback->audioDeviceError ("The virtual device reported an error.");
        const juce::AudioIODeviceCallbackContext context;
        callback->audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(),
                                                    activeInputs.countNumberOfSetBits(), nullptr, 0, chunk, context);
        done += chunk;
    }
}

void VirtualAudioDevice::pullManual (float* left, float* right, int numFrames)
{
    // Ignored before start or after stop, and on an input device; the caller's arrays are then
    // left as they were.
    if (callback == nullptr || description.isInput)
        return;
    for (int done = 0; done < numFrames;)
    {
        const int chunk = juce::jmin (bufferSize, numFrames - done);
        // Each piece runs one output buffer, then both sides are copied into the caller's arrays
        // at the same offset.
        runBuffer (chunk);
        juce::FloatVectorOperations::copy (left + done, buffer.getReadPointer (0), chunk);
        juce::FloatVectorOperations::copy (right + done, buffer.getReadPointer (1), chunk);
        done += chunk;
    }
}
