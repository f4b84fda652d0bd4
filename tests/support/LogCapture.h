#pragma once

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "support/TempFolder.h"

/** Starts a booth log of its own in a temporary folder for one test, and reads it back. */
class LogCapture
{
public:
    LogCapture()
    {
        setLogsFolder (folder.get());
        startLog ("test");
    }
    ~LogCapture() { stopLog(); }

    juce::String text() const { return currentLogFile().loadFileAsString(); }

    /** The lines that hold the fragment. */
    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (text()))
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

private:
    TempFolder folder;
};
