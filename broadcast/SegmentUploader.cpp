#include "broadcast/SegmentUploader.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "broadcast/SegmentFormat.h"
#include "broadcast/ServiceClient.h"

namespace
{
constexpr int threadStopWaitMs = 25000;
constexpr int idleWaitMs = 500;
constexpr juce::int64 firstBackoffMs = 1000;
constexpr juce::int64 longestBackoffMs = 8000;
constexpr int uploadTimeoutMs = 20000;
constexpr int stopCallAttempts = 40;
constexpr int stopCallPauseMs = 3000;
constexpr int maxProblemBodyCharacters = 200;
constexpr int maxLevelCharacters = 240;
constexpr size_t tempFileBufferBytes = 16384;

/** The session id names a folder that is later deleted with everything in it, so only plain
    names are taken from the service: letters, digits, '-' and '_'. */
bool isSafeSessionId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= 64 &&
           id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

/** {"session": ..., "title": ...} with the title trimmed; no "session" when it is empty. */
juce::var titleBody (const juce::String& session, const juce::String& title)
{
    auto* object = new juce::DynamicObject();
    if (session.isNotEmpty())
        object->setProperty ("session", session);
    object->setProperty ("title", title.trim());
    return juce::var (object);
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
    active = false;
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (threadStopWaitMs);
}

juce::File SegmentUploader::sessionFolder() const
{
    return backlogFolder().getChildFile (session);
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

bool SegmentUploader::start (const juce::String& newCode, const juce::String& newSlug, const juce::String& title,
                             juce::String& out)
{
    stopUploadThread();

    code = newCode;
    slug = newSlug;
    const auto reply = service.postJson ("/api/booth/" + slug + "/start", code, titleBody ({}, title));
    session = reply.json["session"].toString();

    if (reply.status != 200 || session.isEmpty() || ! isSafeSessionId (session))
    {
        out = couldNotStart;
        return false;
    }

    {
        const juce::ScopedLock sl (statusLock);
        airNameText = reply.json["title"].toString();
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
    }
    nextUpload = 0;
    pending = 0;
    listeners = 0;
    sent = 0;
    finishing = false;
    done = false;
    conflict = false;

    active = true;
    startThread();
    return true;
}

bool SegmentUploader::retitle (const juce::String& title, juce::String& out)
{
    if (! active || session.isEmpty())
    {
        out = "Not on the air right now. The name will go out when you press GO LIVE.";
        return false;
    }

    const auto reply = service.postJson ("/api/booth/" + slug + "/title", code, titleBody (session, title));
    if (reply.status == 200)
    {
        const juce::ScopedLock sl (statusLock);
        airNameText = reply.json["title"].toString();
        return true;
    }

    const auto error = reply.json["error"].toString();
    if (reply.status == 0)
        out = "The name did not save. Check the internet and press Save name again.";
    else
        out = error.isNotEmpty() ? error : "The name did not save.";
    return false;
}

void SegmentUploader::write (const void* bytes, size_t numBytes)
{
    const juce::ScopedLock sl (builderLock);
    if (! active)
        return;
    segmentBytes.write (bytes, numBytes);
    if (++framesInSegment >= segmentformat::framesPerSegment)
        cutSegment();
}

void SegmentUploader::addLevels (const juce::String& levelText)
{
    const juce::ScopedLock sl (builderLock);
    if (active)
        levels << levelText;
}

void SegmentUploader::finish()
{
    {
        const juce::ScopedLock sl (builderLock);
        cutSegment();
    }
    finishing = true;
    wakeUp.signal();
}

void SegmentUploader::cutSegment()
{
    if (framesInSegment == 0)
        return;

    const auto folder = sessionFolder();
    const auto finalFile = folder.getChildFile (segmentformat::segmentFileName (nextSequence));
    const auto tempFile = finalFile.withFileExtension ("tmp");
    {
        juce::FileOutputStream out (tempFile, tempFileBufferBytes);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            out << segmentformat::makeId3Tag (framesBefore * segmentformat::ticksPerAacFrame);
            out.write (segmentBytes.getData(), segmentBytes.getDataSize());
            // The side files exist before the segment does: the uploader sends a segment as
            // soon as its ".aac" name appears.
            folder.getChildFile (segmentformat::sideFileName (nextSequence, "len"))
                .replaceWithText (juce::String (framesInSegment), false, false, "\r\n");
            folder.getChildFile (segmentformat::sideFileName (nextSequence, "lv"))
                .replaceWithText (levels.substring (0, maxLevelCharacters), false, false, "\r\n");
            out.flush();
        }
        else
        {
            logLine ("Could not save broadcast segment " + juce::String (nextSequence) + " in " +
                     folder.getFullPathName() + ". Its sound is lost; the broadcast goes on.");
        }
    }
    if (tempFile.existsAsFile())
        tempFile.moveFileTo (finalFile);

    levels.clear();
    framesBefore += framesInSegment;
    segmentBytes.reset();
    framesInSegment = 0;
    ++nextSequence;
    ++pending;
    wakeUp.signal();
}

bool SegmentUploader::laterSegmentExists (int number) const
{
    for (const auto& file : sessionFolder().findChildFiles (juce::File::findFiles, false, "*.aac"))
        if (file.getFileNameWithoutExtension().getIntValue() > number)
            return true;
    return false;
}

void SegmentUploader::run()
{
    auto backoffMs = firstBackoffMs;
    double gapSinceMs = 0; // when the current missing number was first seen with later ones present

    while (! threadShouldExit())
    {
        const auto file = sessionFolder().getChildFile (segmentformat::segmentFileName (nextUpload));
        if (! file.existsAsFile())
        {
            // A number whose file was never written must not hold back the ones after it.
            // While the encoder still runs, the file may yet appear, so wait a little first.
            if (laterSegmentExists (nextUpload))
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (gapSinceMs == 0)
                    gapSinceMs = now;
                if (finishing || now - gapSinceMs >= gapWaitMs)
                {
                    logLine ("Broadcast segment " + juce::String (nextUpload) +
                             " was never saved, so the upload goes on with the next one.");
                    ++nextUpload;
                    --pending;
                    gapSinceMs = 0;
                    continue;
                }
            }
            else
            {
                gapSinceMs = 0;
                if (finishing)
                    break;
            }
            wakeUp.wait (idleWaitMs);
            continue;
        }
        gapSinceMs = 0;

        if (! uploadSegment (nextUpload, backoffMs))
            return; // taken over, or asked to exit
    }

