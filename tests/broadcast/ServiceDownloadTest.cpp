// Saving an earlier service from the real local listening service: a broadcast of segments as
// one ADTS file that ffmpeg decodes to the service's length, an uploaded file as it was sent,
// and downloads that fail half way leaving nothing under the final name.
#include "broadcast/ServiceDownload.h"

#include "broadcast/RecordedServices.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Concatenates the blocks in order; a saved broadcast must equal this concatenation byte for byte.
juce::MemoryBlock joined (const juce::Array<juce::MemoryBlock>& blocks)
{
    juce::MemoryOutputStream out;
    for (const auto& b : blocks)
        out << b;
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Every file in a folder, hidden ones too. */
juce::StringArray namesIn (const juce::File& folder)
{
    // The first listing skips hidden files; the second adds dot-named ones, so a leftover hidden
    // partial file would still show up. Sorting makes comparisons independent of directory order.
    juce::StringArray names;
    for (const auto& f :
         folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (f.getFileName());
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere (f.getFileName());
    names.sort (false);
    return names;
}

// Looks up the id in the service's recordings list and returns its "seconds" field, or -1 if the
// id is absent or the reply lacks a recordings array.
double listedSeconds (const ServiceClient& client, const juce::String& id)
{
    const auto reply =
        client.request ("GET", "/api/booth/demo/recordings", recorded::code, std::nullopt, "application/json", 20000);
    if (const auto* list = reply.json["recordings"].getArray())
        for (const auto& r : *list)
            if (r["id"].toString() == id)
                return (double) r["seconds"];
    return -1.0;
}
} // namespace

TEST (ServiceDownload, ABroadcastBecomesOneAacThatDecodesToItsLength)
{
    ListeningService service;
    ASSERT_TRUE (service.running());
    const ServiceClient client (service.baseUrl());
    const auto frames = recorded::aacFrames (40.0);
    // 282 frames of 1024 samples at 48000 Hz is 6.016 s, the length of one segment, so this
    // asserts more than six segments.
    ASSERT_GT (frames.size(), 6 * 282);
    const auto id = recorded::broadcastFrames (client, "Evening", frames);
    ASSERT_TRUE (id.isNotEmpty());

    TempFolder folder;
    const auto target = folder / "Evening.aac";
    std::vector<int> progress;
    const auto why = saveServiceToFile (client, recorded::slug, id, false, target,
                                        [&] (int percent) { progress.push_back (percent); });
    ASSERT_EQ (why, "");
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("Evening.aac"));

    // The segments' frames exactly, without their ID3 tags.
    EXPECT_TRUE (bytesOf (target) == joined (frames));
    // The segment count rounds up, and progress is reported at every fifth segment as 100 * i /
    // segments. For example, 1875 frames make (1875 + 281) / 282 = 7 segments, giving reports of 0
    // and 500 / 7 = 71.
    const int segments = (frames.size() + 281) / 282;
    std::vector<int> expected;
    for (int i = 0; i < segments; i += 5)
        expected.push_back (100 * i / segments);
    EXPECT_EQ (progress, expected);

    juce::String ffmpegSaid;
    // The decoded length in seconds must agree with the listed duration to within 0.03 s, and the
    // listed duration with frames × 1024 / 48000 to within 0.01 s.
    const auto decoded = audiofiles::decodeWithFfmpeg (target.getFullPathName(), &ffmpegSaid);
    ASSERT_GT (decoded.getNumSamples(), 0) << ffmpegSaid;
    const auto seconds = listedSeconds (client, id);
    EXPECT_NEAR (decoded.getNumSamples() / 48000.0, seconds, 0.03);
    EXPECT_NEAR (seconds, frames.size() * 1024 / 48000.0, 0.01);
    // The decoded audio must still carry a 440 Hz component above 0.05.
    EXPECT_GT (audiofiles::amplitudeAt (decoded, 0, 48000, 48000, 440.0), 0.05);
}

