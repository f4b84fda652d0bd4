#include "engine/Engine.h"

#include "base/BoothLog.h"
#include "base/RealtimeScheduling.h"
#include "dsp/EqCommands.h"
#include "engine/AudioBackend.h"
#include "engine/LoopingReader.h"
#include "engine/ReadAhead.h"

#include <cmath>

namespace
{
constexpr int mixerStackBytes = 1024 * 1024;
constexpr int maxFileChannels = 2;
constexpr float limiterReportBelow = 0.989f; // reductions smaller than about 0.1 dB are not reported
constexpr float largestReductionDb = 100.0f;
constexpr int diagnosticsStopMs = 3000;
constexpr int mixerStopMs = 3000;
constexpr int fileThreadStopMs = 2000;
constexpr int encoderStopAtShutdownMs = 5000;
} // namespace

//==============================================================================
/** Runs the input watchdog every second and writes a STATUS line every 10 seconds. */
class Engine::DiagThread : public juce::Thread
{
public:
    explicit DiagThread (Engine& e)
        : Thread ("Diagnostics")
        , engine (e)
    {
    }
    ~DiagThread() override { stopThread (diagnosticsStopMs); }

    void run() override
    {
        constexpr int checkEveryMs = 1000;
        constexpr int checksPerStatusLine = 10;
        int count = 0;
        while (! threadShouldExit())
        {
            wait (checkEveryMs);
            if (threadShouldExit())
                return;
            engine.checkInputs();
            if (++count % checksPerStatusLine == 0)
                logLine (engine.statusLine());
        }
    }

private:
    Engine& engine;
};

//==============================================================================
Engine::Engine()
    : Engine (Options())
{
}

Engine::Engine (const Options& opts)
    : Thread ("Mixer", mixerStackBytes)
    , startTimeMs (juce::Time::getMillisecondCounterHiRes())
    , options (opts)
    , segmentUploader (ServiceClient (opts.serviceOrigin))
    , alive (std::make_shared<Alive>())
{
    alive->engine = this;
    for (auto& status : sourceStatusText)
        status = "none";

    formats.registerBasicFormats(); // WAV, AIFF, FLAC, Ogg Vorbis and MP3 in this build
    songReadThread.startThread();
    recordingThread.startThread();
    songTransport.prepareToPlay (blockFrames, sampleRate);
    for (auto& transport : testTransports)
        transport.prepareToPlay (blockFrames, sampleRate);
    songTransport.addChangeListener (this);

    if (options.runMixer)
        startThread (Priority::highest);

    diagnostics = std::make_unique<DiagThread> (*this);
    if (options.runDiagnostics)
        diagnostics->startThread();
}

Engine::~Engine()
{
    songTransport.removeChangeListener (this);
    alive->engine = nullptr;
    diagnostics->stopThread (diagnosticsStopMs);
    stopEncoder (encoderStopAtShutdownMs); // no last segment and no stop call: the program is closing
    stopRecording();                       // finishes the file while the mixer still runs
    stopThread (mixerStopMs);
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const juce::ScopedLock sl (deviceLocks[i]);
        inputs[i].close();
    }
    monitor.close();
    songTransport.setSource (nullptr);
    songTransport.releaseResources();
    for (auto& transport : testTransports)
    {
        transport.setSource (nullptr);
        transport.releaseResources();
    }
    songReadThread.stopThread (fileThreadStopMs);
    recordingThread.stopThread (fileThreadStopMs);
}

//==============================================================================
Strip& Engine::strip (int index)
{
    return strips[static_cast<size_t> (juce::jlimit (0, numStrips - 1, index))];
}

float Engine::takeLimiterReductionDb()
{
    return limiterMaxReductionDb.exchange (0.0f);
}

void Engine::setTapStrip (int stripIndex)
{
    tapStrip = stripIndex;
}

