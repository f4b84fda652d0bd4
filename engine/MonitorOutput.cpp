#include "engine/MonitorOutput.h"

#include "base/AudioFacts.h"
#include "engine/AudioBackend.h"

#include <cmath>

namespace
{
constexpr double lowestDeviceRate = 8000.0; // guards the ratio against a device reporting nonsense
constexpr double fillSmoothing = 0.002;
constexpr double maxCorrection = 0.002;
constexpr int resamplerMargin = 8;
} // namespace

MonitorOutput::MonitorOutput() = default;

MonitorOutput::~MonitorOutput()
{
    close();
}

juce::String MonitorOutput::open (const juce::String& deviceName)
{
    close();
    if (deviceName.isEmpty())
        return {};

    auto type = createDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> created (type->createDevice (deviceName, {}));
    if (created == nullptr)
        return "Could not find " + deviceName + ".";

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = created->open ({}, outputs, chooseSampleRate (*created), audio::blockFrames);
    if (error.isNotEmpty())
        return "Could not open " + deviceName + ". " + error;

    device = std::move (created);
    fifo.reset();
    resamplerLeft.reset();
    resamplerRight.reset();
    primed = false;
    averageFill = 0.0;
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
    active = false;
    if (device != nullptr)
    {
        device->stop();
        device->close();
        device.reset();
    }
    name.clear();
}

void MonitorOutput::push (const float* left, const float* right, int numFrames)
{
    // Mixer thread: no allocation, no lock, no logging.
    if (! active)
        return;
    if (fifo.freeSpace() < numFrames)
    {
        ++overflows;
        return;
    }
    fifo.write (left, right, numFrames);
}

void MonitorOutput::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice)
{
    if (startingDevice != nullptr)
        deviceRate = startingDevice->getCurrentSampleRate();
}

void MonitorOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    // Device thread: no allocation, no lock, no logging.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    if (numOutputChannels < 1 || outputChannelData == nullptr || outputChannelData[0] == nullptr)
        return;

    int fill = fifo.numReady();
    if (! primed)
    {
        if (fill < targetFillFrames)
            return;
        primed = true;
        averageFill = fill;
    }

    if (fill > cutBackAboveFrames)
    {
        fifo.discard (fill - targetFillFrames);
        averageFill = targetFillFrames;
        fill = targetFillFrames;
        ++catchUps;
    }

    averageFill += (fill - averageFill) * fillSmoothing;
    const double correction = juce::jlimit (-maxCorrection, maxCorrection,
                                            (averageFill - targetFillFrames) / targetFillFrames * maxCorrection);
    const double ratio = audio::sampleRate / juce::jmax (deviceRate.load(), lowestDeviceRate) * (1.0 + correction);

    const int need = static_cast<int> (std::ceil (numSamples * ratio)) + resamplerMargin;
    if (need > scratchFrames)
        return;
    if (fill < need)
    {
        primed = false;
        ++dropouts;
        return;
    }

    fifo.peek (scratchLeft.data(), scratchRight.data(), need);
    const int used = resamplerLeft.process (ratio, scratchLeft.data(), outputChannelData[0], numSamples, need, 0);
    if (numOutputChannels > 1 && outputChannelData[1] != nullptr)
        resamplerRight.process (ratio, scratchRight.data(), outputChannelData[1], numSamples, need, 0);
    fifo.discard (used);
}