TEST (ServiceDownload, AnUploadedFileArrivesAsItWasSent)
{
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    // A 5 MiB random upload.
    juce::MemoryBlock original (5 << 20);
    juce::Random random (7);
    random.fillBitsRandomly (original.getData(), original.getSize());
    const auto id = recorded::uploadFile (client, original, "Old tape", "1998", 3600.0);
    ASSERT_TRUE (id.isNotEmpty());

    TempFolder folder;
    const auto target = folder / "Old tape.m4a";
    // A file of the same name already exists, so the save must replace it.
    ASSERT_TRUE (target.replaceWithText ("an older download of the same name"));
    ASSERT_EQ (saveServiceToFile (client, recorded::slug, id, true, target, {}), "");
    EXPECT_TRUE (bytesOf (target) == original);
    // Only the one name remains, so no temporary file is left beside it.
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("Old tape.m4a"));
}

TEST (ServiceDownload, AFailureHalfWayLeavesNothingUnderTheFinalName)
{
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    const auto frames = recorded::aacFrames (30.0);
    const auto broadcastId = recorded::broadcastFrames (client, "Morning", frames);
    juce::MemoryBlock upload (1 << 20);
    juce::Random (3).fillBitsRandomly (upload.getData(), upload.getSize());
    const auto fileId = recorded::uploadFile (client, upload, "Tape", "", 60.0);
    ASSERT_TRUE (broadcastId.isNotEmpty() && fileId.isNotEmpty());

    struct Case
    {
        const char* what;
        juce::String id;
        bool file;
        juce::var fault;
    };
    // Each fault has a count of 5 and hits one segment, the playlist, or the single file.
    const Case cases[] = {
        { "a segment's connection dropped", broadcastId, false,
          jsonObject ({ { "path", "/seg/demo/" + broadcastId + "/2.aac" }, { "close", true }, { "count", 5 } }) },
        { "a segment refused", broadcastId, false,
          jsonObject ({ { "path", "/seg/demo/" + broadcastId + "/3.aac" }, { "status", 503 }, { "count", 5 } }) },
        { "the playlist unreachable", broadcastId, false,
          jsonObject ({ { "path", "/replay/demo/" }, { "close", true }, { "count", 5 } }) },
        { "the single file dropped", fileId, true,
          jsonObject ({ { "path", "/file/demo/" + fileId }, { "close", true }, { "count", 5 } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.reset();
        service.addFault (c.fault);
        TempFolder folder;
        const auto target = folder / (c.file ? "Tape.m4a" : "Morning.aac");
        const auto keep = folder / "Other.aac";
        ASSERT_TRUE (keep.replaceWithText ("something else"));
        int lastPercent = -1;
        const auto why = saveServiceToFile (client, recorded::slug, c.id, c.file, target,
                                            [&] (int percent) { lastPercent = percent; });
        EXPECT_NE (why, "");
        // After a failure the target name is absent, the partial file is gone, and the unrelated
        // Other.aac is untouched.
        EXPECT_FALSE (target.exists());
        EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("Other.aac"));
        // Segments before the broken one were already streamed to disk, not held back.
        if (! c.file && juce::String (c.what).contains ("segment"))
        {
            // Progress is reported only at segment indices divisible by five, so a break at
            // segment 2 or 3 leaves 0 as the last report.
            EXPECT_EQ (lastPercent, 0);
        }
    }

    // A failure leaves an older file of the same name as it was.
    service.reset();
    service.addFault (
        jsonObject ({ { "path", "/seg/demo/" + broadcastId + "/4.aac" }, { "close", true }, { "count", 5 } }));
    TempFolder folder;
    const auto target = folder / "Morning.aac";
    ASSERT_TRUE (target.replaceWithText ("saved last week"));
    // Here the break comes at segment 4, and the older file under the same name must come through
    // unchanged.
    EXPECT_NE (saveServiceToFile (client, recorded::slug, broadcastId, false, target, {}), "");
    EXPECT_EQ (target.loadFileAsString(), "saved last week");
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("Morning.aac"));

    // And once the service answers again the same download works.
    service.reset();
    // reset() removes the fault, so the same call now succeeds and replaces last week's content.
    EXPECT_EQ (saveServiceToFile (client, recorded::slug, broadcastId, false, target, {}), "");
    EXPECT_TRUE (bytesOf (target) == joined (frames));
}

TEST (ServiceDownload, SegmentsGoToDiskAsTheyComeAndTakeTheNameOnlyAtTheEnd)
{
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    const auto frames = recorded::aacFrames (40.0);
    const auto id = recorded::broadcastFrames (client, "Vigil", frames);
    ASSERT_TRUE (id.isNotEmpty());
    // The fifth segment is slow to come: meanwhile the first four must already be on disk.
    service.addFault (jsonObject ({ { "path", "/seg/demo/" + id + "/4.aac" }, { "delayMs", 3000 } }));
    // The byte size of the first four segments, 4 × 282 frames. While segment 4 is held for 3 s,
    // some file must reach exactly this size.
    juce::int64 firstFour = 0;
    for (int i = 0; i < 4 * 282; ++i)
        firstFour += (juce::int64) frames.getReference (i).getSize();

    TempFolder folder;
    const auto target = folder / "Vigil.aac";
    std::atomic<bool> done{ false };
    juce::String why;
    // The download runs on its own thread while this one polls every 20 ms.
    std::thread download (
        [&]
        {
            why = saveServiceToFile (client, recorded::slug, id, false, target, {});
            done = true;
        });

    std::set<juce::int64> sizesOnDisk;
    bool finalNameEarly = false;
    while (! done)
    {
        // The ".*" pattern lists only dot-named files, which is where the sizes of the partial
        // download are collected.
        for (const auto& f : folder.get().findChildFiles (juce::File::findFiles, false, ".*"))
            sizesOnDisk.insert (f.getSize());
        // Records whether the final name appeared while the download was still running.
        finalNameEarly = finalNameEarly || (! done && target.exists());
        juce::Thread::sleep (20);
    }
    download.join();
    EXPECT_EQ (why, "");
    EXPECT_EQ (sizesOnDisk.count (firstFour), 1u);
    EXPECT_FALSE (finalNameEarly);
    EXPECT_TRUE (bytesOf (target) == joined (frames));
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("Vigil.aac"));
}

