#include "dsp/EqTools.h"

#include "base/AudioFacts.h"
#include "dsp/ChannelEq.h"
#include "dsp/EqMeasurement.h"
#include "dsp/EqReport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
const char* const lineEnd = "\r\n";

// Peak levels are shown down to -100 dB; quieter counts as silence.
// A file counts as 48 kHz when its rate is within 1 Hz of it.
constexpr double rateToleranceHz = 1.0;
constexpr int wavBitsPerSample = 32; // JUCE writes 32-bit WAV samples as floating point

double peakOf (const juce::AudioBuffer<float>& buffer)
{
    return juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()),
                       buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}

juce::String levelText (double peak)
{
    return juce::String (audio::gainToDb (peak), 2);
}

bool writeText (const juce::File& file, const juce::String& text)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text, false, false, nullptr);
}

juce::File fromWorkingFolder (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

int renderEqFile (const juce::File& in, const juce::File& out, const juce::String& eqText, juce::String& message)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    // The whole file is read into memory; a length that does not fit a buffer is no file we can use.
    if (reader == nullptr || reader->lengthInSamples < 0 || reader->lengthInSamples > std::numeric_limits<int>::max() ||
        reader->numChannels < 1)
    {
        message = "Could not read " + in.getFullPathName();
        return 2;
    }

    if (std::abs (reader->sampleRate - ChannelEq::sampleRateHz) > rateToleranceHz)
    {
        message =
            "The sound file must be 48000 Hz (it is " + juce::String (juce::roundToInt (reader->sampleRate)) + ").";
        return 2;
    }

    ChannelEq eq;
    if (auto fault = eq.applyCommand (eqText); fault.isNotEmpty())
    {
        message = fault;
        return 2;
    }
    eq.snapFilters();

    const auto frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    if (! reader->read (&audio, 0, frames, 0, true, reader->numChannels > 1))
    {
        message = "Could not read " + in.getFullPathName();
        return 2;
    }
    if (reader->numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, frames);
    reader.reset();

    const double peakIn = peakOf (audio);
    processInBlocks (eq, audio);
    const double peakOut = peakOf (audio);

    out.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (out);
    if (! stream->openedOk())
    {
        message = "Could not write " + out.getFullPathName();
        return 2;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), ChannelEq::sampleRateHz, 2, wavBitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        message = "Could not start the sound file.";
        return 2;
    }
    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, frames) || ! writer->flush())
    {
        message = "Could not write " + out.getFullPathName();
        return 2;
    }
    writer.reset();

    message = eq.describe() + " | peak in " + levelText (peakIn) + " dBFS, peak out " + levelText (peakOut) + " dBFS";
    return 0;
}

int writeEqCurve (const juce::String& eqText, const juce::File& file, const juce::String& freqs, juce::String& message)
{
    ChannelEq eq;
    if (auto fault = eq.applyCommand (eqText); fault.isNotEmpty())
    {
        if (! writeText (file, "ERROR " + fault + lineEnd))
            message = "Could not write " + file.getFullPathName();
        return 2;
    }

    juce::Array<double> frequencies;
    for (auto piece : juce::StringArray::fromTokens (freqs, ",", ""))
        if (piece.trim().isNotEmpty())
            frequencies.add (piece.trim().getDoubleValue());
    if (frequencies.isEmpty())
        for (const double hz : eqTestFrequencies())
            frequencies.add (hz);

    juce::String text;
    for (const double hz : frequencies)
        text << juce::String (hz, 1) << " " << juce::String (eq.responseDb (hz), 3) << lineEnd;

    if (! writeText (file, text))
    {
        message = "Could not write " + file.getFullPathName();
        return 2;
    }
    return 0;
}

int runEqTool (const EqToolOptions& options)
{
    juce::String message;
    int result = 2;

    switch (options.tool)
    {
        case EqTool::test:
            result = runEqTest (fromWorkingFolder (options.testFile), message);
            break;
        case EqTool::render:
            result = renderEqFile (fromWorkingFolder (options.renderIn), fromWorkingFolder (options.renderOut),
                                   options.renderText, message);
            break;
        case EqTool::curve:
            result =
                writeEqCurve (options.curveText, fromWorkingFolder (options.curveFile), options.curveFreqs, message);
            break;
        case EqTool::none:
            break;
    }

    if (options.log.isNotEmpty())
        fromWorkingFolder (options.log).appendText (message + lineEnd, false, false, nullptr);
    return result;
}
