#include "base/BoothLog.h"

#include "base/Folders.h"
#include "base/PlainText.h"
#include "base/Platform.h"

namespace
{
constexpr int maxLogFiles = 5;
constexpr size_t logBufferBytes = 16384;
const char* const lineEnd = "\r\n";

struct LogState
{
    juce::CriticalSection lock;
    std::unique_ptr<juce::FileOutputStream> stream;
};

LogState& state()
{
    static LogState s;
    return s;
}

/** The booth logs of a folder, oldest first: the names carry the start time, so sorting them
    by name sorts them by age. */
juce::Array<juce::File> listLogFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "booth-*.log");
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return files;
}

/** Claims a new file for this run. Two programs started within the same second must not share
    a file, so the name is taken exclusively and a later start of the same second gets "_2",
    "_3"... (which still sorts after the first). */
juce::File claimNewLogFile (const juce::File& folder)
{
    const auto stem = "booth-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    for (int attempt = 1; attempt < 100; ++attempt)
    {
        const auto name = attempt == 1 ? stem : stem + "_" + juce::String (attempt);
        auto file = folder.getChildFile (name + ".log");
        if (createFileExclusively (file))
            return file;
        if (! file.exists())
            return {}; // the folder refuses new files; logging stays off
    }
    return {};
}
} // namespace

void startLog (const juce::String& version)
{
    {
        auto& s = state();
        const juce::ScopedLock sl (s.lock);
        s.stream.reset();

        // Another booth starting at the same moment may create the folder, or one of its
        // parents, first, which makes our own attempt fail; what matters is that the folder
        // exists afterwards.
        const auto folder = logsFolder();
        for (int attempt = 0; attempt < 3 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();
        if (! folder.isDirectory())
            return;

        auto files = listLogFiles (folder);
        while (files.size() >= maxLogFiles)
        {
            files.getReference (0).deleteFile(); // one that cannot be deleted simply stays
            files.remove (0);
        }

        const auto file = claimNewLogFile (folder);
        if (file == juce::File())
            return;

        auto stream = std::make_unique<juce::FileOutputStream> (file, logBufferBytes);
        if (stream->openedOk())
            s.stream = std::move (stream);
    }

    logLine ("Lumenhall Booth " + version + " started");
    logLine ("Windows: " + machineSummary());

    // Two clocks read at the same moment. The difference once explained a mixer that ran late.
    const auto coarseMs = (double) juce::Time::getMillisecondCounter();
    const auto hiResMs = juce::Time::getMillisecondCounterHiRes();
    logLine (
        "Clock check: timeGetTime minus high-res clock = " + juce::String (juce::roundToInt (coarseMs - hiResMs)) +
        " ms (before v0.2 the mixer ran late by about this much when it is negative; over 500 ms it nearly stopped)");
}

void logLine (const juce::String& text)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    if (s.stream == nullptr)
        return;

    // Lines quote names, titles and replies from outside: a control character in them would
    // reach whoever reads the file in a terminal.
    const auto line = juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + plaintext::forLog (text) + lineEnd;
    s.stream->write (line.toRawUTF8(), line.getNumBytesAsUTF8());
    s.stream->flush();
}

juce::String logTail (int budgetCharacters)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    if (s.stream != nullptr)
        s.stream->flush();

    auto files = listLogFiles (logsFolder());
    if (files.size() > 2)
        files.removeRange (0, files.size() - 2);

    const int keep = budgetCharacters / 2;
    juce::String result;
    for (const auto& file : files)
    {
        auto text = file.loadFileAsString(); // unreadable: empty text under its heading
        if (text.length() > keep)
            text = "...(start cut)..." + juce::String (lineEnd) + text.substring (text.length() - keep);
        result << "===== " << file.getFileName() << " =====" << lineEnd << text << lineEnd;
    }
    return result;
}

juce::String machineSummary()
{
    using juce::SystemStats;
    return SystemStats::getOperatingSystemName() + " (" + SystemStats::getCpuModel().trim() + ", " +
           juce::String (SystemStats::getNumCpus()) + " CPUs, " +
           juce::String (SystemStats::getMemorySizeInMegabytes() / 1024) + " GB)";
}

void stopLog()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.stream.reset();
}

juce::File currentLogFile()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    return s.stream != nullptr ? s.stream->getFile() : juce::File();
}
