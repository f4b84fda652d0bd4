// The AAC encoder on platforms with FFmpeg: libavcodec's native "aac" encoder (AAC-LC). It takes
// planar float in frames of exactly 1024 samples, so the 480-frame blocks are gathered first.
#include "broadcast/AacEncoder.h"
#include "broadcast/SegmentFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace
{
constexpr const char* missingLibraries =
    "This computer is missing the FFmpeg sound libraries. Install FFmpeg (the libavcodec package).";
constexpr const char* missingAacEncoder =
    "This computer doesn't have the FFmpeg AAC encoder. Install FFmpeg (the libavcodec package).";
constexpr int channels = 2;
} // namespace

// Owns the codec context, the reusable frame and packet, and the samples gathered toward the next
// 1024-sample frame. openEncoder builds it locally and keeps it only when every step succeeds, so
// a failed open leaves no encoder and encodeBlock returns false.
struct AacEncoder::Platform
{
    ~Platform()
    {
        av_packet_free (&packet);
        av_frame_free (&frame);
        avcodec_free_context (&context);
    }

    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Stays below samplesPerAacFrame between calls. With 480-frame blocks it goes 480, then 960,
    // then on the third block reaches 1024 after 64 frames and starts again with 416 left over.
    int filled = 0; ///< samples per channel gathered in frame
    // Counts samples since the encoder opened, matching the time base of one tick per sample, so
    // each frame's pts advances by exactly 1024.
    juce::int64 nextPts = 0;
    // One scratch frame reused for every packet: the ADTS header first, then the packet's payload.
    juce::HeapBlock<juce::uint8> adtsFrame{ (size_t) segmentformat::maxAdtsFrameBytes };

    /** Hands every packet the encoder has ready to the callback. False on an encoder error. */
    bool drain (const FrameCallback& onFrame)
    {
        // Runs until the encoder wants more input (EAGAIN) or is finished (EOF); both count as
        // success.
        for (;;)
        {
            const auto result = avcodec_receive_packet (context, packet);
            if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;

            // ADTS frame length counts the 7-byte header as well as the payload.
            const auto length = packet->size + segmentformat::adtsHeaderBytes;
            const bool fits = length <= segmentformat::maxAdtsFrameBytes;
            if (fits)
            {
                segmentformat::writeAdtsHeader (adtsFrame.get(), length);
                std::memcpy (adtsFrame.get() + segmentformat::adtsHeaderBytes, packet->data, (size_t) packet->size);
                onFrame (adtsFrame.get(), length);
            }
            // Released before any return, so the packet can be received into again.
            av_packet_unref (packet);
            if (! fits)
                return false; // cannot happen at these bit rates; an ADTS frame holds 8191 bytes
        }
    }
};

AacEncoder::AacEncoder() = default;

AacEncoder::~AacEncoder()
{
    closeEncoder();
}

juce::String AacEncoder::openEncoder (int bitRate)
{
    // Reopening discards any earlier encoder, including samples it had gathered.
    closeEncoder();

    if (bitRate != 128000 && bitRate != 160000 && bitRate != 192000)
        return refusedQuality;

    // FFmpeg writes its statistics to standard error; the booth reports through its own log.
    static std::once_flag quietFfmpeg;
    // The log level is global to the process, so it is set only once.
    std::call_once (quietFfmpeg, [] { av_log_set_level (AV_LOG_ERROR); });

    const AVCodec* codec = avcodec_find_encoder_by_name ("aac");
    if (codec == nullptr)
        return missingAacEncoder;

    auto p = std::make_unique<Platform>();
    p->context = avcodec_alloc_context3 (codec);
    p->frame = av_frame_alloc();
    p->packet = av_packet_alloc();
    if (p->context == nullptr || p->frame == nullptr || p->packet == nullptr)
        return missingLibraries;

    auto* c = p->context;
    c->sample_rate = segmentformat::sampleRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default (&c->ch_layout, channels);
    c->bit_rate = bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{ 1, segmentformat::sampleRate };
    // Gathering in encodeBlock assumes frames of exactly samplesPerAacFrame samples, so any other
    // frame size is refused.
    if (avcodec_open2 (c, codec, nullptr) < 0 || c->frame_size != segmentformat::samplesPerAacFrame)
        return refusedFormat;

    auto* f = p->frame;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = c->frame_size;
    f->sample_rate = c->sample_rate;
    if (av_channel_layout_copy (&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer (f, 0) < 0)
        return missingLibraries;

    platform = std::move (p);
    return {};
}

bool AacEncoder::encodeBlock (const juce::int16* interleaved, int numFrames, const FrameCallback& onFrame)
{
    if (platform == nullptr)
        return false;

    auto& p = *platform;
    constexpr float scale = 1.0f / 32768.0f;
    for (int i = 0; i < numFrames; ++i)
    {
        // Made writable at the start of each frame because the encoder may still hold the buffers
        // of the frame it was last sent.
        if (p.filled == 0 && av_frame_make_writable (p.frame) < 0)
            return false;

        // Planar layout: channel 0 is left, channel 1 right; int16 scaled by 1/32768 into [-1, 1).
        reinterpret_cast<float*> (p.frame->data[0])[p.filled] = (float) interleaved[2 * i] * scale;
        reinterpret_cast<float*> (p.frame->data[1])[p.filled] = (float) interleaved[2 * i + 1] * scale;

        if (++p.filled == segmentformat::samplesPerAacFrame)
        {
            p.frame->pts = p.nextPts;
            p.nextPts += segmentformat::samplesPerAacFrame;
            p.filled = 0;
            // filled is already zero here, so after a failure the samples of this frame are not
            // resent.
            if (avcodec_send_frame (p.context, p.frame) < 0 || ! p.drain (onFrame))
                return false;
        }
    }
    return true;
}

void AacEncoder::closeEncoder()
{
    // Nothing is flushed: gathered samples and packets still inside the encoder are lost.
    platform.reset();
}
