// The song player: the list, loading a song into the transport that feeds SONGS, and what
// happens when a song ends.
#include "base/BoothLog.h"
#include "engine/Engine.h"
#include "engine/ReadAhead.h"

namespace
{
constexpr int songMaxChannels = 2;
} // namespace

void Engine::addSongs (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr || reader->sampleRate <= 0.0)
            continue;
        const SongEntry entry{ file.getFullPathName(), file.getFileNameWithoutExtension(),
                               static_cast<double> (reader->lengthInSamples) / reader->sampleRate };
        const juce::ScopedLock sl (songLock);
        songList.push_back (entry);
    }
}

std::vector<SongEntry> Engine::getSongs() const
{
    const juce::ScopedLock sl (songLock);
    return songList;
}

int Engine::songCount() const
{
    const juce::ScopedLock sl (songLock);
    return static_cast<int> (songList.size());
}

bool Engine::loadSong (int index)
{
    juce::String path;
    {
        const juce::ScopedLock sl (songLock);
        if (index < 0 || index >= static_cast<int> (songList.size()))
            return false;
        path = songList[static_cast<size_t> (index)].path;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
    songTransport.stop();
    songTransport.setSource (nullptr);
    songSource.reset();
    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        // Nothing stays loaded, so the song before can never start again by mistake.
        logLine ("SONGS: could not open " + path + ", so it was skipped.");
        return false;
    }

    const double fileRate = reader->sampleRate;
    // Read ahead on "SongRead", so a slow disk costs SONGS a gap and never makes the mix late.
    songSource = readAheadSource (reader.release(), songReadThread);
    // The transport converts the file's rate to the mixer's 48000 Hz.
    songTransport.setSource (songSource.get(), 0, nullptr, fileRate, songMaxChannels);
    currentSongIndex = index;
    return true;
}

void Engine::playFirstPlayable (int index)
{
    for (int tries = songCount(); tries > 0; --tries)
    {
        if (loadSong (index))
        {
            songTransport.setPosition (0.0);
            songTransport.start();
            return;
        }

        // A song that no longer opens counts as one that ended at once.
        if (! autoNext.load())
            break;
        const int count = songCount();
        if (++index >= count)
        {
            if (! loop.load() || count == 0)
                break;
            index = 0;
        }
    }
    stopAndForgetSong();
}

void Engine::stopAndForgetSong()
{
    songTransport.stop();
    currentSongIndex = -1;
}

void Engine::playSong (int index)
{
    {
        const juce::ScopedLock sl (songLock);
        if (index < 0 || index >= static_cast<int> (songList.size()))
            return;
    }
    playFirstPlayable (index);
}

void Engine::advanceToNextSong()
{
    const int count = songCount();
    int next = currentSongIndex.load() + 1;
    if (next >= count)
    {
        if (! loop.load())
        {
            stopAndForgetSong();
            return;
        }
        next = 0;
    }
    playFirstPlayable (next);
}

void Engine::nextSong()
{
    if (songCount() == 0)
        return;
    advanceToNextSong();
}

void Engine::stopSong()
{
    stopAndForgetSong();
}

void Engine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Start and stop send news too; only the end of a song's stream goes on from here. (The
    // transport's own hasStreamFinished reads the position without the lock the mixer holds
    // while it moves it; these reads take that lock.)
    const bool streamFinished =
        ! songTransport.isPlaying() && songTransport.getNextReadPosition() > songTransport.getTotalLength();
    if (songSource == nullptr || currentSongIndex.load() < 0 || ! streamFinished)
        return;

    if (! autoNext.load())
    {
        stopAndForgetSong();
        return;
    }
    if (songCount() == 0)
        return;
    advanceToNextSong();
}

void Engine::removeSong (int index)
{
    if (index == currentSongIndex.load())
        stopAndForgetSong();

    const juce::ScopedLock sl (songLock);
    if (index < 0 || index >= static_cast<int> (songList.size()))
        return;
    songList.erase (songList.begin() + index);
    if (const int current = currentSongIndex.load(); current > index)
        currentSongIndex = current - 1;
}

void Engine::moveSong (int fromIndex, int toIndex)
{
    const juce::ScopedLock sl (songLock);
    const int count = static_cast<int> (songList.size());
    if (fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count || fromIndex == toIndex)
        return;

    auto entry = songList[static_cast<size_t> (fromIndex)];
    songList.erase (songList.begin() + fromIndex);
    songList.insert (songList.begin() + toIndex, entry);

    const int current = currentSongIndex.load();
    if (current == fromIndex)
        currentSongIndex = toIndex;
    else if (fromIndex < current && current <= toIndex)
        currentSongIndex = current - 1;
    else if (toIndex <= current && current < fromIndex)
        currentSongIndex = current + 1;
}

double Engine::songPosition() const
{
    return songTransport.getCurrentPosition();
}

double Engine::songLength() const
{
    return songTransport.getLengthInSeconds();
}
