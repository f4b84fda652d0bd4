/*
 * Audio helpers for tests: writing WAV files, reading any file the basic JUCE formats know, making
 * sine buffers, running ffmpeg as a child program, decoding through it to a fixed format, and
 * measuring a signal. decodeWithFfmpeg joins ffmpeg and readAudio through a WAV file in a
 * temporary folder. amplitudeAt and rmsDb then measure what came back.
 */
#include "support/AudioFiles.h"

#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace audiofiles
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // FileOutputStream writes onto the end of an existing file, so the old one is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream; if creating the writer fails, the unique_ptr
    // still deletes the stream.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Null for a missing file or an unknown format, in which case an empty buffer is returned and
    // sampleRate is left untouched.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

juce::AudioBuffer<float> sine (int channels, int frames, double frequencyHz, double amplitude, double sampleRate)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v =
            (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, v);
    }
    return audio;
}

int ffmpeg (const juce::StringArray& arguments, int timeoutMs, juce::String* errorOutput)
{
    // Fixed options come first: ffmpeg does not read standard input, logs only warnings and
    // overwrites the output without asking.
    juce::StringArray all{ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-y" };
    all.addArray (arguments);
    ChildProgram program (all);
    const auto code = program.waitForExit (timeoutMs);
    if (errorOutput != nullptr)
        *errorOutput = program.standardError();
    // When waitForExit gives no exit code, -1 is returned, which callers treat as failure like any
    // non-zero code.
    return code.value_or (-1);
}

juce::AudioBuffer<float> decodeWithFfmpeg (const juce::String& input, juce::String* errorOutput)
{
    TempFolder temp;
    const auto out = temp / "decoded.wav";
    // Whatever the input, the result is 48 kHz stereo 32-bit float; ffmpeg gets up to 300000 ms,
    // which is five minutes.
    if (ffmpeg ({ "-i", input, "-ar", "48000", "-ac", "2", "-c:a", "pcm_f32le", out.getFullPathName() }, 300000,
                errorOutput) != 0)
        return {};
    // Read while temp is still in scope.
    return readAudio (out);
}

double amplitudeAt (const juce::AudioBuffer<float>& audio, int channel, int start, int length, double frequencyHz,
                    double sampleRate)
{
    double sumCos = 0, sumSin = 0;
    // A single-frequency correlation: the sums are the cosine and sine parts of the signal at
    // frequencyHz, and 2 × magnitude / length turns them into peak amplitude. A sine of amplitude
    // 0.5 over whole cycles gives sums of about 0 and 0.25 × length, so the result is 2 × 0.25 ×
    // length / length = 0.5, whatever its phase. length must be positive.
    const auto w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    for (int i = start; i < start + length; ++i)
    {
        const auto x = (double) audio.getSample (channel, i);
        sumCos += x * std::cos (w * i);
        sumSin += x * std::sin (w * i);
    }
    return 2.0 * std::sqrt (sumCos * sumCos + sumSin * sumSin) / length;
}

double rmsDb (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    const auto rms = audio.getRMSLevel (channel, start, length);
    // Silence gives -200 dB instead of the log of zero; an RMS of 0.5 gives about -6.02 dB.
    return rms > 0 ? 20.0 * std::log10 (rms) : -200.0;
}
} // namespace audiofiles
