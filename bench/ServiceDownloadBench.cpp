// Saving an earlier service made of segments: the time and the program's peak memory for a
// service of the given length (60 minutes by default: 600 six-second segments) from the local
// listening service on loopback. The segments are one real 6.016-second AAC segment (encoded
// by ffmpeg) sent again under new numbers, each with its own ID3 time stamp.
//   service_download_bench [MINUTES=60]
#include "broadcast/RecordedServices.h"
#include "broadcast/ServiceDownload.h"

#include <fstream>
#include <iostream>
#include <string>

namespace
{
/** A line of /proc/self/status in kB ("VmHWM", "VmRSS"). */
long statusKb (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::stol (line.substr (key.size() + 1));
    return -1;
}

/** Starts the peak (VmHWM) afresh from the current resident size. */
void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}
} // namespace

int main (int argc, char** argv)
{
    const int minutes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 60;
    const int segments = minutes * 10;

    ListeningService service;
    if (! service.running())
    {
        std::cerr << "The local listening service did not start.\n";
        return 1;
    }
    const ServiceClient client (service.baseUrl());
    const auto frames = recorded::aacFrames (6.1);
    if (frames.size() < segmentformat::framesPerSegment)
    {
        std::cerr << "ffmpeg gave no AAC frames.\n";
        return 1;
    }

    // Each segment is made just before it is sent, so that the upload leaves nothing large
    // behind in this process before the download is measured.
    std::cout << "Uploading " << segments << " segments (" << minutes << " minutes)..." << std::endl;
    const auto uploadStart = juce::Time::getMillisecondCounterHiRes();
    const auto started =
        client.postJson ("/api/booth/demo/start", recorded::code, jsonObject ({ { "title", "Bench" } }));
    const auto id = replyText (started.json, "session");
    juce::int64 audioBytes = 0;
    for (int i = 0; i < segments && id.isNotEmpty(); ++i)
    {
        juce::MemoryOutputStream out;
        out << segmentformat::makeId3Tag ((juce::int64) i * segmentformat::framesPerSegment *
                                          segmentformat::ticksPerAacFrame);
        for (int f = 0; f < segmentformat::framesPerSegment; ++f)
        {
            out << frames.getReference (f);
            audioBytes += (juce::int64) frames.getReference (f).getSize();
        }
        const auto reply = client.request ("PUT",
                                           "/api/booth/demo/seg?session=" + id + "&seq=" + juce::String (i) +
                                               "&dur=" + recorded::durationOf (segmentformat::framesPerSegment),
                                           recorded::code, out.getMemoryBlock(), "audio/aac", 20000);
        if (reply.status != 200)
        {
            std::cerr << "Segment " << i << " was refused: " << reply.status << " " << reply.body << "\n";
            return 1;
        }
    }
    if (id.isEmpty() ||
        client.postJson ("/api/booth/demo/stop", recorded::code, jsonObject ({ { "session", id } })).status != 200)
    {
        std::cerr << "The broadcast could not be started or stopped.\n";
        return 1;
    }
    std::cout << "  uploaded in " << (juce::Time::getMillisecondCounterHiRes() - uploadStart) / 1000.0 << " s"
              << std::endl;

    TempFolder folder;
    const auto target = folder / "Bench.aac";
    resetPeak();
    const auto before = statusKb ("VmRSS");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto why = saveServiceToFile (client, recorded::slug, id, false, target, {});
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto peak = statusKb ("VmHWM");

    if (why.isNotEmpty() || target.getSize() != audioBytes)
    {
        std::cerr << "The download failed: " << why << " (" << target.getSize() << " of " << audioBytes << " bytes)\n";
        return 1;
    }
    std::cout << "Download of a " << minutes << "-minute service (" << segments << " segments, "
              << juce::String (target.getSize() / 1048576.0, 1) << " MB):\n"
              << "  time            " << juce::String (seconds, 2) << " s ("
              << juce::String (seconds * 1000.0 / segments, 1) << " ms a segment)\n"
              << "  resident before " << before / 1024.0 << " MB\n"
              << "  peak during     " << peak / 1024.0 << " MB (+" << (peak - before) / 1024.0 << " MB)\n";
    return 0;
}
