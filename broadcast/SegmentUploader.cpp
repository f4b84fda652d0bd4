#include "broadcast/SegmentUploader.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "broadcast/SegmentFormat.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr int threadStopWaitMs = 25000;
constexpr int idleWaitMs = 500;
constexpr juce::int64 firstBackoffMs = 1000;
constexpr juce::int64 longestBackoffMs = 8000;
constexpr int stopCallAttempts = 40;
constexpr int stopCallPauseMs = 3000;
constexpr int maxProblemBodyCharacters = 200;
constexpr int maxLevelCharacters = 240;
constexpr int tempFileBufferBytes = 16384;
constexpr double secondsPerFrame = (double) segmentformat::samplesPerAacFrame / segmentformat::sampleRate;

/** Why a session id from the service cannot be used; empty when it can. Any other character is
    fine: the id travels URL-encoded and names its folder only in hexadecimal. */
juce::String sessionIdProblem (const juce::String& id)
{
    if (id.isEmpty())
        return "it is missing or not text";
    if ((int) id.getNumBytesAsUTF8() > SegmentUploader::maxSessionIdBytes)
        return "it is longer than " + juce::String (SegmentUploader::maxSessionIdBytes) + " bytes";
    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return "it holds control characters";
    return {};
}

/** Writes a whole file or reports that it could not: a full disk shows as a failed write, a
    short write or a failed flush, and each leaves a file that must not be used. The segment
    itself is flushed to the disk (JUCE's flush syncs); its small side files are written straight
    through, without a sync of their own, so the encoder thread waits on the disk once per cut. */
bool writeWholeFile (const juce::File& file, const void* data, size_t numBytes, bool syncToDisk)
{
    {
        juce::FileOutputStream out (file, syncToDisk ? (size_t) tempFileBufferBytes : 0);
        if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
            return false;
        if (numBytes > 0 && ! out.write (data, numBytes))
            return false;
        if (syncToDisk)
            out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // JUCE's flush does not report a short write of its buffer; the size on disk does.
    return file.getSize() == (juce::int64) numBytes;
}

bool writeSideFile (const juce::File& file, const juce::String& text)
{
    return writeWholeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
}

/** Refusals that sending the same bytes again will never change: the service found the segment
    itself malformed. Every other answer may change (a sign-in a proxy wants, a web filter, a
    service being restarted, a network error), so those segments are tried until they are taken. */
bool isRefusalOfTheSegment (int status)
{
    return status == 400 || status == 413 || status == 415 || status == 422;
}
} // namespace

SegmentUploader::SegmentUploader (ServiceClient client)
    : Thread ("Upload")
    , service (std::move (client))
{
}

SegmentUploader::~SegmentUploader()
{
    stopUploadThread();
}

void SegmentUploader::stopUploadThread()
{
    activeFlag = false;
    // A service call in progress sees the request and ends within a moment (ServiceClient).
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (threadStopWaitMs);
}

juce::String SegmentUploader::folderName() const
{
    // A digest rather than the id itself: an id may hold characters a file name must not, and a
    // long one spelled out would pass Windows' 260-character path limit under the user's folder.
    // FNV-1a, 64 bits: ids are few and random, and the name must be the same on every system.
    std::uint64_t digest = 14695981039346656037ull;
    for (auto p = session.toRawUTF8(); *p != 0; ++p)
    {
        digest ^= static_cast<unsigned char> (*p);
        digest *= 1099511628211ull;
    }
    return juce::String::toHexString (static_cast<juce::int64> (digest)).paddedLeft ('0', 16);
}

juce::File SegmentUploader::sessionFolder() const
{
    return backlogFolder().getChildFile (folderName());
}

juce::File SegmentUploader::setAsideFolder() const
{
    // Beside the backlog, not in it: a new broadcast empties the backlog folder.
    return backlogFolder().getSiblingFile ("set aside").getChildFile (folderName());
}

int SegmentUploader::notTakenCount() const
{
    return setAsideCount + missingCount;
}

int SegmentUploader::secondsNotTaken() const
{
    return (int) std::ceil ((double) notTakenFrames.load() * secondsPerFrame);
}

int SegmentUploader::secondsSetAside() const
{
    return (int) std::ceil ((double) setAsideFrames.load() * secondsPerFrame);
}

