#include "engine/SongPlayer.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/ReadAhead.h"

#include <utility>

namespace
{
constexpr int songMaxChannels = 2;
} // namespace

SongPlayer::SongPlayer (juce::TimeSliceThread& readAheadThread)
    : readAhead (readAheadThread)
{
    registerSongFormats (formats);
    transport.prepareToPlay (audio::blockFrames, audio::sampleRate);
    transport.addChangeListener (this);
}

SongPlayer::~SongPlayer()
{
    transport.removeChangeListener (this);
    release();
}

void SongPlayer::release()
{
    transport.setSource (nullptr);
    transport.releaseResources();
    source.reset();
    currentIndex = -1;
}

void SongPlayer::fill (juce::AudioBuffer<float>& block, int numFrames) noexcept
{
    // Silence when nothing plays; the file is read ahead, never here.
    transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, numFrames));
}

std::vector<RefusedSong> SongPlayer::addSongs (const juce::Array<juce::File>& files)
{
    std::vector<SongCheck> checks;
    for (const auto& file : files)
        checks.push_back (checkSongFile (formats, file));
    return addChecked (checks);
}

std::vector<RefusedSong> SongPlayer::addChecked (const std::vector<SongCheck>& checks)
{
    std::vector<RefusedSong> refused;
    for (const auto& check : checks)
    {
        if (check.problem.isNotEmpty())
        {
            logLine ("SONGS: cannot play " + check.file.getFullPathName() + ": " + check.problem);
            refused.push_back ({ check.file.getFileName(), check.problem });
            continue;
        }
        const juce::ScopedLock sl (listLock);
        list.push_back (check.song);
    }
    return refused;
}

std::vector<SongEntry> SongPlayer::songs() const
{
    const juce::ScopedLock sl (listLock);
    return list;
}

int SongPlayer::count() const
{
    const juce::ScopedLock sl (listLock);
    return static_cast<int> (list.size());
}

bool SongPlayer::load (int index)
{
    juce::String path;
    {
        const juce::ScopedLock sl (listLock);
        if (index < 0 || index >= static_cast<int> (list.size()))
            return false;
        path = list[static_cast<size_t> (index)].path;
    }

    juce::String problem;
    auto reader = openSongFile (formats, juce::File (path), problem);
    transport.stop();
    transport.setSource (nullptr);
    source.reset();
    if (reader == nullptr)
    {
        // Nothing stays loaded, so the song before can never start again by mistake.
        logLine ("SONGS: could not open " + path + " (" + problem + "), so it was skipped.");
        const juce::File file (path);
        if (skipped.size() >= maxSkipped)
            skipped.erase (skipped.begin());
        skipped.push_back ({ file.getFileName(), ! file.existsAsFile() });
        return false;
    }

    const double fileRate = reader->sampleRate;
    // Read ahead on "SongRead", so a slow disk costs SONGS a gap and never makes the mix late.
    source = readAheadSource (reader.release(), readAhead);
    // The transport converts the file's rate to the mixer's 48000 Hz.
    transport.setSource (source.get(), 0, nullptr, fileRate, songMaxChannels);
    currentIndex = index;
    return true;
}

void SongPlayer::playFirstPlayable (int index)
{
    for (int tries = count(); tries > 0; --tries)
    {
        if (load (index))
        {
            transport.setPosition (0.0);
            transport.start();
            // What went out on SONGS, and when, is in the log for the service's record.
            logLine ("SONGS: playing " + juce::File (songs()[static_cast<size_t> (index)].path).getFileName());
            return;
        }

        // A song that no longer opens counts as one that ended at once.
        if (! autoNextOn.load())
            break;
        const int songCount = count();
        if (++index >= songCount)
        {
            if (! loopOn.load() || songCount == 0)
                break;
            index = 0;
        }
    }
    stopAndForget();
}

void SongPlayer::stopAndForget()
{
    transport.stop();
    currentIndex = -1;
}

void SongPlayer::play (int index)
{
    {
        const juce::ScopedLock sl (listLock);
        if (index < 0 || index >= static_cast<int> (list.size()))
            return;
    }
    playFirstPlayable (index);
}

void SongPlayer::advance()
{
    const int songCount = count();
    int next = currentIndex.load() + 1;
    if (next >= songCount)
    {
        if (! loopOn.load())
        {
            stopAndForget();
            return;
        }
        next = 0;
    }
    playFirstPlayable (next);
}

void SongPlayer::next()
{
    if (count() == 0)
        return;
    advance();
}

void SongPlayer::stop()
{
    stopAndForget();
}

void SongPlayer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Start and stop send news too; only the end of a song's stream goes on from here. (The
    // transport's own hasStreamFinished reads the position without the lock the mixer holds
    // while it moves it; these reads take that lock.)
    const bool streamFinished = ! transport.isPlaying() && transport.getNextReadPosition() > transport.getTotalLength();
    if (source == nullptr || currentIndex.load() < 0 || ! streamFinished)
        return;

    if (! autoNextOn.load())
    {
        stopAndForget();
        return;
    }
    if (count() == 0)
        return;
    advance();
}

void SongPlayer::remove (int index)
{
    if (index == currentIndex.load())
        stopAndForget();

    const juce::ScopedLock sl (listLock);
    if (index < 0 || index >= static_cast<int> (list.size()))
        return;
    list.erase (list.begin() + index);
    if (const int current = currentIndex.load(); current > index)
        currentIndex = current - 1;
}

void SongPlayer::move (int fromIndex, int toIndex)
{
    const juce::ScopedLock sl (listLock);
    const int count = static_cast<int> (list.size());
    if (fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count || fromIndex == toIndex)
        return;

    auto entry = list[static_cast<size_t> (fromIndex)];
    list.erase (list.begin() + fromIndex);
    list.insert (list.begin() + toIndex, entry);

    const int current = currentIndex.load();
    if (current == fromIndex)
        currentIndex = toIndex;
    else if (fromIndex < current && current <= toIndex)
        currentIndex = current - 1;
    else if (toIndex <= current && current < fromIndex)
        currentIndex = current + 1;
}

std::vector<SkippedSong> SongPlayer::takeSkipped()
{
    return std::exchange (skipped, {});
}

double SongPlayer::position() const
{
    return transport.getCurrentPosition();
}

double SongPlayer::length() const
{
    return transport.getLengthInSeconds();
}
