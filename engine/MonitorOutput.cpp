/*
 * Opens a named output device and feeds it from a DriftFifo. push writes whole mixer blocks on the
 * mixer thread, and the device callback pulls them with a ratio of 48000 to the device rate. The
 * active flag keeps the two threads apart: open resets the FIFO and counters before the device
 * starts and sets active last, while close clears active first.
 */
#include "engine/MonitorOutput.h"

#include "base/AudioFacts.h"
#include "engine/AudioBackend.h"

#include <cmath>

namespace
{
constexpr double lowestDeviceRate = 8000.0; // guards the ratio against a device reporting nonsense
} // namespace

MonitorOutput::MonitorOutput() = default;

MonitorOutput::~MonitorOutput()
{
    close();
}

juce::String MonitorOutput::open (const juce::String& deviceName)
{
    // Closing first means that a failed open also leaves no device open.
    close();
    if (deviceName.isEmpty())
        return {};

    auto type = createDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> created (type->createDevice (deviceName, {}));
    if (created == nullptr)
        return "Could not find " + deviceName + ".";

    juce::BigInteger outputs;
    // Bits 0 and 1 ask for two output channels. No inputs are opened.
    outputs.setRange (0, 2, true);
    const auto error = created->open ({}, outputs, chooseSampleRate (*created), audio::blockFrames);
    if (error.isNotEmpty())
        return "Could not open " + deviceName + ". " + error;

    device = std::move (created);
    // The FIFO and counters are reset while active is still false, so push is not writing into
    // them.
    fifo.reset();
    dropouts = 0;
    catchUps = 0;
    overflows = 0;
    deviceRate = device->getCurrentSampleRate();
    name = deviceName;
    device->start (this);
    active = true;
    return {};
}

void MonitorOutput::close()
{
    // Clearing active before the device stops makes push ignore blocks from this point on.
    active = false;
    if (device != nullptr)
    {
        device->stop();
        device->close();
        device.reset();
    }
    name.clear();
}

void MonitorOutput::push (const float* left, const float* right, int numFrames) noexcept
{
    // Mixer thread: no allocation, no lock, no logging.
    if (! active)
        return;
    // A block that does not fit is dropped whole and counted, never written in part.
    if (fifo.freeSpace() < numFrames)
    {
        ++overflows;
        return;
    }
    fifo.write (left, right, numFrames);
}

void MonitorOutput::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice) noexcept
{
    if (startingDevice != nullptr)
        deviceRate = startingDevice->getCurrentSampleRate();
}

void MonitorOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&) noexcept
{
    // Device thread: no allocation, no lock, no logging.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    if (numOutputChannels < 1 || outputChannelData == nullptr || outputChannelData[0] == nullptr)
        return;

    // At 44100 Hz the ratio is 48000 / 44100, about 1.088 mixer frames per device frame. A rate
    // reported as 0 is raised to 8000, which gives a ratio of 6.
    const double ratio = audio::sampleRate / juce::jmax (deviceRate.load(), lowestDeviceRate);
    // A mono device gets a null right channel and hears only the left.
    float* right = (numOutputChannels > 1 && outputChannelData[1] != nullptr) ? outputChannelData[1] : nullptr;
    const auto pulled = fifo.pull (outputChannelData[0], right, numSamples, ratio);
    if (pulled.cutBack)
        ++catchUps;
    if (pulled.outcome == DriftFifo::Outcome::dropout)
        ++dropouts;
}
