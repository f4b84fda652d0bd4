#pragma once

#include <juce_core/juce_core.h>

// The booth log: one plain text file per run with time-stamped lines from every part of the
// program. Any thread may write to it; one lock keeps lines whole. Real-time code never calls
// it: the mixer reports through counters that the diagnostics thread turns into lines. The log
// goes to logsFolder() (base/Folders.h).

/** Starts this run's log: prunes old files to leave room for five, opens a new file named from
    the local time and writes the three header lines. A folder or file that cannot be made
    leaves logging off for the run, silently. */
void startLog (const juce::String& version);

/** Writes one line (local time, two spaces, the text) and flushes it to disk before returning.
    A line feed in the text stays (the rest goes on the next line), a tab becomes a space, and
    other control characters and direction controls are left out. Does nothing before startLog. Any thread; blocks while
   another line is being written. */
void logLine (const juce::String& text);

/** The tail of the last two log files, older first, each under a "===== name =====" heading
    and cut to its last budget/2 characters. Any thread. */
juce::String logTail (int budgetCharacters);

/** The operating system, processor model, processor count and memory size in one line. */
juce::String machineSummary();

/** Closes the log; later lines are dropped until the next startLog. */
void stopLog();

/** This run's log file; empty before startLog or when it could not be opened. */
juce::File currentLogFile();
