#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** The top-level windows of the X display in $DISPLAY, seen from outside the program, as a user
    (or a window manager) sees them. */
namespace x11windows
{
struct Window
{
    unsigned long id = 0;
    juce::String title;
    pid_t pid = 0;
    int width = 0, height = 0;
    bool viewable = false;
};

/** Creates the atoms a window manager would have made, so that programs started afterwards
    announce and honour WM_DELETE_WINDOW on a bare X server. */
void createWindowManagerAtoms();

/** Every mapped window that carries a process id, searched through the whole tree. */
std::vector<Window> list();

/** The windows of one process, waiting up to timeoutMs for at least one to appear. */
std::vector<Window> waitForWindowsOf (pid_t pid, int timeoutMs);

/** Asks a window to close the way a title bar's close button does (WM_DELETE_WINDOW). */
bool requestClose (unsigned long windowId);

/** Returns once the X server has handled every request sent so far. */
void sync();
} // namespace x11windows
