/*
 * Each folder comes from a process-wide override kept in a function-local static, or from the
 * platform default while that override still equals an empty juce::File. Setting an empty file
 * therefore brings the default back.
 */
#include "base/Folders.h"

namespace
{
juce::File& logsOverride()
{
    static juce::File folder;
    return folder;
}

juce::File& backlogOverride()
{
    static juce::File folder;
    return folder;
}

juce::File& settingsOverride()
{
    static juce::File file;
    return file;
}
} // namespace

juce::File logsFolder()
{
    const auto& folder = logsOverride();
    // An override that was never set equals juce::File(), so the default is looked up again on
    // every call rather than stored.
    return folder == juce::File() ? defaultLogsFolder() : folder;
}

void setLogsFolder (const juce::File& folder)
{
    logsOverride() = folder;
}

juce::File backlogFolder()
{
    const auto& folder = backlogOverride();
    return folder == juce::File() ? defaultBacklogFolder() : folder;
}

void setBacklogFolder (const juce::File& folder)
{
    backlogOverride() = folder;
}

juce::File settingsFile()
{
    const auto& file = settingsOverride();
    return file == juce::File() ? boothDataFolder().getChildFile ("settings.json") : file;
}

void setSettingsFileOverride (const juce::File& file)
{
    settingsOverride() = file;
}

void useDataFolder (const juce::File& dataDir)
{
    setLogsFolder (dataDir.getChildFile ("logs"));
    setBacklogFolder (dataDir.getChildFile ("waiting"));
}
