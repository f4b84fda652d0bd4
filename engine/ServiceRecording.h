#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** The service recording: TO LISTENERS written to a 24-bit stereo 48000 Hz WAV file in the music
    folder's "Lumenhall", on a "Recording" thread of its own, so that a slow disk never holds up
    the mix.

    Threads: start and stop on the message thread; write on the mixer thread; the state may be
    read from any thread. */
class ServiceRecording
{
public:
    /** Recordings go to musicFolder's "Lumenhall"; an empty folder means the user's music
        folder. Starts the "Recording" thread. */
    explicit ServiceRecording (const juce::File& musicFolder);
    /** Finishes a running recording and stops the thread. */
    ~ServiceRecording();

    /** Starts recording to a new file (a recording already running is finished first). Returns
        the sentence for the operator, empty on success. Allocates and creates files. */
    juce::String start();

    /** Ends the recording: what is buffered is written and the file is finished. May wait for
        the disk. */
    void stop();

    /** True from start until stop. Any thread. */
    bool isRecording() const noexcept { return recording.load(); }

    /** The file of the current or last recording, empty before the first. Message thread. */
    juce::String path() const { return filePath; }

    /** "Service " and the local time ("%Y-%m-%d %H-%M") with ".wav" in folder, or when that
        exists the first free name with " (2)", " (3)", ... before the extension. */
    static juce::File fileFor (const juce::File& folder, const juce::Time& localTime);

    /** Hands one block to the writer. Mixer thread: the writer lock is only tried, so starting or
        stopping never holds up the mix (a busy lock skips this block in the file); the writer
        copies into its buffer without allocating. */
    void write (const float* left, const float* right, int numFrames) noexcept;

private:
    juce::File folder() const;

    const juce::File musicFolder;
    juce::TimeSliceThread thread{ "Recording" };
    std::atomic<bool> recording{ false };
    juce::CriticalSection writerLock;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer; // under writerLock
    juce::String filePath;

    JUCE_DECLARE_NON_COPYABLE (ServiceRecording)
};