int Engine::readTap (float* destination, int maxSamples)
{
    const auto scope = tapFifo.read (juce::jmin (maxSamples, tapFifo.getNumReady()));
    if (scope.blockSize1 > 0)
        juce::FloatVectorOperations::copy (destination, tapBuffer + scope.startIndex1, scope.blockSize1);
    if (scope.blockSize2 > 0)
        juce::FloatVectorOperations::copy (destination + scope.blockSize1, tapBuffer + scope.startIndex2,
                                           scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

juce::String Engine::applyEqCommands (const juce::String& text)
{
    return ::applyEqCommands ({ &strips[0].eq, &strips[1].eq, &strips[2].eq, &strips[3].eq }, text);
}

bool Engine::readBroadcast (float* left, float* right, int numFrames)
{
    return broadcastRing.read (left, right, numFrames);
}

void Engine::resetBroadcast()
{
    broadcastRing.reset();
}

//==============================================================================
const char* Engine::inputLabel (int inputIndex) const
{
    return inputIndex == microphone ? "MICROPHONE" : "SOUND BOARD";
}

juce::String Engine::setSource (int inputIndex, const juce::String& deviceName)
{
    if (inputIndex != microphone && inputIndex != soundBoard)
        return {};
    const auto i = static_cast<size_t> (inputIndex);

    juce::String error, report;
    {
        const juce::ScopedLock sl (deviceLocks[i]);
        inputs[i].close();
        chosenSource[i] = deviceName;
        if (deviceName.isNotEmpty())
            error = inputs[i].open (deviceName);
        report = inputs[i].describe();
    }

    {
        const juce::ScopedLock sl (statusLock);
        openedSource[i] = deviceName;
        if (deviceName.isEmpty())
            sourceStatusText[i] = "none";
        else if (error.isNotEmpty())
            sourceStatusText[i] = "FAILED: " + error;
        else
            sourceStatusText[i] = report;
    }

    const juce::String label (inputLabel (inputIndex));
    if (deviceName.isEmpty())
        logLine (label + " source: none");
    else if (error.isNotEmpty())
        logLine (label + " source FAILED: " + error);
    else
        logLine (label + " source: " + report);

    if (deviceName.isNotEmpty() && deviceName == chosenSource[1 - i])
        logLine ("NOTE: MICROPHONE and SOUND BOARD are both set to the same device, so it is mixed in twice "
                 "(about 6 dB louder).");
    return error;
}

juce::String Engine::sourceName (int inputIndex) const
{
    if (inputIndex != microphone && inputIndex != soundBoard)
        return {};
    return chosenSource[static_cast<size_t> (inputIndex)];
}

juce::String Engine::sourceStatus (int inputIndex) const
{
    if (inputIndex != microphone && inputIndex != soundBoard)
        return {};
    const juce::ScopedLock sl (statusLock);
    return sourceStatusText[static_cast<size_t> (inputIndex)];
}

juce::String Engine::setHeadphones (const juce::String& deviceName)
{
    // Once the operator picks headphones, the sound check no longer owns the output.
    outputOpenedForSoundCheck = false;
    headphoneFeedPaused = false;

    const auto error = monitor.open (deviceName);
    headphonesDevice = error.isEmpty() ? deviceName : juce::String();
    logLine ("Headphones output: " + (deviceName.isEmpty() ? juce::String ("none") : deviceName) +
             (error.isEmpty() ? juce::String() : " FAILED: " + error));
    return error;
}

void Engine::setTestInput (const juce::File& file, int inputIndex)
{
    if (inputIndex != microphone && inputIndex != soundBoard)
        return;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return;

    const auto i = static_cast<size_t> (inputIndex);
    const double fileRate = reader->sampleRate;
    // The file plays round and round, read ahead across the loop point on "SongRead".
    auto source = readAheadSource (new LoopingReader (reader.release()), songReadThread);
    testTransports[i].setSource (source.get(), 0, nullptr, fileRate, maxFileChannels);
    testSources[i] = std::move (source); // the transport no longer uses the old one
    testTransports[i].start();
    testInputOn[i] = true;
}

juce::StringArray Engine::inputDeviceNames()
{
    auto type = createDeviceType();
    type->scanForDevices();
    return type->getDeviceNames (true);
}

juce::StringArray Engine::outputDeviceNames()
{
    auto type = createDeviceType();
    type->scanForDevices();
    return type->getDeviceNames (false);
}

//==============================================================================
void Engine::run()
{
    const RealtimeScheduling realtime;
    BlockPacer pacer (options.clock != nullptr ? *options.clock : systemClock);
    pacer.start();

    while (! threadShouldExit())
    {
        processBlock();
        const auto outcome = pacer.waitForNextBlock();
        if (outcome.lateMs > 0)
        {
            ++lateBlocks;
            raiseAtomic (worstLateMs, outcome.lateMs);
        }
        if (outcome.skipped)
            ++timeSkips;
    }
}

void Engine::fillInput (int inputIndex)
{
    auto* left = channelBuffer.getWritePointer (0);
    auto* right = channelBuffer.getWritePointer (1);
    const auto i = static_cast<size_t> (inputIndex);
    if (testInputOn[i])
    {
        testTransports[i].getNextAudioBlock (juce::AudioSourceChannelInfo (&channelBuffer, 0, blockFrames));
        return;
    }

    // Never wait for a device being opened or closed: that input is silent for this block.
    const juce::ScopedTryLock tryLock (deviceLocks[i]);
    if (tryLock.isLocked())
        inputs[i].read (left, right, blockFrames);
}

void Engine::feedTap (int stripIndex, const float* left, const float* right)
{
    if (tapStrip.load() != stripIndex || tapFifo.getFreeSpace() < blockFrames)
        return;
    const auto scope = tapFifo.write (blockFrames);
    for (int k = 0; k < scope.blockSize1; ++k)
        tapBuffer[scope.startIndex1 + k] = (left[k] + right[k]) * 0.5f;
    for (int k = 0; k < scope.blockSize2; ++k)
        tapBuffer[scope.startIndex2 + k] = (left[scope.blockSize1 + k] + right[scope.blockSize1 + k]) * 0.5f;
}

void Engine::processBlock()
{
    // Mixer thread: no allocation, no waiting, no logging.
    mixBus.clear();
    listenBus.clear();
    bool someoneListens = false;

    auto* left = channelBuffer.getWritePointer (0);
    auto* right = channelBuffer.getWritePointer (1);

    for (int s = microphone; s <= songs; ++s)
    {
        auto& st = strips[static_cast<size_t> (s)];
        channelBuffer.clear();

        if (s == songs)
        {
            // Silence when nothing plays; the file is read ahead on "SongRead", never here.
            songTransport.getNextAudioBlock (juce::AudioSourceChannelInfo (&channelBuffer, 0, blockFrames));
        }
        else
        {
            fillInput (s);
            st.repairOneSided (left, right, blockFrames);
        }

        st.plugins.process (left, right);
        st.eq.process (left, right, blockFrames);

        feedTap (s, left, right);

        if (st.listen.load())
        {
            someoneListens = true;
            const float rawGain = st.gain.load(); // LISTEN hears the fader, not the ramp or mute
            listenBus.addFrom (0, 0, left, blockFrames, rawGain);
            listenBus.addFrom (1, 0, right, blockFrames, rawGain);
        }

        st.applyFader (left, right, blockFrames);
        st.meter (left, right, blockFrames);
        mixBus.addFrom (0, 0, left, blockFrames);
        mixBus.addFrom (1, 0, right, blockFrames);
    }

    auto& master = strips[toListeners];
    auto* mixLeft = mixBus.getWritePointer (0);
    auto* mixRight = mixBus.getWritePointer (1);
    master.plugins.process (mixLeft, mixRight);
    master.eq.process (mixLeft, mixRight, blockFrames);
    feedTap (toListeners, mixLeft, mixRight);
    master.applyFader (mixLeft, mixRight, blockFrames);

    const float smallestGain = limiter.process (mixLeft, mixRight, blockFrames);
    if (smallestGain < limiterReportBelow)
    {
        const float reductionDb = smallestGain <= 0.0f
                                      ? largestReductionDb
                                      : -juce::jmax (20.0f * std::log10 (smallestGain), -largestReductionDb);
        raiseAtomic (limiterMaxReductionDb, reductionDb);
    }
    master.meter (mixLeft, mixRight, blockFrames);

    captureSoundCheck (mixLeft, mixRight, smallestGain < limiterReportBelow);

    if (live.load())
        broadcastRing.write (mixLeft, mixRight, blockFrames); // a full ring drops the block

    recordBlock (mixLeft, mixRight);

    if (soundCheckState.load() == soundCheckPlaying)
        playSoundCheckBlock();
    else if (! headphoneFeedPaused.load())
    {
        if (someoneListens)
            monitor.push (listenBus.getReadPointer (0), listenBus.getReadPointer (1), blockFrames);
        else
            monitor.push (mixLeft, mixRight, blockFrames);
    }

    ++blocks;
}

//==============================================================================
namespace
{
/** The values one STATUS line measures from, kept for the whole process. */
struct StatusMarks
{
    bool any = false;
    juce::int64 blocks = 0;
    double timeMs = 0.0;
    juce::int64 framesReceived[Engine::numInputs] = {};
};
StatusMarks statusMarks;
// The diagnostics thread and a test driver's timer may both ask for a line; each sees the
// interval since the other's call, but they never touch the marks at the same moment.
juce::CriticalSection statusMarksLock;

std::atomic<juce::uint32> lastRestartMs[Engine::numInputs] = {};

juce::String levelText (float db)
{
    constexpr float silentAtOrBelowDb = -99.0f;
    return db <= silentAtOrBelowDb ? juce::String ("silent") : juce::String (db, 1);
}
} // namespace

juce::String Engine::statusLine()
{
    const juce::ScopedLock sl (statusMarksLock);
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double fromMs = statusMarks.any ? statusMarks.timeMs : startTimeMs;
    const double seconds = juce::jmax (0.001, (now - fromMs) / 1000.0);

    const auto blocksNow = blocks.load();
    // Another engine of the process may have set the mark; never print a negative rate.
    const auto blocksBefore = statusMarks.any && statusMarks.blocks <= blocksNow ? statusMarks.blocks : 0;

    juce::String line;
    line << "STATUS mixer " << juce::String (static_cast<double> (blocksNow - blocksBefore) / seconds, 1)
         << " blocks/s (want 100), late>20ms " << lateBlocks.exchange (0) << ", worst late " << worstLateMs.exchange (0)
         << " ms, time skips " << timeSkips.load();

    static const char* const inputLabels[] = { "MIC", "BOARD" };
    for (int i = 0; i < numInputs; ++i)
    {
        auto& in = inputs[static_cast<size_t> (i)];
        if (! in.active.load())
            continue;
        const auto frames = in.framesReceived.load();
        if (frames < statusMarks.framesReceived[i])
            statusMarks.framesReceived[i] = 0; // reopened since the last line
        line << " | " << inputLabels[i] << " in "
             << juce::roundToInt (static_cast<double> (frames - statusMarks.framesReceived[i]) / seconds)
             << "/s, rate used " << juce::roundToInt (in.rateUsedForStatus.load());
        if (in.rateCorrected.load())
            line << " (CORRECTED: device rate was wrong)";
        line << ", dropouts " << in.dropouts.load() << ", catch-ups " << in.catchUps.load() << ", overflows "
             << in.overflows.load() << ", longest gap " << in.longestGapMs.exchange (0) << " ms, device glitches "
             << in.deviceGlitches.load();
        if (const int errors = in.deviceErrors.load(); errors != 0)
            line << ", device errors " << errors;
        statusMarks.framesReceived[i] = frames;
    }

    static const char* const stripLabels[] = { "MIC", "BOARD", "SONGS", "OUT" };
    for (int s = 0; s < numStrips; ++s)
    {
        auto& st = strips[static_cast<size_t> (s)];
        line << " | " << stripLabels[s] << " peak " << levelText (st.peakDb10s.load()) << " avg "
             << levelText (st.averageDb10s.load()) << " dBFS";
        if (const int clipped = st.clippedBlocks10s.load(); clipped != 0)
            line << " CLIPPED " << clipped << " blocks";
        if (const auto late = st.plugins.lateBlocks.exchange (0); late != 0)
            line << " plugin-late " << (int) late;
    }

    if (monitor.active.load())
        line << " | PHONES dropouts " << monitor.dropouts.load() << ", catch-ups " << monitor.catchUps.load()
             << ", overflows " << monitor.overflows.load();

    if (live.load())
    {
        line << " | LIVE sent " << segmentUploader.sent() << " pieces, " << segmentUploader.secondsBehind()
             << " s behind";
        if (const auto problem = segmentUploader.problem(); problem.isNotEmpty())
            line << ", problem: " << problem;
    }

    statusMarks.any = true;
    statusMarks.blocks = blocksNow;
    statusMarks.timeMs = now;
    return line;
}

void Engine::checkInputs()
{
    checkInputs (juce::Time::getMillisecondCounter());
}

void Engine::checkInputs (juce::uint32 nowMs)
{
    constexpr int silentLimitMs = 3000;
    constexpr int restartAtMostEveryMs = 10000;

    for (int i = 0; i < numInputs; ++i)
    {
        auto& in = inputs[static_cast<size_t> (i)];
        if (! in.active.load())
            continue;

        const int silentMs = static_cast<int> (nowMs - in.lastCallbackMs.load());
        const auto lastRestart = lastRestartMs[i].load();
        if (silentMs <= silentLimitMs ||
            (lastRestart != 0 && static_cast<int> (nowMs - lastRestart) <= restartAtMostEveryMs))
            continue;

        lastRestartMs[i] = nowMs == 0 ? 1 : nowMs; // 0 means "never"
        juce::String name;
        {
            const juce::ScopedLock sl (statusLock);
            name = openedSource[static_cast<size_t> (i)];
        }
        if (name.isEmpty())
            continue;

        logLine (juce::String (inputLabel (i)) + " device " + name + " stopped sending sound for " +
                 juce::String (silentMs / 1000.0, 1) + " s. Restarting it.");

        // The engine may be gone by the time the message thread gets to this.
        juce::MessageManager::callAsync (
            [token = alive, i, name]
            {
                if (auto* engine = token->engine)
                    if (engine->chosenSource[static_cast<size_t> (i)] == name)
                        engine->setSource (i, name);
            });
    }
}
