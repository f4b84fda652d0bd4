/*
 * Forwards each engine operation to the part that owns it, so most methods are one-line
 * delegations. The constructor builds the parts in dependency order: the read-ahead thread before
 * the devices and player that use it, the broadcast before the loudness meter, and all of them
 * before the mixer and diagnostics, which take references to them. It then connects the strips and
 * starts only the threads the options ask for. The destructor first stops the work that runs and
 * only then destroys the parts. goLive and endBroadcast add logging and loudness reporting around
 * the broadcast session.
 */
#include "engine/Engine.h"

#include "base/BoothLog.h"
#include "base/RealtimeScheduling.h"
#include "dsp/EqCommands.h"
#include "engine/AudioBackend.h"
#include "engine/BroadcastSession.h"
#include "engine/Devices.h"
#include "engine/Diagnostics.h"
#include "engine/LoudnessMeter.h"
#include "engine/Mixer.h"
#include "engine/ServiceRecording.h"
#include "engine/SongPlayer.h"

namespace
{
// How long the destructor lets the read-ahead thread take to stop.
constexpr int readAheadStopMs = 2000;
// Indexed by strip index, in the order of StripIndex, for the log lines of goLive; it has one
// entry per strip.
const char* const stripNames[] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };
} // namespace

Engine::Engine()
    : Engine (Options())
{
}

Engine::Engine (const Options& opts)
    : options (opts)
    , startTimeMs (juce::Time::getMillisecondCounterHiRes())
{
    // Started before the devices and the player are made, because both are handed this thread.
    readAheadThread.startThread();
    devices = std::make_unique<Devices> (readAheadThread);
    player = std::make_unique<SongPlayer> (readAheadThread);
    recording = std::make_unique<ServiceRecording> (options.musicFolder);
    check = std::make_unique<SoundCheck> (*devices);
    broadcast = std::make_unique<BroadcastSession> (ServiceClient (options.serviceOrigin));
    loudnessMeter = std::make_unique<LoudnessMeter> (*broadcast);
    // The mixer takes references to six parts made above, so each of them must outlive it; the
    // destructor resets the mixer before any of them.
    mixer = std::make_unique<Mixer> (
        Mixer::Connections{ *devices, *player, *broadcast, *recording, *check, *loudnessMeter }, options.clock,
        options.keepMix);
    diagnostics = std::make_unique<Diagnostics> (*mixer, *devices, *broadcast, startTimeMs);
    // Runs after the mixer exists, since the strips it connects are the mixer's.
    connectStrips();

    if (options.runMixer)
    {
        mixer->start();
        // Whether the system raised the mixer is worth one line: at ordinary priority it is late
        // whenever the computer is busy.
        if (const auto granted = mixer->realtimeGranted(); granted >= 0)
            logLine (juce::String ("Mixer thread: ") + RealtimeScheduling::kind() +
                     (granted == 1 ? " granted" : " not granted; the mixer runs at ordinary priority"));
    }
    if (options.runDiagnostics)
        diagnostics->start();
}

Engine::~Engine()
{
    // Diagnostics stops first because it reads the mixer, the devices and the broadcast.
    diagnostics->stop();
    broadcast->close(); // no last segment and no stop call: the program is closing
    recording->stop();  // finishes the file while the mixer still runs
    mixer->stop();
    // Nothing runs any more: the parts go in the reverse order of their making, the files they
    // read ahead before the thread that reads them.
    diagnostics.reset();
    mixer.reset();
    loudnessMeter.reset();
    broadcast.reset();
    check.reset();
    recording.reset();
    player.reset();
    devices.reset();
    // Waits up to readAheadStopMs for the thread; by now the devices and player that queued work
    // on it are gone.
    readAheadThread.stopThread (readAheadStopMs);
}

//==============================================================================
Strip& Engine::strip (int index) noexcept
{
    return mixer->strip (index);
}

const Strip& Engine::strip (int index) const noexcept
{
    // std::as_const picks the mixer's const overload, so the const engine hands out only a const
    // strip.
    return std::as_const (*mixer).strip (index);
}

