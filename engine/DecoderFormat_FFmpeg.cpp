// Song files decoded by FFmpeg: libavformat finds the stream of sound in the container,
// libavcodec decodes it and libswresample turns its samples into 32-bit float, one channel after
// another, at the file's own rate. FFmpeg reads the file only through the JUCE stream the reader
// owns and may open nothing else, so a file posing as a song (a playlist, say) cannot make it
// reach another file or the network; and only the containers songs come in are even probed.
#include "engine/DecoderFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <mutex>

namespace
{
const juce::String decodedFormatName = "Decoded audio";
constexpr int ioBufferBytes = 32768;
constexpr int maxChannels = 32;
// Each name is one of FFmpeg's demuxers: MPEG-4/QuickTime (.m4a, .mp4), raw AAC (ADTS), ASF
// (Windows Media), Ogg (Opus), Matroska/WebM, and the plain formats a misnamed file may be in.
constexpr const char* allowedContainers = "mov,aac,asf,ogg,matroska,mp3,wav,flac,aiff";

int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    const int got = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (opaque);
    const auto total = stream.getTotalLength();
    if ((whence & AVSEEK_SIZE) != 0)
        return total >= 0 ? total : AVERROR (ENOSYS);

    juce::int64 target = -1;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = stream.getPosition() + offset;
            break;
        case SEEK_END:
            target = total >= 0 ? total + offset : -1;
            break;
        default:
            break;
    }
    if (target < 0 || ! stream.setPosition (target))
        return AVERROR (EIO);
    return target;
}

int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

/** One pass of decoding through a file: the container, the decoder and the sample converter. */
struct Decoder
{
    ~Decoder()
    {
        swr_free (&convert);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format); // leaves our own stream context alone
        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* convert = nullptr;
    int streamIndex = -1;
    bool inputEnded = false;

    // What the converter was made for; a frame that differs makes a new one.
    int convertFormat = -1, convertChannels = 0, convertRate = 0;

    const AVStream& stream() const { return *format->streams[streamIndex]; }

