#include "base/BoothSettings.h"

#include "base/Platform.h"

BoothSettings BoothSettings::read (const juce::File& file)
{
    BoothSettings settings;
    const auto parsed = juce::JSON::parse (file); // missing, unreadable or not JSON: void
    if (parsed.isVoid())
        return settings;

    settings.readOk = true;
    // Only texts count; a number or an object under these keys reads as empty.
    const auto text = [&parsed] (const char* key)
    {
        const auto value = parsed[key];
        return value.isString() ? value.toString() : juce::String();
    };
    settings.code = text ("code");
    settings.streamName = text ("streamName");
    settings.engine = parsed["engine"];
    return settings;
}

bool BoothSettings::write (const juce::File& file) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("code", code);
    object->setProperty ("streamName", streamName);
    object->setProperty ("engine", engine);
    const auto text = juce::JSON::toString (juce::var (object), false, 15);

    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    if (! createFileExclusively (temp.getFile(), FilePrivacy::ownerOnly))
        return false;
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
