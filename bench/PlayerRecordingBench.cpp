// What the song player, the service recording and the sound check capture add to one mixer
// block: the cost of processBlock with all three at work (a 44100 Hz song resampled on SONGS,
// every block written to the recording, the capture taking the block), against the same engine
// with none of them. The blocks are made at five times real time, so that the "SongRead" and
// "Recording" threads keep up as they do live. Prints medians and 99th percentiles.
#include "base/RealtimeScheduling.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr int measuredBlocks = 3000; // 30 s of sound
constexpr int warmUpBlocks = 200;
constexpr double songRate = 44100.0;
constexpr double budgetUs = 10000.0;                             // one block is 10 ms of sound
constexpr auto blockInterval = std::chrono::microseconds (2000); // five times real time

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    return values[static_cast<size_t> (fraction * static_cast<double> (values.size() - 1))];
}

juce::File writeSong (const juce::File& file, double seconds)
{
    const int frames = static_cast<int> (seconds * songRate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i,
                             0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi *
                                                                  (440.0 + 110.0 * c) * i / songRate)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), songRate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

/** Median and 99th percentile of processBlock in microseconds. */
std::pair<double, double> measure (Engine& engine)
{
    std::vector<double> micros;
    micros.reserve (measuredBlocks);
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < warmUpBlocks + measuredBlocks; ++block)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock();
        const auto end = std::chrono::steady_clock::now();
        if (block >= warmUpBlocks)
            micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        if (engine.soundCheck().state() == SoundCheck::captured)
            engine.startSoundCheck();
        next += blockInterval;
        std::this_thread::sleep_until (next);
    }
    return { percentile (micros, 0.5), percentile (micros, 0.99) };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    chooseAudioSystem ("virtual");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("lumenhall-bench", "", false);
    folder.createDirectory();

    const RealtimeScheduling realtime;
    std::pair<double, double> idle, working;
    float songsLevelDb = 0.0f;
    {
        Engine engine (Engine::Options{ false, false, nullptr, folder });
        idle = measure (engine);
    }
    {
        Engine engine (Engine::Options{ false, false, nullptr, folder });
        engine.addSongs ({ writeSong (folder.getChildFile ("song.wav"), 60.0) });
        engine.playSong (0);
        if (const auto error = engine.startRecording(); error.isNotEmpty())
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }
        engine.startSoundCheck();
        working = measure (engine);
        songsLevelDb = engine.strip (Engine::songs).averageDb10s();
        engine.stopRecording();
    }
    folder.deleteRecursively();

    std::printf ("mixer block with a 44100 Hz song on SONGS, the recording and the sound check capture "
                 "(%d blocks; SONGS at %.1f dBFS RMS; real-time scheduling %s)\n",
                 measuredBlocks, static_cast<double> (songsLevelDb), realtime.granted() ? "on" : "refused");
    std::printf ("  median %.1f us (%.1f us without them) = %.2f %% of the 10 ms budget\n", working.first, idle.first,
                 100.0 * working.first / budgetUs);
    std::printf ("  p99    %.1f us (%.1f us without them) = %.2f %% of the 10 ms budget\n", working.second, idle.second,
                 100.0 * working.second / budgetUs);
    return 0;
}
