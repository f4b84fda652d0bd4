#include "dsp/EqTools.h"

#include "base/AudioFacts.h"
#include "dsp/ChannelEq.h"
#include "dsp/EqMeasurement.h"
#include "dsp/EqReport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
const char* const lineEnd = "\r\n";

// Peak levels are shown down to -100 dB; quieter counts as silence.
// A file counts as 48 kHz when its rate is within 1 Hz of it.
constexpr double rateToleranceHz = 1.0;
constexpr int wavBitsPerSample = 32; // JUCE writes 32-bit WAV samples as floating point
// The sound goes through in pieces of one second, a whole number of the mixer's blocks, so the
// EQ sees the same 480-frame blocks as when the whole file was one buffer.
constexpr int renderPieceFrames = 100 * 480;
// Frequencies of the curve: above 0 and up to half the sample rate.
constexpr double highestCurveHz = 24000.0;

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
    // Writing over a folder would delete it (when empty) and put the file in its place.
    return ! file.isDirectory() && file.getParentDirectory().createDirectory() &&
           file.replaceWithText (text, false, false, nullptr);
}

juce::File fromWorkingFolder (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String folderProblem (const juce::File& file)
{
    return file.getFullPathName() + " is a folder. Give the name of a file to write.";
}

/** True when an uncompressed file's header claims more sound than the file holds (a damaged or
    made-up header; reading it would give that much silence). Compressed formats are read to
    their real end. */
bool claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return false;
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    return bytesPerFrame > 0 && reader.lengthInSamples > file.getSize() / bytesPerFrame;
}

/** One frequency of the curve's list: a plain decimal number in Hz, above 0 and up to half the
    sample rate; nothing when it is not one ("nan", "inf", "1e308", "--log", "-5"). */
std::optional<double> curveFrequency (const juce::String& piece)
{
    const auto text = piece.trim();
    if (! text.containsOnly ("0123456789.") || ! text.containsAnyOf ("0123456789") ||
        text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return std::nullopt;
    const double hz = text.getDoubleValue();
    if (! (hz > 0.0 && hz <= highestCurveHz))
        return std::nullopt;
    return hz;
}
} // namespace

int renderEqFile (const juce::File& in, const juce::File& out, const juce::String& eqText, juce::String& message)
{
    if (out.isDirectory())
    {
        message = folderProblem (out);
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    if (reader == nullptr || reader->lengthInSamples < 0 || reader->numChannels < 1)
    {
        message = "Could not read " + in.getFullPathName();
        return 2;
    }
    if (claimsMoreThanItHolds (*reader, in))
    {
        message = "Could not read " + in.getFullPathName() +
                  ": the file is damaged (its header promises more sound than the file holds).";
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

    // The new file is made beside OUT and replaces it only when complete, so a failure leaves
    // OUT as it was, and OUT may even be IN.
    if (! out.getParentDirectory().createDirectory())
    {
        message = "Could not write " + out.getFullPathName();
        return 2;
    }
    juce::TemporaryFile temp (out, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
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

    const auto length = reader->lengthInSamples;
    const bool stereo = reader->numChannels > 1;
    juce::AudioBuffer<float> buffer (2, renderPieceFrames);
    double peakIn = 0.0, peakOut = 0.0;
    for (juce::int64 start = 0; start < length; start += renderPieceFrames)
    {
        const auto frames = (int) juce::jmin ((juce::int64) renderPieceFrames, length - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, frames);
        piece.clear();
        if (! reader->read (&piece, 0, frames, start, true, stereo))
        {
            message = "Could not read " + in.getFullPathName();
            return 2;
        }
        if (! stereo)
            piece.copyFrom (1, 0, piece, 0, 0, frames);

        peakIn = juce::jmax (peakIn, peakOf (piece));
        processInBlocks (eq, piece);
        peakOut = juce::jmax (peakOut, peakOf (piece));

        if (! writer->writeFromAudioSampleBuffer (piece, 0, frames))
        {
            message = "Could not write " + out.getFullPathName();
            return 2;
        }
    }
    reader.reset();

    if (! writer->flush())
    {
        message = "Could not write " + out.getFullPathName();
        return 2;
    }
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
    {
        message = "Could not write " + out.getFullPathName();
        return 2;
    }

    message = eq.describe() + " | peak in " + levelText (peakIn) + " dBFS, peak out " + levelText (peakOut) + " dBFS";
    return 0;
}

int writeEqCurve (const juce::String& eqText, const juce::File& file, const juce::String& freqs, juce::String& message)
{
    if (file.isDirectory())
    {
        message = folderProblem (file);
        return 2;
    }

    const auto refuse = [&] (const juce::String& fault)
    {
        if (! writeText (file, "ERROR " + fault + lineEnd))
            message = "Could not write " + file.getFullPathName();
        return 2;
    };

    ChannelEq eq;
    if (auto fault = eq.applyCommand (eqText); fault.isNotEmpty())
        return refuse (fault);

    juce::Array<double> frequencies;
    for (const auto& piece : juce::StringArray::fromTokens (freqs, ",", ""))
    {
        if (piece.trim().isEmpty())
            continue;
        const auto hz = curveFrequency (piece);
        if (! hz)
        {
            message = "\"" + piece.trim() +
                      "\" is not a frequency. Give frequencies in Hz above 0 and up to 24000, separated by "
                      "commas (for example 100,1000,10000), or \"\" for the 31 test frequencies.";
            refuse (message);
            return 2;
        }
        frequencies.add (*hz);
    }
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

    // The file each tool writes; a folder there is refused before anything runs.
    const auto output = options.tool == EqTool::test     ? options.testFile
                        : options.tool == EqTool::render ? options.renderOut
                        : options.tool == EqTool::curve  ? options.curveFile
                                                         : juce::String();

    if (options.problem.isNotEmpty())
        message = options.problem;
    else if (output.isNotEmpty() && fromWorkingFolder (output).isDirectory())
        message = folderProblem (fromWorkingFolder (output));
    else
    {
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
                result = writeEqCurve (options.curveText, fromWorkingFolder (options.curveFile), options.curveFreqs,
                                       message);
                break;
            case EqTool::none:
                break;
        }
    }

    if (result == 2 && message.isNotEmpty())
        std::cerr << message << std::endl;
    if (options.log.isNotEmpty())
        fromWorkingFolder (options.log).appendText (message + lineEnd, false, false, nullptr);
    return result;
}
