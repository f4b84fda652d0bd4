#include "broadcast/ServiceDownload.h"

#include "broadcast/HttpTransport.h"

namespace
{
constexpr int stallTimeoutMs = 30000;
constexpr int attempts = 5;
constexpr int pauseMs = 1500;
constexpr int progressEverySegments = 5;

bool exitAsked()
{
    return juce::Thread::currentThreadShouldExit();
}

/** Waits between attempts in short steps, so a thread asked to exit leaves at once. */
bool pauseBeforeRetry()
{
    for (int waited = 0; waited < pauseMs && ! exitAsked(); waited += 50)
        juce::Thread::sleep (50);
    return ! exitAsked();
}

/** What went wrong with the temporary file, in words. */
juce::String writeProblem (const juce::FileOutputStream& out, const juce::File& target)
{
    const auto reason = out.getStatus().getErrorMessage();
    return "Could not write the file in " + target.getParentDirectory().getFullPathName() +
           (reason.isNotEmpty() ? ": " + reason : juce::String (" (the disk may be full)."));
}

enum class Streamed
{
    whole,
    failedToFetch,
    failedToWrite,
    stopped
};

/** One public file of the service streamed into out from its start (out is emptied first).
    Up to five attempts, like the service client's public fetch, but without holding the file in
    memory: an uploaded service of an hour is far larger than any reply the client keeps. Such a
    download has no deadline as a whole; it ends when nothing arrives for 30 seconds. */
Streamed streamPublicFile (const ServiceClient& service, const juce::String& path, juce::FileOutputStream& out,
                           juce::String& why)
{
    http::Request request;
    request.url = service.origin() + path;
    request.stallMs = stallTimeoutMs;
    request.redirectsToFollow = 3; // a public file carries no code

    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        if (exitAsked())
            return Streamed::stopped;
        out.setPosition (0);
        out.truncate();

        juce::int64 received = 0;
        bool writeFailed = false;
        const auto response = http::send (request,
                                          [&] (int status, const void* data, size_t size)
                                          {
                                              // The body of an error reply is not the file.
                                              if (status != 200)
                                                  return false;
                                              if (! out.write (data, size))
                                              {
                                                  writeFailed = true;
                                                  return false;
                                              }
                                              received += (juce::int64) size;
                                              return true;
                                          });
        if (writeFailed)
        {
            why = writeProblem (out, out.getFile());
            return Streamed::failedToWrite;
        }
        if (response.outcome == http::Outcome::exitAsked)
            return Streamed::stopped;
        if (response.outcome == http::Outcome::answered && response.status == 200 && received > 0)
            return Streamed::whole;

        if (response.outcome == http::Outcome::stalled)
            why = "The service stopped sending for " + juce::String (stallTimeoutMs / 1000) + " seconds.";
        else if (response.status == 200)
            why = "The connection broke while the file came in.";
        else if (response.status != 0)
            why = "The service answered " + juce::String (response.status) + ".";
        else
            why = "Could not reach the service.";

        if (attempt < attempts && ! pauseBeforeRetry())
            return Streamed::stopped;
    }
    return Streamed::failedToFetch;
}

juce::String saveSegments (const ServiceClient& service, const juce::String& slug, const juce::String& id,
                           juce::FileOutputStream& out, const std::function<void (int)>& progress)
{
    juce::MemoryBlock playlist;
    if (! service.fetchPublic ("/replay/" + slug + "/" + id + ".m3u8", playlist))
        return exitAsked() ? "The download was stopped." : "Could not fetch the list of the service's pieces.";
    const auto paths = segmentPathsOf (playlist.toString());
    if (paths.isEmpty())
        return "The service holds no sound.";

    // One segment in memory at a time: each is written out before the next is fetched.
    juce::MemoryBlock segment;
    for (int i = 0; i < paths.size(); ++i)
    {
        if (i % progressEverySegments == 0 && progress)
            progress ((100 * i) / paths.size());
        if (! service.fetchPublic (paths[i], segment))
            return exitAsked()
                       ? "The download was stopped."
                       : "Could not fetch piece " + juce::String (i + 1) + " of " + juce::String (paths.size()) + ".";
        const auto skip = id3TagLength (segment.getData(), segment.getSize());
        if (skip < segment.getSize() &&
            ! out.write (static_cast<const char*> (segment.getData()) + skip, segment.getSize() - skip))
            return writeProblem (out, out.getFile());
        // Each piece goes to the disk before the next is asked for, so a full disk shows at once.
        out.flush();
        if (out.getStatus().failed())
            return writeProblem (out, out.getFile());
    }
    return {};
}
} // namespace

juce::StringArray segmentPathsOf (const juce::String& playlist)
{
    juce::StringArray paths;
    for (const auto& line : juce::StringArray::fromLines (playlist))
        if (const auto trimmed = line.trim(); trimmed.startsWith ("/seg/"))
            paths.add (trimmed);
    return paths;
}

size_t id3TagLength (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (size <= 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3')
        return 0;
    const size_t tagSize = (((size_t) b[6] * 128 + b[7]) * 128 + b[8]) * 128 + b[9];
    return 10 + tagSize;
}

juce::String saveServiceToFile (const ServiceClient& service, const juce::String& slug, const juce::String& id,
                                bool singleFile, const juce::File& target,
                                const std::function<void (int percent)>& progress)
{
    // The temporary file deletes itself when it goes out of scope unless it took the target's
    // name, so every early return below leaves nothing behind.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    juce::String why;
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return writeProblem (out, target);

        if (singleFile)
        {
            const auto result = streamPublicFile (service, "/file/" + slug + "/" + id, out, why);
            if (result == Streamed::stopped)
                return "The download was stopped.";
            if (result != Streamed::whole)
                return why.isNotEmpty() ? why : "Could not fetch the file.";
        }
        else if (why = saveSegments (service, slug, id, out, progress); why.isNotEmpty())
        {
            return why;
        }

        out.flush();
        if (out.getStatus().failed())
            return writeProblem (out, target);
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "Could not give the file its name " + target.getFullPathName() + ".";
    return {};
}
