#pragma once

#include <juce_core/juce_core.h>

// The few process-level services that differ between operating systems. Each has one
// implementation file per platform (Platform_Linux.cpp, Platform_Windows.cpp).

/** Who may read a file the booth creates. */
enum class FilePrivacy
{
    everyone, ///< the usual permissions for the user's files
    ownerOnly ///< it holds a credential
};

/** Creates a new empty file, failing when it already exists (atomically, also against another
    process). */
bool createFileExclusively (const juce::File& file, FilePrivacy privacy = FilePrivacy::everyone);

/** Asks the system to keep the process at full speed while its window is hidden or minimised.
    Returns the text that follows "Full speed when hidden: " in the log. */
juce::String keepFullSpeedWhenHidden();

/** Makes the termination signals of this platform (SIGTERM, SIGINT, SIGHUP) quit the
    application through its normal shutdown on the message thread. Call once from the message
    thread after the application object exists. */
void quitOnTerminationSignals();

/** True when this process can open windows (a display server is reachable). */
bool canOpenWindows();

/** This process's number, as the system knows it. */
int currentProcessId();

/** Sees a child process of this one out after it was told to end (or ended by itself), so that
    nothing of it lingers: waits up to graceMs for it to exit, then ends it by force, and
    collects it. Returns at once; the waiting happens on a thread of its own. Does nothing for a
    number that is not an uncollected child of this process. */
void retireChildProcess (int processId, int graceMs);

/** True when a child process of this one has ended (crashed, been killed or quit) and was not
    collected yet; it stays uncollected, for retireChildProcess. False while it runs, and for a
    number that is no uncollected child of this process. */
bool childProcessHasEnded (int processId);

/** The folders where this platform installs VST3 plugins, the user's own first (here ~/.vst3,
    /usr/lib/vst3 and /usr/local/lib/vst3); the home folder is read afresh on every call. */
juce::FileSearchPath pluginFolders();

/** Where a chooser for a plugin file starts: the first of pluginFolders() that exists, else
    the user's home folder. */
juce::File pluginChooserFolder();

/** The file to hand to JUCE's VST3 loader for a plugin the user chose: on Windows the module
    inside a bundle folder (X.vst3/Contents/x86_64-win/X.vst3), elsewhere the path itself. */
juce::String pluginFileToLoad (const juce::String& path);

/** Lets the command-line modes print to the console the program was started from. Where the
    program always has its standard output (Linux), nothing to do. Call first thing, once. */
void useParentConsole();

/** Prints text to standard output (or standard error) as the reader's terminal expects it: a
    Windows console is given the text as Unicode, whatever its code page; a pipe, a file and any
    Linux terminal get UTF-8. Flushes. */
void printText (const juce::String& text, bool toErrors = false);
