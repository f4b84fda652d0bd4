#include "engine/SongFiles.h"

#include "engine/DecoderFormat.h"

#include <filesystem>
#include <system_error>

namespace
{
const juce::String missing = "the file is missing.";
const juce::String notAFile = "it is not an ordinary file.";
const juce::String empty = "the file is empty.";
const juce::String unsupported = "the file type is not supported.";
const juce::String notSound = "the file is damaged or is not a sound file.";
const juce::String cutShort = "the file is cut short and holds almost no sound.";

// A recording cut short (by a program that ended while writing it) still plays what it holds;
// less than this of it is no song.
constexpr double shortestCutShortSeconds = 1.0;

bool isOrdinaryFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), error);
}

/** Uncompressed sound takes a fixed number of bytes a frame, so the file's size bounds its length. */
bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}
} // namespace

void registerSongFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats(); // WAV, AIFF, FLAC, Ogg Vorbis and MP3 in this build
    formats.registerFormat (new DecoderFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> openSongFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& problem)
{
    problem.clear();
    const auto refuse = [&problem] (const juce::String& why)
    {
        problem = why;
        return std::unique_ptr<juce::AudioFormatReader>();
    };
    if (! file.exists())
        return refuse (missing);
    if (! isOrdinaryFile (file))
        return refuse (notAFile);
    const auto bytes = file.getSize();
    if (bytes == 0)
        return refuse (empty);

    DecoderFormat* decoder = nullptr;
    bool claimed = false;
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (auto* d = dynamic_cast<DecoderFormat*> (format))
            decoder = d;
        if (! format->canHandleFile (file))
            continue;
        claimed = true;
        if (auto stream = file.createInputStream())
        {
            if (decoder == format)
            {
                DecoderFormat::Failure failure;
                reader.reset (decoder->openReader (stream.release(), failure));
                if (reader == nullptr && failure == DecoderFormat::Failure::unsupported)
                    return refuse (unsupported);
            }
            else
            {
                reader.reset (format->createReaderFor (stream.release(), true));
            }
        }
    }

    // A file JUCE's own reader turned down may still be sound the decoder knows (a WAV of
    // compressed sound, as some phones record; a file with the wrong name).
    if (reader == nullptr && claimed && decoder != nullptr && ! decoder->canHandleFile (file))
        if (auto stream = file.createInputStream())
        {
            DecoderFormat::Failure failure;
            reader.reset (decoder->openReader (stream.release(), failure));
        }

    if (reader == nullptr)
        return refuse (claimed ? notSound : unsupported);
    if (reader->sampleRate <= 0.0 || reader->numChannels == 0 || reader->lengthInSamples <= 0)
        return refuse (notSound);

    if (isUncompressed (*reader))
    {
        const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels) * reader->bitsPerSample / 8;
        const auto framesHeld = bytesPerFrame > 0 ? bytes / bytesPerFrame : 0;
        if (reader->lengthInSamples > framesHeld)
        {
            if (static_cast<double> (framesHeld) < shortestCutShortSeconds * reader->sampleRate)
                return refuse (cutShort);
            reader->lengthInSamples = framesHeld;
        }
    }
    return reader;
}

SongCheck checkSongFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    SongCheck check;
    check.file = file;
    if (const auto reader = openSongFile (formats, file, check.problem))
        check.song = { file.getFullPathName(), file.getFileNameWithoutExtension(),
                       static_cast<double> (reader->lengthInSamples) / reader->sampleRate };
    return check;
}