float Engine::takeLimiterReductionDb() noexcept
{
    return mixer->takeLimiterReductionDb();
}

void Engine::setTapStrip (int stripIndex) noexcept
{
    mixer->setTapStrip (stripIndex);
}

int Engine::readTap (float* destination, int maxSamples) noexcept
{
    return mixer->readTap (destination, maxSamples);
}

juce::String Engine::applyEqCommands (const juce::String& text)
{
    // The four strip EQs are passed in strip order, 0 to 3, matching the indices the command text
    // names.
    return ::applyEqCommands ({ &strip (0).eq, &strip (1).eq, &strip (2).eq, &strip (3).eq }, text);
}

const LoudnessMeter& Engine::loudness() const noexcept
{
    return *loudnessMeter;
}

void Engine::setDeadAirSeconds (int seconds) noexcept
{
    loudnessMeter->setDeadAirSeconds (seconds);
}

//==============================================================================
juce::String Engine::setSource (int inputIndex, const juce::String& deviceName)
{
    return devices->setSource (inputIndex, deviceName);
}

juce::String Engine::sourceName (int inputIndex) const
{
    return devices->sourceName (inputIndex);
}

juce::String Engine::sourceStatus (int inputIndex) const
{
    return devices->sourceStatus (inputIndex);
}

juce::String Engine::setHeadphones (const juce::String& deviceName)
{
    return devices->setHeadphones (deviceName);
}

juce::String Engine::headphonesName() const
{
    return devices->headphonesName();
}

juce::String Engine::setTestInput (const juce::File& file, int inputIndex)
{
    return devices->setTestInput (file, inputIndex);
}

juce::StringArray Engine::inputDeviceNames()
{
    // A fresh device type is made and scanned on each call, so the list reflects devices plugged
    // in since the last call; the engine's own devices are not touched.
    auto type = createDeviceType();
    type->scanForDevices();
    // true asks for input device names; outputDeviceNames passes false.
    return type->getDeviceNames (true);
}

juce::StringArray Engine::outputDeviceNames()
{
    auto type = createDeviceType();
    type->scanForDevices();
    return type->getDeviceNames (false);
}

const ClockedInput& Engine::input (int inputIndex) const noexcept
{
    return devices->input (inputIndex);
}

const MonitorOutput& Engine::headphones() const noexcept
{
    return devices->headphones();
}

void Engine::checkInputs()
{
    devices->checkInputs();
}

void Engine::checkInputs (juce::uint32 nowMs)
{
    devices->checkInputs (nowMs);
}

juce::String Engine::statusLine()
{
    return diagnostics->statusLine();
}

//==============================================================================
std::vector<RefusedSong> Engine::addSongs (const juce::Array<juce::File>& files)
{
    return player->addSongs (files);
}

std::vector<RefusedSong> Engine::addCheckedSongs (const std::vector<SongCheck>& checks)
{
    return player->addChecked (checks);
}

std::vector<SongEntry> Engine::getSongs() const
{
    return player->songs();
}

void Engine::playSong (int index)
{
    player->play (index);
}

void Engine::nextSong()
{
    player->next();
}

void Engine::stopSong()
{
    player->stop();
}

void Engine::removeSong (int index)
{
    player->remove (index);
}

void Engine::moveSong (int fromIndex, int toIndex)
{
    player->move (fromIndex, toIndex);
}

int Engine::currentSong() const noexcept
{
    return player->current();
}

double Engine::songPosition() const
{
    return player->position();
}

double Engine::songLength() const
{
    return player->length();
}

std::vector<SkippedSong> Engine::takeSkippedSongs()
{
    return player->takeSkipped();
}

void Engine::setAutoNext (bool on) noexcept
{
    player->setAutoNext (on);
}

bool Engine::autoNext() const noexcept
{
    return player->autoNext();
}

void Engine::setLoop (bool on) noexcept
{
    player->setLoop (on);
}

bool Engine::loops() const noexcept
{
    return player->loops();
}

//==============================================================================
juce::String Engine::startRecording()
{
    return recording->start();
}

void Engine::stopRecording()
{
    recording->stop();
}

