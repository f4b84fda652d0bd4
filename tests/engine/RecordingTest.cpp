// The service recording, block by block: the test makes each mixer block, the "Recording"
// thread writes the file, and the file is read back as any WAV reader would.
#include "EngineRig.h"
#include "engine/ServiceRecording.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** A manual rig whose engine keeps its recordings below a folder of the test's own. */
void useMusicFolder (ManualRig& rig, const juce::File& musicFolder)
{
    // The mixer thread is off so the test makes each block itself. The mix is kept so the rig can
    // read TO LISTENERS back. This must run before open and prime, because those act on
    // rig.engine.
    Engine::Options options;
    options.runMixer = false;
    options.runDiagnostics = false;
    options.musicFolder = musicFolder;
    options.keepMix = true;
    rig.engine = std::make_unique<Engine> (options);
}

struct WavFacts
{
    // Stays false, with every other field at zero, when the file cannot be read as WAV.
    bool opened = false;
    double rate = 0;
    unsigned int channels = 0, bits = 0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> audio;
};

WavFacts readWav (const juce::File& file)
{
    WavFacts facts;
    juce::WavAudioFormat wav;
    // release hands the stream over to the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return facts;
    facts.opened = true;
    facts.rate = reader->sampleRate;
    facts.channels = reader->numChannels;
    facts.bits = reader->bitsPerSample;
    facts.frames = reader->lengthInSamples;
    // The buffer holds the whole file in memory. The int casts limit it to files shorter than 2^31
    // frames.
    facts.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&facts.audio, 0, static_cast<int> (reader->lengthInSamples), 0, true, true);
    return facts;
}
} // namespace

TEST (Recording, TheFileNameCarriesTheLocalTimeAndANumberWhenTaken)
{
    TempFolder folder;
    const juce::Time tenToTen (2024, 2, 10, 9, 58, 30, 0, true); // 10 March 2024 (months count from 0)
    const auto first = ServiceRecording::fileFor (folder.get(), tenToTen);
    EXPECT_EQ (first.getFileName(), "Service 2024-03-10 09-58.wav");
    // Creating the file takes the name, so the next call must add a number.
    first.create();
    const auto second = ServiceRecording::fileFor (folder.get(), tenToTen);
    EXPECT_EQ (second.getFileName(), "Service 2024-03-10 09-58 (2).wav");
    second.create();
    EXPECT_EQ (ServiceRecording::fileFor (folder.get(), tenToTen).getFileName(), "Service 2024-03-10 09-58 (3).wav");
}

TEST (Recording, TwoRecordingsInTheSameMinuteGetDistinctNames)
{
    TempFolder music;
    ManualRig rig;
    useMusicFolder (rig, music.get());

    ASSERT_EQ (rig.engine->startRecording(), "");
    const auto first = rig.engine->recordingPath();
    rig.steps (5);
    rig.engine->stopRecording();
    ASSERT_EQ (rig.engine->startRecording(), "");
    const auto second = rig.engine->recordingPath();
    rig.engine->stopRecording();

    EXPECT_NE (first, second);
    EXPECT_TRUE (juce::File (first).existsAsFile());
    EXPECT_TRUE (juce::File (second).existsAsFile());
    EXPECT_EQ (juce::File (first).getParentDirectory(), music.get().getChildFile ("Lumenhall"));
    const auto stem = juce::File (first).getFileNameWithoutExtension();
    // When the minute turns between the two starts, the stems differ and the "(2)" check does not
    // apply.
    if (juce::File (second).getFileName().startsWith (stem)) // not across a minute's turn
    {
        EXPECT_EQ (juce::File (second).getFileName(), stem + " (2).wav");
    }
}

TEST (Recording, AStoppedRecordingIsA24BitStereoWavOfTheRecordedLength)
{
    TempFolder music;
    ManualRig rig;
    useMusicFolder (rig, music.get());
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (0.5f, 1000.0));
    rig.prime();
    rig.steps (3);

    constexpr int recordedBlocks = 700; // 7 seconds: more than the writer's 4-second buffer
    // Recording starts only after priming and three blocks, so the start-up blocks are left out of
    // the file.
    ASSERT_EQ (rig.engine->startRecording(), "");
    std::vector<float> mix;
    for (int b = 0; b < recordedBlocks; ++b)
    {
        rig.step();
        mix.insert (mix.end(), rig.outLeft.begin(), rig.outLeft.end());
        if (b % 10 == 0)
            juce::Thread::sleep (10); // ten times real time: the disk thread keeps up, as it does live
    }
    rig.engine->stopRecording();
    EXPECT_FALSE (rig.engine->isRecording());
    // These blocks come after the stop; if they reached the file, the length check below would
    // fail.
    rig.steps (10); // blocks after the stop are not in the file

    const auto facts = readWav (rig.engine->recordingPath());
    ASSERT_TRUE (facts.opened);
    EXPECT_EQ (facts.rate, 48000.0);
    EXPECT_EQ (facts.channels, 2u);
    EXPECT_EQ (facts.bits, 24u);
    // One block of slack, because the start and the stop can each fall inside a block.
    EXPECT_NEAR (static_cast<double> (facts.frames), recordedBlocks * Engine::blockFrames, Engine::blockFrames);

    // The file holds TO LISTENERS as it went out, to 24-bit precision.
    const int compared = static_cast<int> (juce::jmin (facts.frames, static_cast<juce::int64> (mix.size())));
    for (int i = 0; i < compared; ++i)
        ASSERT_NEAR (facts.audio.getSample (0, i), mix[static_cast<size_t> (i)], 1e-6) << "frame " << i;
}

TEST (Recording, StartingAgainFinishesTheRunningFileAndTheEngineFinishesTheLast)
{
    TempFolder music;
    ManualRig rig;
    useMusicFolder (rig, music.get());
    rig.open (Engine::microphone, ManualRig::mic, ManualRig::constant (0.25f, 0.25f));
    rig.prime();

    ASSERT_EQ (rig.engine->startRecording(), "");
    const juce::File first (rig.engine->recordingPath());
    rig.steps (100);
    // A second start while recording must close the first file with exactly its 100 blocks.
    ASSERT_EQ (rig.engine->startRecording(), "");
    const juce::File second (rig.engine->recordingPath());
    rig.steps (50);
    // Destroying the engine must finish the running second file, so it holds its 50 blocks.
    rig.engine.reset(); // the program closing while REC is on

    EXPECT_NEAR (static_cast<double> (readWav (first).frames), 100 * Engine::blockFrames, Engine::blockFrames);
    EXPECT_NEAR (static_cast<double> (readWav (second).frames), 50 * Engine::blockFrames, Engine::blockFrames);
}

TEST (Recording, AFolderThatCannotBeMadeIsNamedInTheError)
{
    TempFolder temp;
    const auto notAFolder = temp / "Music";
    // A plain file where the music folder should be, so the Lumenhall folder beneath it cannot be
    // made.
    notAFolder.replaceWithText ("a file where the music folder should be");
    ManualRig rig;
    useMusicFolder (rig, notAFolder);

    // The error names the Lumenhall subfolder, not the music folder itself.
    EXPECT_EQ (rig.engine->startRecording(),
               "Could not save to " + notAFolder.getChildFile ("Lumenhall").getFullPathName());
    EXPECT_FALSE (rig.engine->isRecording());
    // Blocks are still made normally after the failed start.
    rig.steps (3);
}
