#include "engine/ServiceRecording.h"

#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "base/Folders.h"

namespace
{
constexpr int fileBufferBytes = 32768;
constexpr int recordingChannels = 2;
constexpr int recordingBitsPerSample = 24;
constexpr int writerBufferFrames = 192000; // 4 seconds: the disk may stall that long before blocks are lost
// The WAV header's sizes are rewritten this often, so that a program killed while recording
// leaves a playable file that lacks at most about the last second.
constexpr int headerRewriteEveryFrames = 48000;
constexpr int threadStopMs = 2000;
} // namespace

ServiceRecording::ServiceRecording (const juce::File& music)
    : musicFolder (music)
{
    thread.startThread();
}

ServiceRecording::~ServiceRecording()
{
    stop();
    thread.stopThread (threadStopMs);
}

juce::File ServiceRecording::folder() const
{
    const auto music = musicFolder == juce::File() ? userMusicFolder() : musicFolder;
    return music.getChildFile ("Lumenhall");
}

juce::File ServiceRecording::fileFor (const juce::File& folder, const juce::Time& localTime)
{
    const auto stem = "Service " + localTime.formatted ("%Y-%m-%d %H-%M");
    auto file = folder.getChildFile (stem + ".wav");
    // JUCE's getNonexistentChildFile puts no space before the bracket; the names read better with it.
    for (int number = 2; file.exists(); ++number)
        file = folder.getChildFile (stem + " (" + juce::String (number) + ").wav");
    return file;
}

juce::String ServiceRecording::start()
{
    const auto folder = this->folder();
    auto cannotSave = "Could not save to " + folder.getFullPathName();
    if (! folder.createDirectory())
        return cannotSave;

    const auto file = fileFor (folder, juce::Time::getCurrentTime());
    filePath = file.getFullPathName();

    auto stream = std::make_unique<juce::FileOutputStream> (file, fileBufferBytes);
    if (! stream->openedOk())
        return cannotSave;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (
        wav.createWriterFor (stream.get(), audio::sampleRate, recordingChannels, recordingBitsPerSample, {}, 0));
    if (wavWriter == nullptr)
        return "Could not start the recording."; // the stream is deleted; the file stays empty
    juce::ignoreUnused (stream.release());       // the writer owns it now

    auto threaded =
        std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wavWriter.release(), thread, writerBufferFrames);
    threaded->setFlushInterval (headerRewriteEveryFrames);

    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> previous;
    {
        const juce::ScopedLock sl (writerLock);
        previous = std::move (writer);
        writer = std::move (threaded);
    }
    recording = true;
    // The earlier file is finished outside the lock, so the new one loses no block meanwhile.
    previous.reset();
    logLine ("Recording the service to " + filePath);
    return {};
}

void ServiceRecording::stop()
{
    recording = false;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> finished;
    {
        const juce::ScopedLock sl (writerLock);
        finished = std::move (writer);
    }
    if (finished == nullptr)
        return;
    // Deleting it writes what is still buffered and the header's final sizes.
    finished.reset();
    logLine ("Recording stopped: " + filePath);
}

void ServiceRecording::write (const float* left, const float* right, int numFrames) noexcept
{
    // Mixer thread: no allocation, no waiting, no logging.
    if (! recording.load())
        return;
    const juce::ScopedTryLock tryLock (writerLock);
    if (tryLock.isLocked() && writer != nullptr)
    {
        const float* const channels[] = { left, right };
        writer->write (channels, numFrames); // a full buffer loses the block: the disk is too slow
    }
}
