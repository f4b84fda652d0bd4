#include "ui/ProblemReport.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "base/PlainText.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace ui
{
namespace
{
constexpr int noteLimit = 4000;
constexpr int logBudget = 1500000;

/** A text with every line break as CR LF, the way the report's text files are read elsewhere. */
juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

/** Writes bytes into file, replacing what was there; empty on success, else why not (the
    system's words). */
juce::String writeFile (const juce::File& file, const void* data, size_t size)
{
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        out.write (data, size);
        out.flush();
    }
    if (out.getStatus().wasOk())
        return {};
    const auto reason = out.getStatus().getErrorMessage();
    return reason.isNotEmpty() ? reason : juce::String ("the disk may be full");
}

juce::String writeText (const juce::File& file, const juce::String& text)
{
    const auto crlf = withCrLf (text);
    return writeFile (file, crlf.toRawUTF8(), crlf.getNumBytesAsUTF8());
}

/** A new folder of its own for one report: the name for its minute, or with " (2)", " (3)"...
    when a report of the same minute is there already, so that no report replaces another.
    Creating the folder is what claims the name. Empty when none could be made, with why. */
juce::File claimFolder (const juce::File& named, juce::String& why)
{
    const auto parent = named.getParentDirectory();
    if (const auto made = parent.createDirectory(); made.failed())
    {
        why = made.getErrorMessage();
        return {};
    }
    for (int attempt = 1; attempt <= 1000; ++attempt)
    {
        const auto folder =
            attempt == 1 ? named : named.getSiblingFile (named.getFileName() + " (" + juce::String (attempt) + ")");
        std::error_code error;
        if (std::filesystem::create_directory (folder.getFullPathName().toStdString(), error))
            return folder;
        if (folder.exists())
            continue; // an earlier report's (or anything else): left as it is
        why = juce::String (error.message());
        return {};
    }
    why = "too many reports in one minute";
    return {};
}

/** The three files in a new folder on the Desktop; empty on success, else why not in a few
    plain words for the operator (the log gets the folder's whole path). */
juce::String saveOnDesktop (juce::File& folder, const juce::MemoryBlock& png, const juce::String& log,
                            const juce::String& note, const juce::String& churchName)
{
    juce::String whyNot;
    const auto claimed = claimFolder (folder, whyNot);
    if (claimed == juce::File())
        return "the folder on the Desktop could not be made" +
               (whyNot.isNotEmpty() ? " (" + whyNot + ")." : juce::String ("."));
    folder = claimed;
    const std::pair<const char*, std::function<juce::String (const juce::File&)>> files[] = {
        { "screen.png", [&] (const juce::File& f) { return writeFile (f, png.getData(), png.getSize()); } },
        { "log.txt", [&] (const juce::File& f) { return writeText (f, log); } },
        { "note.txt", [&] (const juce::File& f) { return writeText (f, note + "\r\nChurch: " + churchName); } },
    };
    for (const auto& [name, write] : files)
        if (const auto why = write (folder.getChildFile (name)); why.isNotEmpty())
            return juce::String ("the file ") + name + " could not be written (" + why + ").";
    return {};
}

} // namespace

juce::File problemReportFolder (juce::Time time)
{
    return desktopFolder().getChildFile ("Lumenhall problem report " + time.formatted ("%Y-%m-%d %H-%M"));
}

void sendProblemReport (BackgroundCalls& calls, const ServiceApi& service, const juce::Image& screenshot,
                        const juce::String& note, ReportDone done)
{
    auto png = std::make_shared<juce::MemoryBlock>();
    if (screenshot.isValid())
    {
        juce::MemoryOutputStream out (*png, false);
        juce::PNGImageFormat().writeImageToStream (screenshot, out);
    }
    const auto cutNote = plaintext::withoutControls (note, true).substring (0, noteLimit);
    auto log = std::make_shared<juce::String> (logTail (logBudget));
    logLine ("Report a problem: sending (note: " +
             cutNote.replace ("\r\n", "  ").replace ("\n", "  ").replace ("\r", "  ") + ")");

    auto work = [service, png, log, cutNote, done]
    {
        const auto reply = service.sendReport (cutNote, *log, *png);
        const auto sent = reply.sent;
        juce::String message, desktopFailure;
        if (sent)
        {
            message = "Sent. Thank you! We'll take a look.";
        }
        else
        {
            auto folder = problemReportFolder (juce::Time::getCurrentTime());
            const auto why = saveOnDesktop (folder, *png, *log, cutNote, service.church().name);
            const auto& what = reply.notSentBecause;
            if (why.isEmpty())
                message = what + ", so it was saved on the Desktop: " + folder.getFileName();
            else
                message = what + ", and the report could not be saved either: " + why +
                          " Take a photo of the screen instead.";
            desktopFailure = why.isNotEmpty() ? " Folder: " + folder.getFullPathName() : juce::String();
        }

        auto line = "Report a problem: " + message;
        if (! sent)
            line << " (status " << reply.status << " " << reply.bodyStart << ")" << desktopFailure;
        logLine (line);

        juce::MessageManager::callAsync (
            [done, sent, message]
            {
                if (done)
                    done (sent, message);
            });
    };
    if (! calls.run ("Report", work))
    {
        // No thread to spare; the service is never called from the message thread.
        const juce::String message = "The report could not be started. Try again in a moment.";
        logLine ("Report a problem: " + message);
        juce::MessageManager::callAsync (
            [done, message]
            {
                if (done)
                    done (false, message);
            });
    }
}
} // namespace ui