    /** The next frame's samples into out (planar float), resized to hold them; 0 at the end. */
    int decodeInto (juce::AudioBuffer<float>& out, int channels, int rate)
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);
            if (received == 0)
            {
                const int converted = convertFrame (out, channels, rate);
                av_frame_unref (frame);
                if (converted > 0)
                    return converted;
                continue;
            }
            if (received != AVERROR (EAGAIN) || inputEnded)
                return 0; // the end, or a decoder that cannot go on

            if (av_read_frame (format, packet) < 0)
            {
                inputEnded = true;
                avcodec_send_packet (codec, nullptr); // the decoder gives what it still holds
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet (codec, packet); // a damaged packet is left out
            av_packet_unref (packet);
        }
    }

    int convertFrame (juce::AudioBuffer<float>& out, int channels, int rate)
    {
        if (frame->nb_samples <= 0)
            return 0;
        const int frameChannels = frame->ch_layout.nb_channels;
        if (convert == nullptr || convertFormat != frame->format || convertChannels != frameChannels ||
            convertRate != frame->sample_rate)
        {
            swr_free (&convert);
            AVChannelLayout in{}, outLayout{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default (&in, frameChannels);
            else if (av_channel_layout_copy (&in, &frame->ch_layout) < 0)
                return 0;
            av_channel_layout_default (&outLayout, channels);
            const int made =
                swr_alloc_set_opts2 (&convert, &outLayout, AV_SAMPLE_FMT_FLTP, rate, &in,
                                     static_cast<AVSampleFormat> (frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit (&in);
            av_channel_layout_uninit (&outLayout);
            if (made < 0 || swr_init (convert) < 0)
            {
                swr_free (&convert);
                return 0;
            }
            convertFormat = frame->format;
            convertChannels = frameChannels;
            convertRate = frame->sample_rate;
        }

        const int capacity = swr_get_out_samples (convert, frame->nb_samples);
        if (capacity <= 0)
            return 0;
        out.setSize (channels, capacity, false, false, true);
        return swr_convert (convert, reinterpret_cast<uint8_t**> (const_cast<float**> (out.getArrayOfWritePointers())),
                            capacity, const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
    }
};

/** Opens the file in the stream from its start, ready to decode its first frame of sound. */
std::unique_ptr<Decoder> openDecoder (juce::InputStream& input, const juce::String& nameHint,
                                      DecoderFormat::Failure& failure)
{
    // FFmpeg writes its complaints about damaged files to standard error; the booth reports
    // through its own log.
    static std::once_flag quietFfmpeg;
    std::call_once (quietFfmpeg, [] { av_log_set_level (AV_LOG_ERROR); });

    failure = DecoderFormat::Failure::notSound;
    if (! input.setPosition (0))
        return nullptr;

    auto d = std::make_unique<Decoder>();
    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferBytes));
    if (buffer == nullptr)
        return nullptr;
    d->io = avio_alloc_context (buffer, ioBufferBytes, 0, &input, readFromStream, nullptr, seekInStream);
    if (d->io == nullptr)
    {
        av_free (buffer);
        return nullptr;
    }
    d->format = avformat_alloc_context();
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->format == nullptr || d->packet == nullptr || d->frame == nullptr)
        return nullptr;
    d->format->pb = d->io;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->format->io_open = refuseToOpen;

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", allowedContainers, 0);
    // The file's name only helps to tell its container (a raw AAC stream has no signature).
    const int opened = avformat_open_input (&d->format, nameHint.toRawUTF8(), nullptr, &options);
    av_dict_free (&options);
    if (opened < 0 || avformat_find_stream_info (d->format, nullptr) < 0)
        return nullptr; // a failed open has freed the container context already

    const AVCodec* decoder = nullptr;
    d->streamIndex = av_find_best_stream (d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->streamIndex == AVERROR_DECODER_NOT_FOUND)
        failure = DecoderFormat::Failure::unsupported;
    if (d->streamIndex < 0 || decoder == nullptr)
        return nullptr;

    d->codec = avcodec_alloc_context3 (decoder);
    if (d->codec == nullptr || avcodec_parameters_to_context (d->codec, d->stream().codecpar) < 0)
        return nullptr;
    d->codec->pkt_timebase = d->stream().time_base;
    if (avcodec_open2 (d->codec, decoder, nullptr) < 0)
        return nullptr; // a decoder that cannot start on what the file holds: damaged
    if (d->codec->sample_rate <= 0 || d->codec->ch_layout.nb_channels <= 0 ||
        d->codec->ch_layout.nb_channels > maxChannels)
        return nullptr;

    failure = DecoderFormat::Failure::none;
    return d;
}

//==============================================================================
class DecodedReader final : public juce::AudioFormatReader
{
public:
    DecodedReader (juce::InputStream* source, const juce::String& hint)
        : juce::AudioFormatReader (source, decodedFormatName)
        , nameHint (hint)
    {
    }

    /** Opens the file; false (and why) when it holds no sound this reader can give. */
    bool open (DecoderFormat::Failure& failure)
    {
        decoder = openDecoder (*input, nameHint, failure);
        if (decoder == nullptr)
            return false;

        sampleRate = decoder->codec->sample_rate;
        numChannels = static_cast<unsigned int> (decoder->codec->ch_layout.nb_channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = measureLength();

        // A file is sound only when sound comes out of it.
        if (lengthInSamples <= 0 || ! decodeNext())
        {
            failure = DecoderFormat::Failure::notSound;
            return false;
        }
        return true;
    }

    /** Lets go of the stream without deleting it (for a caller that keeps it on failure). */
    void releaseStream() { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        while (numSamples > 0 && decoder != nullptr)
        {
            if (startSampleInFile < decodedFrom)
            {
                // Backwards, which a song player only does to start a song again: from the top.
                if (! rewind())
                    break;
                continue;
            }
            if (startSampleInFile >= decodedFrom + decodedCount)
            {
                // Forwards: what lies between is decoded and passed over.
                if (! decodeNext())
                    break;
                continue;
            }

            const int offset = static_cast<int> (startSampleInFile - decodedFrom);
            const int count = juce::jmin (numSamples, decodedCount - offset);
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                {
                    if (ch < static_cast<int> (numChannels))
                        juce::FloatVectorOperations::copy (dest + startOffsetInDestBuffer,
                                                           decoded.getReadPointer (ch, offset), count);
                    else
                        juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer, count);
                }
            startOffsetInDestBuffer += count;
            startSampleInFile += count;
            numSamples -= count;
        }

        // Past the end of what decodes (a file cut short): silence.
        if (numSamples > 0)
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                    juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer, numSamples);
        return true;
    }

