#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Turns the broadcast's 16-bit stereo PCM at 48 kHz into AAC-LC frames of 1024 samples, each
    handed on with its 7-byte ADTS header, in order. The encoding itself is the platform's (the
    implementation file says which); the framing is ours. Encoder thread only. */
class AacEncoder
{
public:
    AacEncoder();
    ~AacEncoder(); ///< closes the encoder

    /** Sets the encoder up for a bit rate of 128000, 160000 or 192000 bits per second. Returns
        an empty text on success, else the sentence to show the operator. */
    juce::String openEncoder (int bitRate);

    /** Receives each finished ADTS frame (header included): bytes and their count. */
    using FrameCallback = std::function<void (const juce::uint8*, int)>;

    /** Encodes interleaved stereo frames (480 per mixer block). Finished frames reach onFrame
        on this thread before the call returns. False when the encoder failed. */
    bool encodeBlock (const juce::int16* interleaved, int numFrames, const FrameCallback& onFrame);

    /** Releases the encoder; whatever it still holds is dropped. */
    void closeEncoder();

    static constexpr const char* refusedQuality = "The AAC encoder refused that quality setting.";
    static constexpr const char* refusedFormat = "The AAC encoder refused the audio format.";

private:
    struct Platform;
    std::unique_ptr<Platform> platform;

    JUCE_DECLARE_NON_COPYABLE (AacEncoder)
};