TEST (ServiceDownload, StoppingEndsADownloadWhoseServiceHasGoneQuiet)
{
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    juce::MemoryBlock upload (1 << 20);
    juce::Random (5).fillBitsRandomly (upload.getData(), upload.getSize());
    const auto fileId = recorded::uploadFile (client, upload, "Tape", "", 60.0);
    const auto broadcastId = recorded::broadcastFrames (client, "Dusk", recorded::aacFrames (13.0));
    ASSERT_TRUE (fileId.isNotEmpty() && broadcastId.isNotEmpty());

    const struct
    {
        const char* what;
        juce::String id;
        bool file;
        juce::String path;
    } cases[] = {
        { "the single file", fileId, true, "/file/demo/" + fileId },
        { "a segment", broadcastId, false, "/seg/demo/" + broadcastId + "/1.aac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.reset();
        // Far longer than the stall limit: only the stop request can end it in time.
        service.addFault (jsonObject ({ { "path", c.path }, { "delayMs", 120000 } }));
        TempFolder folder;
        const auto target = folder / "Saved.aac";

        struct Downloader : juce::Thread
        {
            explicit Downloader (std::function<juce::String()> job)
                : Thread ("Download")
                , work (std::move (job))
            {
            }
            void run() override { why = work(); }
            std::function<juce::String()> work;
            juce::String why;
        } downloader ([&] { return saveServiceToFile (client, recorded::slug, c.id, c.file, target, {}); });

        downloader.startThread();
        ASSERT_TRUE (waitUntil ([&] { return service.requestsOf ("GET", c.path).size() == 1; }, 20000));
        juce::Thread::sleep (1500);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        downloader.signalThreadShouldExit();
        EXPECT_TRUE (downloader.waitForThreadToExit (20000));
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;
        std::cout << "[ figure ] stopping a download held by " << c.what << ": " << took << " ms\n";
        // Stopping must end the download within 2.5 s with the exact stop message and leave the
        // folder empty, with no partial file.
        EXPECT_LT (took, 2500.0);
        EXPECT_EQ (downloader.why, "The download was stopped.");
        EXPECT_TRUE (namesIn (folder.get()).isEmpty()) << namesIn (folder.get()).joinIntoString (", ");
    }
}

TEST (ServiceDownload, AFolderThatCannotBeWrittenSaysSo)
{
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    const auto id = recorded::broadcastFrames (client, "Noon", recorded::aacFrames (7.0));
    ASSERT_TRUE (id.isNotEmpty());
    TempFolder folder;
    const auto notAFolder = folder / "plain file";
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    // The target's parent is an ordinary file, so the folder cannot be written. The reason must
    // say so, and nothing new may appear beside that file.
    const auto why = saveServiceToFile (client, recorded::slug, id, false, notAFolder.getChildFile ("Noon.aac"), {});
    EXPECT_TRUE (why.startsWith ("Could not write the file in")) << why;
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("plain file"));
}