bool SegmentUploader::setAside (int number)
{
    const auto from = sessionFolder();
    const auto to = setAsideFolder();
    bool kept = to.createDirectory().wasOk();
    for (const auto& name : { segmentformat::segmentFileName (number), segmentformat::sideFileName (number, "len"),
                              segmentformat::sideFileName (number, "lv") })
    {
        const auto file = from.getChildFile (name);
        if (file.existsAsFile())
            kept = file.moveFileTo (to.getChildFile (name)) && kept;
    }
    return kept;
}

juce::String SegmentUploader::problem() const
{
    const juce::ScopedLock sl (statusLock);
    return problemText;
}

juce::String SegmentUploader::airName() const
{
    const juce::ScopedLock sl (statusLock);
    return airNameText;
}

void SegmentUploader::setProblem (int status, const juce::String& body)
{
    // A proxy that echoes the request would put the code on the screen and into the log.
    const auto text =
        juce::String (status) + " " + withoutCode (body, api.church().code).substring (0, maxProblemBodyCharacters);
    const juce::ScopedLock sl (statusLock);
    problemText = text;
}

bool SegmentUploader::start (const juce::String& newCode, const juce::String& newSlug, const juce::String& title,
                             juce::String& out)
{
    stopUploadThread();

    api = ServiceApi (service, { newCode, newSlug, {} });
    const auto started = api.startBroadcast (title);
    const auto& newSession = started.session;
    if (! started.started)
    {
        out = started.problem;
        return false;
    }
    if (const auto problemWithId = sessionIdProblem (newSession); problemWithId.isNotEmpty())
    {
        logLine ("The service started a broadcast without a usable session id (" + problemWithId +
                 "), so the booth did not go live.");
        out = ServiceApi::couldNotStart;
        return false;
    }

    session = newSession;
    {
        const juce::ScopedLock sl (statusLock);
        airNameText = started.title;
    }

    // Segments of an earlier session that never ended cleanly are dropped, not sent.
    backlogFolder().deleteRecursively();
    sessionFolder().createDirectory();

    {
        const juce::ScopedLock sl (builderLock);
        levels.clear();
        segmentBytes.reset();
        framesInSegment = 0;
        nextSequence = 0;
        framesBefore = 0;
        segmentsCut = 0;
    }
    {
        const juce::ScopedLock sl (lostLock);
        lostSegments.clear();
    }
    nextUpload = 0;
    pendingCount = 0;
    setAsideCount = 0;
    missingCount = 0;
    notTakenFrames = 0;
    setAsideFrames = 0;
    listenerCount = 0;
    sentCount = 0;
    {
        const juce::ScopedLock sl (statusLock);
        heardNow = {};
        finalKnown = false;
    }
    finishingFlag = false;
    doneFlag = false;
    conflictFlag = false;

    activeFlag = true;
    startThread();
    return true;
}

bool SegmentUploader::retitle (const juce::String& title, juce::String& out)
{
    if (! activeFlag || session.isEmpty())
    {
        out = "Not on the air right now. The name will go out when you press GO LIVE.";
        return false;
    }

    const auto renamed = api.renameBroadcast (session, title);
    if (renamed.renamed)
    {
        const juce::ScopedLock sl (statusLock);
        airNameText = renamed.title;
        return true;
    }
    out = renamed.problem;
    return false;
}

void SegmentUploader::write (const void* bytes, size_t numBytes)
{
    const juce::ScopedLock sl (builderLock);
    if (! activeFlag)
        return;
    segmentBytes.write (bytes, numBytes);
    if (++framesInSegment >= segmentformat::framesPerSegment)
        cutSegment();
}

void SegmentUploader::addLevels (const juce::String& levelText)
{
    const juce::ScopedLock sl (builderLock);
    if (activeFlag)
        levels << levelText;
}

void SegmentUploader::finish()
{
    {
        const juce::ScopedLock sl (builderLock);
        cutSegment();
    }
    finishingFlag = true;
    wakeUp.signal();
}

