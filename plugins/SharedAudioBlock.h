#pragma once

#include "base/AudioFacts.h"

#include <juce_core/juce_core.h>

#include <memory>

/** One 10 ms stereo block shared between a plugin chain and its helper process, with the two
    signals that hand it over: "req" (the chain wrote a block) and "rep" (the helper wrote it
    back). All three are named kernel objects derived from the chain's id the same way on both
    sides. The memory is exactly 3840 bytes without a header: 480 left samples, then 480 right
    samples, 32-bit floats in the machine's (little-endian) order.

    The signals behave as auto-reset events: a signal never counts above one, a successful wait
    consumes it, and a reset drains it. Each signal has one signalling side only.

    The platform part lives in SharedAudioBlock_<platform>.cpp. */
class SharedAudioBlock
{
public:
    static constexpr int numFrames = audio::blockFrames; ///< one mixer block
    static constexpr int numBytes = 2 * numFrames * (int) sizeof (float);
    static_assert (numBytes == 3840, "the helper and the chain agree on this size");

    /** The chain's side, when the chain is created: makes the memory and both signals with
        permissions for this user only, replacing stale objects of the same names (left by a
        run that was killed). Returns nullptr when the system refuses. Message thread;
        allocates. */
    static std::unique_ptr<SharedAudioBlock> create (const juce::String& id);

    /** The helper's side, on "open": opens the objects that the chain made. Returns nullptr
        unless all three opened. Allocates. */
    static std::unique_ptr<SharedAudioBlock> open (const juce::String& id);

    /** Unmaps and closes; the creating side also removes the names from the system. */
    ~SharedAudioBlock();

    /** The system's name of one of the three objects: suffix "map", "req" or "rep". */
    static juce::String objectName (const juce::String& id, const juce::String& suffix);

    /** The 480 left samples and, right after them, the 480 right samples. */
    float* left() const noexcept { return samples; }
    float* right() const noexcept { return samples + numFrames; }

    // The hand-over. Real-time safe: no allocation, no lock, only the signal's own system call.

    /** Chain side: a block is ready. */
    void signalRequest() noexcept;

    /** Helper side: waits up to timeoutMs for a block; true when one arrived. */
    bool waitForRequest (int timeoutMs) noexcept;

    /** Helper side: the processed block is back in place. */
    void signalReply() noexcept;

    /** Chain side: waits up to timeoutMs (0 polls) for the processed block; true when it came. */
    bool waitForReply (int timeoutMs) noexcept;

    /** Chain side: drops a reply that nobody waits for any more. */
    void resetReply() noexcept;

private:
    struct Native; // the platform's handles

    SharedAudioBlock (std::unique_ptr<Native> native, float* samples);

    std::unique_ptr<Native> native;
    float* samples = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SharedAudioBlock)
};