bool Engine::isRecording() const noexcept
{
    return recording->isRecording();
}

juce::String Engine::recordingPath() const
{
    return recording->path();
}

//==============================================================================
void Engine::startSoundCheck()
{
    // While live the request is ignored, so a capture never starts during a broadcast.
    if (! broadcast->isLive())
        check->start();
}

juce::String Engine::playSoundCheck (juce::String& deviceName)
{
    return check->play (deviceName);
}

void Engine::endSoundCheck()
{
    check->end();
}

const SoundCheck& Engine::soundCheck() const noexcept
{
    return *check;
}

double Engine::soundCheckProgress() const noexcept
{
    return check->progress();
}

bool Engine::headphoneFeedPaused() const noexcept
{
    return devices->headphoneFeedPaused();
}

//==============================================================================
juce::String Engine::goLive (const juce::String& code, const juce::String& slug, const juce::String& title)
{
    // Already live gives the same empty result as a successful start, so the caller cannot tell
    // the two apart.
    if (broadcast->isLive())
        return {};
    if (auto error = broadcast->start (code, slug, title); error.isNotEmpty())
        return error;

    // Only strips whose EQ is not flat are logged, and only after the start has succeeded.
    for (int s = 0; s < numStrips; ++s)
        if (! strip (s).eq.isFlat())
            logLine (juce::String (stripNames[s]) + " tone: " + strip (s).eq.describe());

    // Quality is in bits per second; integer division turns 128000 into 128 kbps.
    logLine ("GO LIVE (" + juce::String (broadcast->quality() / 1000) + " kbps) as " + slug + ", name \"" +
             broadcast->uploader().airName() + "\". MICROPHONE: " + sourceStatus (microphone) +
             " | SOUND BOARD: " + sourceStatus (soundBoard));
    return {};
}

void Engine::endBroadcast()
{
    if (broadcast->isLive())
    {
        // The reading is taken before end(), so setFinalLoudness reaches the session before its
        // stop call.
        const auto reading = loudnessMeter->broadcastReading();
        // A reading at or below silentLufs means nothing was measured, so no loudness is sent.
        if (reading.integratedLufs > LoudnessMeter::silentLufs)
        {
            logLine ("Broadcast loudness: " + juce::String (reading.integratedLufs, 1) +
                     " LUFS integrated, true peak " + juce::String (reading.truePeakDbtp, 1) + " dBTP");
            broadcast->setFinalLoudness (reading.integratedLufs, reading.truePeakDbtp);
        }
        else
            logLine ("Broadcast loudness: no sound was measured");
    }
    // end() is called whether or not a broadcast is live.
    broadcast->end();
}

void Engine::feedEncoderSilenceForTest (bool on) noexcept
{
    broadcast->feedEncoderSilenceForTest (on);
}

juce::String Engine::retitle (const juce::String& title)
{
    return broadcast->retitle (title);
}

bool Engine::isLive() const noexcept
{
    return broadcast->isLive();
}

juce::int64 Engine::liveMillis() const
{
    return broadcast->liveMillis();
}

const SegmentUploader& Engine::uploader() const noexcept
{
    return broadcast->uploader();
}

juce::String Engine::encoderProblem() const
{
    return broadcast->encoderProblem();
}

void Engine::setQuality (int bitsPerSecond) noexcept
{
    broadcast->setQuality (bitsPerSecond);
}

int Engine::quality() const noexcept
{
    return broadcast->quality();
}

//==============================================================================
void Engine::processBlock() noexcept
{
    // Tests with runMixer off call this to make blocks themselves; the engine adds nothing around
    // the mixer's block.
    mixer->processBlock();
}

bool Engine::readMix (float* left, float* right, int numFrames) noexcept
{
    // Frames come out only when the engine was built with keepMix.
    return mixer->readMix (left, right, numFrames);
}

void Engine::dropKeptMix() noexcept
{
    mixer->dropKeptMix();
}

juce::int64 Engine::blocksMade() const noexcept
{
    // The counters are the mixer's own, read as they stand.
    return mixer->blocksMade();
}

int Engine::timeSkips() const noexcept
{
    return mixer->timeSkips();
}