bool SegmentUploader::saveSegment (const juce::File& folder, int number)
{
    const auto finalFile = folder.getChildFile (segmentformat::segmentFileName (number));
    const auto tempFile = finalFile.withFileExtension ("tmp");
    const auto lenFile = folder.getChildFile (segmentformat::sideFileName (number, "len"));
    const auto lvFile = folder.getChildFile (segmentformat::sideFileName (number, "lv"));

    juce::MemoryOutputStream whole;
    whole << segmentformat::makeId3Tag (framesBefore * segmentformat::ticksPerAacFrame);
    whole.write (segmentBytes.getData(), segmentBytes.getDataSize());

    // The side files exist before the segment does, and the segment gets its ".aac" name only
    // when every byte of all three is on disk: a damaged segment is never sent.
    const bool saved = writeWholeFile (tempFile, whole.getData(), whole.getDataSize(), true) &&
                       writeSideFile (lenFile, juce::String (framesInSegment)) &&
                       writeSideFile (lvFile, levels.substring (0, maxLevelCharacters)) &&
                       tempFile.moveFileTo (finalFile);
    if (! saved)
    {
        tempFile.deleteFile();
        lenFile.deleteFile();
        lvFile.deleteFile();
    }
    return saved;
}

void SegmentUploader::cutSegment()
{
    if (framesInSegment == 0)
        return;

    const auto folder = sessionFolder();
    if (saveSegment (folder, nextSequence))
    {
        ++pendingCount;
    }
    else
    {
        {
            const juce::ScopedLock sl (lostLock);
            lostSegments.addRange ({ nextSequence, nextSequence + 1 });
        }
        logLine ("Could not save broadcast segment " + juce::String (nextSequence) + " in " + folder.getFullPathName() +
                 ". Its sound is lost; the broadcast goes on.");
    }

    levels.clear();
    framesBefore += framesInSegment;
    segmentBytes.reset();
    framesInSegment = 0;
    ++nextSequence;
    segmentsCut = nextSequence; // published after the file has its name
    wakeUp.signal();
}

bool SegmentUploader::wasLost (int number) const
{
    const juce::ScopedLock sl (lostLock);
    return lostSegments.contains (number);
}

int SegmentUploader::passMissing (int first, int cut)
{
    // The whole run of missing files is passed at once, with one line for it.
    const auto folder = sessionFolder();
    auto last = first;
    while (last + 1 < cut && ! wasLost (last + 1) &&
           ! folder.getChildFile (segmentformat::segmentFileName (last + 1)).existsAsFile())
        ++last;

    const auto count = last - first + 1;
    if (count == 1)
        logLine ("Broadcast segment " + juce::String (first) +
                 " was never saved, so the upload goes on with the next one.");
    else
        logLine ("Broadcast segments " + juce::String (first) + " to " + juce::String (last) +
                 " were never saved, so the upload goes on with the next one.");
    pendingCount -= count;
    missingCount += count;
    notTakenFrames += (juce::int64) count * segmentformat::framesPerSegment;
    return last + 1;
}

void SegmentUploader::run()
{
    auto backoffMs = firstBackoffMs;
    int refusals = 0;      // how often the service refused the current segment as malformed
    double gapSinceMs = 0; // when the current segment's file was first found missing

    while (! threadShouldExit())
    {
        // Read in this order: once finishing is seen, the count of cut segments is final.
        const bool ending = finishingFlag;
        const int cut = segmentsCut;

        if (nextUpload >= cut)
        {
            if (ending)
                break;
            wakeUp.wait (idleWaitMs);
            continue;
        }

        if (wasLost (nextUpload))
        {
            ++nextUpload; // logged when it was cut
            ++missingCount;
            notTakenFrames += segmentformat::framesPerSegment;
            continue;
        }

        if (! sessionFolder().getChildFile (segmentformat::segmentFileName (nextUpload)).existsAsFile())
        {
            // Saved, and gone since: give whatever moved it a moment, then let the later ones go.
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (gapSinceMs == 0)
                gapSinceMs = now;
            if (ending || now - gapSinceMs >= gapWaitMs)
            {
                nextUpload = passMissing (nextUpload, cut);
                gapSinceMs = 0;
                continue;
            }
            wakeUp.wait (idleWaitMs);
            continue;
        }
        gapSinceMs = 0;

        const auto result = uploadSegment (nextUpload, backoffMs, refusals);
        if (result == Sent::over)
            return; // taken over, or asked to exit
        if (result != Sent::retry)
        {
            ++nextUpload;
            refusals = 0;
        }
    }

    if (threadShouldExit())
        return;

    sendStopCall();
    sessionFolder().deleteRecursively();
    doneFlag = true;
}

