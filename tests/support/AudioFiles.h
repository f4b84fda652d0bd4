#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Sound files for tests: written and read with JUCE, decoded with the real ffmpeg. */
namespace audiofiles
{
/** Writes a WAV file (32-bit float unless bitsPerSample says otherwise). */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               int bitsPerSample = 32);

/** Reads any file JUCE's basic formats read; empty buffer on failure. */
juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr);

/** A sine of the given frequency and amplitude on every channel. */
juce::AudioBuffer<float> sine (int channels, int frames, double frequencyHz, double amplitude,
                               double sampleRate = 48000);

/** Runs the ffmpeg command line; its exit code (-1 when it did not end within timeoutMs). */
int ffmpeg (const juce::StringArray& arguments, int timeoutMs = 120000, juce::String* errorOutput = nullptr);

/** Decodes input (a file or a URL) with ffmpeg into 32-bit float WAV at 48 kHz stereo and reads
    it back; empty on failure. */
juce::AudioBuffer<float> decodeWithFfmpeg (const juce::String& input, juce::String* errorOutput = nullptr);

/** Amplitude of the component at frequencyHz over the given range of one channel (a single-
    frequency correlation). */
double amplitudeAt (const juce::AudioBuffer<float>& audio, int channel, int start, int length, double frequencyHz,
                    double sampleRate = 48000);

/** Root-mean-square level of a range of one channel, in dBFS. */
double rmsDb (const juce::AudioBuffer<float>& audio, int channel, int start, int length);
} // namespace audiofiles
