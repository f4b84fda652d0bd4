// Broadcast figures: how fast our encoder layer encodes compared with the ffmpeg command line
// using the same encoder and bit rate, and how fast the uploader catches up after an outage
// against the local listening service on loopback.
//   broadcast_bench [encodeSeconds=120] [outageMinutes=5]
#include "base/Folders.h"
#include "broadcast/AacEncoder.h"
#include "broadcast/BroadcastEncoder.h"
#include "broadcast/SegmentUploader.h"
#include "broadcast/ServiceClient.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// 480 frames is 10 ms at the 48000 Hz rate used throughout, so each encodeBlock call takes one
// mixer-sized block.
constexpr int blockFrames = 480;
// Matches the "192k" given to ffmpeg below, so both encoders work at the same bit rate.
constexpr int bitRate = 192000;

/** The program's sample sound (speech, then music), looped to the length asked, as 16-bit PCM. */
std::vector<juce::int16> samplePcm (int seconds)
{
    const auto sample = audiofiles::readAudio (juce::File (LUMENHALL_SOURCE_DIR "/media/service-sample.ogg"));
    // Interleaved stereo: two int16 per frame, so 120 s gives 120 × 48000 × 2 = 11,520,000 values.
    std::vector<juce::int16> pcm ((size_t) seconds * 48000 * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
    {
        // The sample loops by wrapping the frame index, e.g. frame 2500 of a 1000-frame sample
        // reads frame 500.
        const auto at = (int) (i % (size_t) sample.getNumSamples());
        pcm[2 * i] = toPcm16 (sample.getSample (0, at));
        // The right side reads the last channel, so a mono sample fills both sides with the same
        // signal.
        pcm[2 * i + 1] = toPcm16 (sample.getSample (sample.getNumChannels() - 1, at));
    }
    return pcm;
}

void encodingSpeed (int seconds)
{
    const auto pcm = samplePcm (seconds);

    AacEncoder encoder;
    encoder.openEncoder (bitRate);
    size_t bytes = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Only whole blocks are encoded, and a tail shorter than 480 frames is dropped; 120 s is
    // exactly 12000 blocks.
    for (size_t frame = 0; frame + blockFrames <= pcm.size() / 2; frame += blockFrames)
        encoder.encodeBlock (pcm.data() + 2 * frame, blockFrames,
                             [&] (const juce::uint8*, int n) { bytes += (size_t) n; });
    const auto oursSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    TempFolder temp;
    const auto raw = temp / "pcm.raw";
    raw.replaceWithData (pcm.data(), pcm.size() * sizeof (juce::int16));
    const auto cliStarted = juce::Time::getMillisecondCounterHiRes();
    // The ffmpeg time includes starting the process and reading the raw file, which the in-process
    // timing above does not.
    audiofiles::ffmpeg ({ "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", raw.getFullPathName(), "-c:a", "aac", "-b:a",
                          "192k", "-f", "adts", (temp / "cli.aac").getFullPathName() });
    const auto cliSeconds = (juce::Time::getMillisecondCounterHiRes() - cliStarted) / 1000.0;

    // A ratio above 1 means ffmpeg took longer than our encoder.
    std::cout << "Encoding " << seconds << " s of speech and music at 192 kbit/s:\n"
              << "  ours        " << juce::String (oursSeconds, 2) << " s  (" << juce::String (seconds / oursSeconds, 1)
              << "x real time, " << bytes << " bytes)\n"
              << "  ffmpeg CLI  " << juce::String (cliSeconds, 2) << " s  (" << juce::String (seconds / cliSeconds, 1)
              << "x real time, " << (temp / "cli.aac").getSize() << " bytes)\n"
              << "  ratio (ffmpeg time / ours) " << juce::String (cliSeconds / oursSeconds, 2) << "\n";
}

void catchUpSpeed (int minutes)
{
    ListeningService service;
    TempFolder temp;
    setBacklogFolder (temp / "waiting");

    // Real AAC frames, written into the uploader while the service refuses every segment.
    std::vector<juce::MemoryBlock> frames;
    {
        const auto pcm = samplePcm (20);
        AacEncoder encoder;
        encoder.openEncoder (bitRate);
        for (size_t frame = 0; frame + blockFrames <= pcm.size() / 2; frame += blockFrames)
            encoder.encodeBlock (pcm.data() + 2 * frame, blockFrames,
                                 [&] (const juce::uint8* b, int n) { frames.emplace_back (b, (size_t) n); });
    }

    // Every segment PUT fails with 500, and the count is large enough that the fault outlasts the
    // whole outage.
    service.addFault (jsonObject (
        { { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 1000000 } }));
    SegmentUploader uploader{ ServiceClient (service.baseUrl()) };
    juce::String error;
    if (! uploader.start ("DEMO2024", "demo", "Catch-up", error))
    {
        std::cout << "could not start: " << error << "\n";
        return;
    }
    // A segment is 282 AAC frames of 1024 samples (about 6.02 s). For 5 minutes: 14,400,000 /
    // 288,768 = 49, plus 1 gives 50 segments.
    const int segments = minutes * 60 * 48000 / (282 * 1024) + 1;
    // The frames cycle through the 20 s of encoded audio, 282 for each segment counted.
    for (int i = 0; i < segments * 282; ++i)
        uploader.write (frames[(size_t) i % frames.size()].getData(), frames[(size_t) i % frames.size()].getSize());

    service.admin ("DELETE", "/faults"); // the internet is back
    // The loop has no time limit, so the bench waits until the whole backlog has been accepted.
    while (uploader.sent() < segments)
        juce::Thread::sleep (10);

    juce::Array<juce::int64> times;
    for (const auto& r : service.requests())
        if (r["method"].toString() == "PUT" && (int) r["status"] == 200)
            times.add ((juce::int64) r["time"]);
    // Wall time runs from the first to the last successful PUT, not from the moment the faults
    // were cleared.
    const auto wallSeconds = (times.getLast() - times.getFirst()) / 1000.0;
    // Counts segments − 1 because that span covers one fewer interval than there are uploads; 50
    // segments gives 49 × 282 × 1024 / 48000 ≈ 294.8 s.
    const auto audioSeconds = (segments - 1) * 282 * 1024 / 48000.0;
    std::cout << "Catching up " << segments << " segments (" << minutes << " minutes) after an outage, on loopback:\n"
              << "  " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (wallSeconds, 2)
              << " s: " << juce::String (audioSeconds / wallSeconds, 1) << " s of audio per second\n";
    uploader.finish();
    while (! uploader.isDone())
        juce::Thread::sleep (10);
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE for the whole run, before either measurement.
    juce::ScopedJuceInitialiser_GUI juce;
    // The optional arguments are encodeSeconds and then outageMinutes, defaulting to 120 and 5.
    encodingSpeed (argc > 1 ? std::atoi (argv[1]) : 120);
    catchUpSpeed (argc > 2 ? std::atoi (argv[2]) : 5);
    return 0;
}
