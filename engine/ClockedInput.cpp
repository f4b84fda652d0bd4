/*
 * Captures one input device on its own clock. The device callback writes stereo frames into a
 * DriftFifo, and the mixer's read pulls them back resampled by rateUsed / audio::sampleRate.
 * checkRate, called from read once the FIFO is past priming, measures how many frames the device
 * actually delivers over windows of about 8 s. It replaces the claimed rate when the two differ by
 * more than 0.5 %. open resets every counter before starting the device, and a process-wide stall
 * simulation lets the callback sleep to mimic a device that stops delivering.
 */
#include "engine/ClockedInput.h"

#include "base/AudioFacts.h"
#include "engine/AudioBackend.h"

#include <cmath>

namespace
{
constexpr double rateCheckWindowMs = 8000.0;
constexpr double wrongRateTolerance = 0.005; // a device more than 0.5 % off its claim is measured
constexpr double stalledWindowMs = 1000.0;   // a measurement window that overran by this is no measurement

std::atomic<int> stallEveryMs{ 0 };
std::atomic<int> stallForMs{ 0 };
} // namespace

ClockedInput::ClockedInput() = default;

ClockedInput::~ClockedInput()
{
    close();
}

void ClockedInput::setStallSimulation (int everyMs, int forMs)
{
    // stallForMs is stored before stallEveryMs, so a callback that sees the new period also sees
    // the new stall length.
    stallForMs = forMs;
    stallEveryMs = everyMs;
}

juce::String ClockedInput::open (const juce::String& deviceName)
{
    // Reopening first stops and deletes any open device, so one ClockedInput drives one device at
    // a time.
    close();

    auto type = createDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> created (type->createDevice ({}, deviceName));
    if (created == nullptr)
        return "Could not find " + deviceName + ".";

    juce::BigInteger inputs;
    // Bits 0 and 1 ask for the first two input channels; no outputs are opened.
    inputs.setRange (0, 2, true);
    const auto error = created->open (inputs, {}, chooseSampleRate (*created), audio::blockFrames);
    if (error.isNotEmpty())
        return "Could not open " + deviceName + ". " + error;

    device = std::move (created);
    // State is reset before start so the first callback counts from zero and measures its gap from
    // now rather than from counter zero.
    resetState (device->getCurrentSampleRate());
    name = deviceName;
    device->start (this);
    active = true;
    return {};
}

void ClockedInput::resetState (double rate)
{
    fifo.reset();
    errorFlag = false;
    framesReceived = 0;
    callbacks = 0;
    dropouts = 0;
    catchUps = 0;
    overflows = 0;
    longestGapMs = 0;
    deviceErrors = 0;
    deviceGlitches = 0;
    rateCheckStartMs = 0.0;
    rateCheckStartFrames = 0;
    // A device reporting no rate is taken to run at the mixer's rate until the measurement says
    // otherwise.
    if (rate <= 0.0)
        rate = audio::sampleRate;
    deviceRate = rate;
    rateUsed = rate;
    rateUsedForStatus = rate;
    rateCorrected = false;
    lastCallbackMs = juce::Time::getMillisecondCounter();
}

void ClockedInput::close()
{
    active = false;
    if (device != nullptr)
    {
        device->stop();
        device->close();
        device.reset();
    }
    name.clear();
}

juce::String ClockedInput::describe() const
{
    if (device == nullptr)
        return "not open";

    auto& d = *device;
    return "\"" + d.getName() + "\" opened at " + juce::String (juce::roundToInt (d.getCurrentSampleRate())) +
           " Hz, buffer " + juce::String (d.getCurrentBufferSizeSamples()) + " samples, " +
           juce::String (d.getCurrentBitDepth()) + "-bit, using " +
           juce::String (d.getActiveInputChannels().countNumberOfSetBits()) + " of " +
           juce::String (d.getInputChannelNames().size()) + " input channels (" +
           d.getInputChannelNames().joinIntoString (", ") + "), input latency " +
           juce::String (d.getInputLatencyInSamples()) + " samples";
}

void ClockedInput::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice) noexcept
{
    runningDevice = startingDevice;
    // A zero rate reported here leaves the previous claim in place.
    if (startingDevice != nullptr && startingDevice->getCurrentSampleRate() > 0.0)
        deviceRate = startingDevice->getCurrentSampleRate();
}