    if (threadShouldExit())
        return;

    sendStopCall();
    sessionFolder().deleteRecursively();
    done = true;
}

bool SegmentUploader::uploadSegment (int number, juce::int64& backoffMs)
{
    const auto folder = sessionFolder();
    const auto file = folder.getChildFile (segmentformat::segmentFileName (number));
    const auto lenFile = folder.getChildFile (segmentformat::sideFileName (number, "len"));
    const auto lvFile = folder.getChildFile (segmentformat::sideFileName (number, "lv"));

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto frames = lenFile.loadFileAsString().trim().getIntValue();
    if (frames < 1)
        frames = segmentformat::framesPerSegment; // a missing length reads as a full segment
    const auto duration =
        juce::String ((double) frames * segmentformat::samplesPerAacFrame / segmentformat::sampleRate, 3);
    const auto levelDigits = lvFile.loadFileAsString().retainCharacters ("0123456789");
    const auto levelPart =
        levelDigits.isNotEmpty() && levelDigits.length() % 4 == 0 ? "&lv=" + levelDigits : juce::String();

    const auto path = "/api/booth/" + slug + "/seg?session=" + session + "&seq=" + juce::String (number) +
                      "&dur=" + duration + levelPart;
    const auto reply = service.request ("PUT", path, code, bytes, "audio/aac", uploadTimeoutMs);

    if (reply.status == 200)
    {
        listeners = (int) reply.json["listeners"];
        file.deleteFile();
        lenFile.deleteFile();
        lvFile.deleteFile();
        ++nextUpload;
        --pending;
        ++sent;
        backoffMs = firstBackoffMs;
        return true;
    }

    if (reply.status == 409)
    {
        // Another computer broadcasts for this church now: stop for good, keep nothing.
        conflict = true;
        active = false;
        sessionFolder().deleteRecursively();
        done = true;
        return false;
    }

    {
        const juce::ScopedLock sl (statusLock);
        problemText = juce::String (reply.status) + " " + reply.body.substring (0, maxProblemBodyCharacters);
    }
    wait ((int) backoffMs); // wakes early only when asked to exit
    backoffMs = juce::jmin (backoffMs * 2, longestBackoffMs);
    return ! threadShouldExit();
}

void SegmentUploader::sendStopCall()
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("session", session);
    const juce::var value (body);

    for (int attempt = 0; attempt < stopCallAttempts && ! threadShouldExit(); ++attempt)
    {
        if (service.postJson ("/api/booth/" + slug + "/stop", code, value).status == 200)
            return;
        wait (stopCallPauseMs);
    }
}
