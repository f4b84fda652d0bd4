#include "base/Folders.h"

#include "base/BoothLog.h"

namespace
{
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