void ClockedInput::audioDeviceStopped() noexcept
{
    runningDevice = nullptr;
}

void ClockedInput::audioDeviceError (const juce::String&) noexcept
{
    errorFlag = true;
    ++deviceErrors;
}

void ClockedInput::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                     float* const* outputChannelData, int numOutputChannels,
                                                     int numSamples, const juce::AudioIODeviceCallbackContext&) noexcept
{
    // Device thread: no allocation, no lock, no logging.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    const auto now = juce::Time::getMillisecondCounter();
    const auto previous = lastCallbackMs.exchange (now);
    // Unsigned subtraction keeps the gap right across the millisecond counter's wraparound.
    const int gap = static_cast<int> (now - previous);
    if (gap > longestGapMs.load())
        longestGapMs = gap;
    ++callbacks;
    if (auto* d = runningDevice.load())
        deviceGlitches = juce::jmax (0, d->getXRunCount()); // -1: the back end does not count them

    // The simulated stall sleeps on the device thread itself, so no frames reach the FIFO
    // meanwhile.
    if (const int every = stallEveryMs.load(); every > 0 && static_cast<int> (now - lastStallMs) > every)
    {
        lastStallMs = now;
        juce::Thread::sleep (stallForMs.load());
    }

    if (numInputChannels < 1 || inputChannelData == nullptr || inputChannelData[0] == nullptr)
        return;
    const float* left = inputChannelData[0];
    // A mono device feeds its one channel to both sides.
    const float* right = (numInputChannels >= 2 && inputChannelData[1] != nullptr) ? inputChannelData[1] : left;

    framesReceived += numSamples;
    // overflows counts blocks that did not fit entirely, not lost frames.
    if (fifo.freeSpace() < numSamples)
        ++overflows;
    fifo.write (left, right, numSamples); // what does not fit is lost
}

void ClockedInput::checkRate() noexcept
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const auto frames = framesReceived.load();
    // The first window opens only once frames have arrived, so a device slow to start is not
    // measured as slow.
    if (rateCheckStartMs == 0.0)
    {
        if (frames > 0)
        {
            rateCheckStartMs = now;
            rateCheckStartFrames = frames;
        }
        return;
    }
    if (now - rateCheckStartMs <= rateCheckWindowMs)
        return;
    // The mixer looks every 10 ms, so a window far past its length means the whole program was
    // stopped (a computer that slept): the device delivered nothing meanwhile, and judging its
    // clock by that would play its sound many times too slowly. Such a window starts again.
    if (now - rateCheckStartMs > rateCheckWindowMs + stalledWindowMs)
    {
        rateCheckStartMs = now;
        rateCheckStartFrames = frames;
        return;
    }

    // Worked case: the device claims 48000 Hz, but 353241 frames arrive in 8010 ms, giving 44100
    // Hz. Since 44100 / 48000 - 1 is -0.081, beyond 0.005, 44100 is used. A reading of 48040 Hz
    // stays within tolerance and keeps the claimed rate.
    const double measured = static_cast<double> (frames - rateCheckStartFrames) * 1000.0 / (now - rateCheckStartMs);
    const double reported = deviceRate.load();
    if (std::abs (measured / reported - 1.0) > wrongRateTolerance)
    {
        rateUsed = measured;
        rateCorrected = true;
    }
    else
    {
        rateUsed = reported;
        rateCorrected = false;
    }
    rateUsedForStatus = rateUsed;
    // Each measured window starts the next, so rateUsed follows drift roughly every 8 s.
    rateCheckStartMs = now;
    rateCheckStartFrames = frames;
}

bool ClockedInput::read (float* left, float* right, int numFrames) noexcept
{
    // Mixer thread: no allocation, no lock, no logging.
    if (device == nullptr)
        return false;

    // The rate is measured while the mixer takes sound (not while the FIFO primes); the ratio of
    // this very pull uses the latest measurement.
    if (fifo.pastPriming())
        checkRate();

    // At a rateUsed of 44100, each mixer frame takes 0.91875 device frames, so a 480-frame pull
    // consumes about 441 device frames.
    const auto pulled = fifo.pull (left, right, numFrames, rateUsed / audio::sampleRate);
    if (pulled.cutBack)
        ++catchUps;
    if (pulled.outcome == DriftFifo::Outcome::dropout)
        ++dropouts;
    return pulled.outcome == DriftFifo::Outcome::sound;
}
