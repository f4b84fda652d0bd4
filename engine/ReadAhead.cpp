#include "engine/ReadAhead.h"

namespace
{
// The reader keeps whole blocks of 32768 frames, the one playing and those after it: asking for
// two seconds keeps at least 65536 frames (over a second at 48 kHz) read ahead.
constexpr int readAheadBlocksFrames = 96000;
constexpr int firstFramesWaitMs = 2000;
} // namespace

std::unique_ptr<juce::AudioFormatReaderSource> readAheadSource (juce::AudioFormatReader* reader,
                                                                juce::TimeSliceThread& thread)
{
    auto readAhead = std::make_unique<juce::BufferingAudioReader> (reader, thread, readAheadBlocksFrames);
    readAhead->setReadTimeout (firstFramesWaitMs);
    juce::AudioBuffer<float> firstFrame (static_cast<int> (juce::jmax (1u, readAhead->numChannels)), 1);
    readAhead->read (&firstFrame, 0, 1, 0, true, true);
    readAhead->setReadTimeout (0);
    return std::make_unique<juce::AudioFormatReaderSource> (readAhead.release(), true);
}