// The tag size sits in header bytes 6 to 9 as 7-bit digits. {0,0,0,1} gives 10 + 1 = 11 bytes, and
// {0,0,1,0} gives 10 + 128 = 138, which is returned even past the end of the data. Ten bytes
// alone, or "ID2", count as no tag.
TEST (ServiceDownload, Id3TagsAreSkippedByTheirStoredSize)
{
    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock b;
        for (auto v : values)
            b.append (&v, 1);
        return b;
    };
    struct Case
    {
        juce::MemoryBlock data;
        size_t skip;
    };
    const Case cases[] = {
        { bytes ({ 0xFF, 0xF1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), 0 },             // no tag: whole
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 1 }), 0 },                    // 10 bytes: too short to be a tag
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 1, 0xFF }), 11 },             // a one-byte tag, nothing after
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 1, 0xAA, 0xFF, 0xF1 }), 11 }, // the rest is kept
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0, 0xAA, 0xBB }), 10 + 128 }, // past the end: nothing
        { bytes ({ 'I', 'D', '3', 4, 0, 0, 1, 2, 3, 4, 0 }), 10 + (((1 * 128 + 2) * 128 + 3) * 128 + 4) },
        { bytes ({ 'I', 'D', '2', 4, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB }), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (id3TagLength (c.data.getData(), c.data.getSize()), c.skip) << c.data.toBase64Encoding();

    // A tag made by makeId3Tag must be measured at exactly id3TagBytes, so the writer and the
    // reader agree.
    const auto tag = segmentformat::makeId3Tag (123456);
    EXPECT_EQ (id3TagLength (tag.getData(), tag.getSize()), (size_t) segmentformat::id3TagBytes);
}

TEST (ServiceDownload, PlaylistLinesStartingWithSegAreTheSegmentsInOrder)
{
    // Lines are trimmed of spaces and "\r". Only those starting with "/seg/" are kept, in order;
    // comments, absolute URLs and "/segment/x" are dropped.
    const juce::String playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:7\n#EXTINF:6.016,\n  /seg/demo/ab/0.aac  \r\n"
                                  "#EXTINF:6.016,\nhttp://other/seg/x.aac\n/seg/demo/ab/1.aac\n# /seg/not\n"
                                  "/segment/x\n/seg/demo/ab/2.aac";
    EXPECT_EQ (segmentPathsOf (playlist),
               juce::StringArray ("/seg/demo/ab/0.aac", "/seg/demo/ab/1.aac", "/seg/demo/ab/2.aac"));
}