SegmentUploader::Sent SegmentUploader::uploadSegment (int number, juce::int64& backoffMs, int& refusals)
{
    const auto folder = sessionFolder();
    const auto file = folder.getChildFile (segmentformat::segmentFileName (number));
    const auto lenFile = folder.getChildFile (segmentformat::sideFileName (number, "len"));
    const auto lvFile = folder.getChildFile (segmentformat::sideFileName (number, "lv"));
    const auto forget = [&]
    {
        file.deleteFile();
        lenFile.deleteFile();
        lvFile.deleteFile();
        --pendingCount;
    };

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto frames = lenFile.loadFileAsString().trim().getIntValue();
    if (frames < 1)
        frames = segmentformat::framesPerSegment; // a missing length reads as a full segment
    const auto duration = juce::String ((double) frames * secondsPerFrame, 3);
    const auto levelDigits = lvFile.loadFileAsString().retainCharacters ("0123456789");
    const auto reply = api.sendSegment (session, number, duration, levelDigits, bytes);

    if (reply.status == 200)
    {
        listenerCount = reply.listeners;
        {
            // A reply without a finding means the service cannot say what listeners hear now
            // (its newest segment would not decode, or it decoded none lately): the old claim goes.
            const juce::ScopedLock sl (statusLock);
            heardNow = reply.heard;
        }
        forget();
        ++sentCount;
        backoffMs = firstBackoffMs;
        return Sent::accepted;
    }

    if (reply.status == 409)
    {
        // Another computer broadcasts for this church now: stop for good, keep nothing.
        conflictFlag = true;
        activeFlag = false;
        sessionFolder().deleteRecursively();
        doneFlag = true;
        return Sent::over;
    }

    if (threadShouldExit())
        return Sent::over;

    setProblem (reply.status, reply.body);

    if (isRefusalOfTheSegment (reply.status) && ++refusals >= refusedSegmentAttempts)
    {
        // The same bytes will be refused again; waiting for them would hold every later segment.
        // They are kept, not deleted: the sound is the church's, whatever the service thinks of it.
        const auto kept = setAside (number);
        logLine ("The service refused broadcast segment " + juce::String (number) + " " + juce::String (refusals) +
                 " times (status " + juce::String (reply.status) + ": " +
                 withoutCode (reply.body, api.church().code).substring (0, maxProblemBodyCharacters).quoted() +
                 "). Listeners miss its " + juce::String ((double) frames * secondsPerFrame, 1) + " s; " +
                 (kept ? "it is kept in " + setAsideFolder().getFullPathName()
                       : juce::String ("it could not be kept on this computer")) +
                 ", and the broadcast goes on with the next segment.");
        --pendingCount;
        ++setAsideCount;
        notTakenFrames += frames;
        setAsideFrames += frames;
        backoffMs = firstBackoffMs;
        return Sent::leftOut;
    }

    wait ((int) backoffMs); // wakes early only when asked to exit
    backoffMs = juce::jmin (backoffMs * 2, longestBackoffMs);
    return threadShouldExit() ? Sent::over : Sent::retry;
}

SegmentUploader::Heard SegmentUploader::heard() const
{
    const juce::ScopedLock sl (statusLock);
    return heardNow;
}

void SegmentUploader::setFinalLoudness (double lufs, double truePeakDbtp)
{
    const juce::ScopedLock sl (statusLock);
    finalLufs = lufs;
    finalPeakDbtp = truePeakDbtp;
    finalKnown = true;
}

void SegmentUploader::sendStopCall()
{
    std::optional<BroadcastLoudness> loudness;
    {
        const juce::ScopedLock sl (statusLock);
        if (finalKnown)
            loudness = BroadcastLoudness{ finalLufs, finalPeakDbtp };
    }
    for (int attempt = 0; attempt < stopCallAttempts && ! threadShouldExit(); ++attempt)
    {
        if (api.stopBroadcast (session, loudness))
            return;
        wait (stopCallPauseMs);
    }
}
