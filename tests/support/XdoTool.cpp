/*
 * Runs xdotool with the given arguments; true only when it starts, ends within 20 s and exits with
 * code 0.
 */
#include "support/XdoTool.h"

#include "support/WaitUntil.h"

bool xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    if (! tool.start (command, 0))
        return false;
    if (! waitUntil ([&] { return ! tool.isRunning(); }, 20000))
        return false;
    return tool.getExitCode() == 0;
}