private:
    bool decodeNext()
    {
        decodedFrom += decodedCount;
        decodedCount = decoder->decodeInto (decoded, static_cast<int> (numChannels), static_cast<int> (sampleRate));
        return decodedCount > 0;
    }

    bool rewind()
    {
        DecoderFormat::Failure failure;
        decoder = openDecoder (*input, nameHint, failure);
        decodedFrom = 0;
        decodedCount = 0;
        return decoder != nullptr && decodeNext();
    }

    /** Frames of sound in the file: the container's figure when it keeps one; when it only
        guesses from the bit rate (a raw AAC stream), the packets are counted. */
    juce::int64 measureLength()
    {
        const auto& format = *decoder->format;
        const auto& stream = decoder->stream();
        const AVRational frameTime{ 1, static_cast<int> (sampleRate) };
        if (format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        {
            if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
                return av_rescale_q (stream.duration, stream.time_base, frameTime);
            if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
                return av_rescale_q (format.duration, AV_TIME_BASE_Q, frameTime);
        }

        juce::int64 total = 0;
        bool everyPacketTimed = true;
        while (av_read_frame (decoder->format, decoder->packet) >= 0)
        {
            if (decoder->packet->stream_index == decoder->streamIndex)
            {
                everyPacketTimed = everyPacketTimed && decoder->packet->duration > 0;
                total += decoder->packet->duration;
            }
            av_packet_unref (decoder->packet);
        }
        total = everyPacketTimed ? av_rescale_q (total, stream.time_base, frameTime) : 0;

        DecoderFormat::Failure failure;
        decoder = openDecoder (*input, nameHint, failure);
        if (decoder == nullptr)
            return 0;
        if (total > 0)
            return total;

        // No timing at all: the samples themselves are counted.
        juce::int64 counted = 0;
        for (int got;
             (got = decoder->decodeInto (decoded, static_cast<int> (numChannels), static_cast<int> (sampleRate))) > 0;)
            counted += got;
        decoder = openDecoder (*input, nameHint, failure);
        return decoder != nullptr ? counted : 0;
    }

    const juce::String nameHint;
    std::unique_ptr<Decoder> decoder;
    juce::AudioBuffer<float> decoded; // the frame last decoded
    juce::int64 decodedFrom = 0;      // the file position of its first sample
    int decodedCount = 0;
};
} // namespace

//==============================================================================
DecoderFormat::DecoderFormat()
    : juce::AudioFormat (decodedFormatName, juce::StringArray (".m4a", ".mp4", ".aac", ".wma", ".opus"))
{
}

juce::AudioFormatReader* DecoderFormat::openReader (juce::InputStream* source, Failure& failure)
{
    return open (source, true, failure);
}

juce::AudioFormatReader* DecoderFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    Failure failure;
    return open (source, deleteStreamIfOpeningFails, failure);
}

juce::AudioFormatReader* DecoderFormat::open (juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                              Failure& failure)
{
    failure = Failure::notSound;
    if (source == nullptr)
        return nullptr;
    juce::String hint;
    if (auto* file = dynamic_cast<juce::FileInputStream*> (source))
        hint = file->getFile().getFileName();

    auto reader = std::make_unique<DecodedReader> (source, hint);
    if (reader->open (failure))
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->releaseStream();
    return nullptr;
}
