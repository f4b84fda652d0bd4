#include "base/BoothSettings.h"

#include "base/BoothLog.h"
#include "base/Json.h"
#include "base/PlainText.h"
#include "base/Platform.h"

#include <string>

namespace
{
/** The replacement character, for a byte that is not part of a UTF-8 sequence. */
const char* const replacement = "\xef\xbf\xbd";

bool isContinuation (unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

/** The length of the well-formed UTF-8 sequence at data[i], or 0 when it is not one (an
    overlong form, a surrogate, a code point above U+10FFFF, a cut-off sequence or NUL, which a
    JUCE string cannot hold). */
size_t sequenceLength (const unsigned char* data, size_t size, size_t i)
{
    const auto first = data[i];
    if (first == 0)
        return 0;
    if (first < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (first >= 0xc2 && first <= 0xdf)
        length = 2;
    else if (first >= 0xe0 && first <= 0xef)
    {
        length = 3;
        if (first == 0xe0)
            low = 0xa0;
        else if (first == 0xed)
            high = 0x9f;
    }
    else if (first >= 0xf0 && first <= 0xf4)
    {
        length = 4;
        if (first == 0xf0)
            low = 0x90;
        else if (first == 0xf4)
            high = 0x8f;
    }
    else
        return 0;

    if (i + length > size || data[i + 1] < low || data[i + 1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (! isContinuation (data[i + k]))
            return 0;
    return length;
}

/** The bytes as UTF-8 text, each byte that is not UTF-8 replaced by U+FFFD. (JUCE's own reading
    of a file decodes the whole file as Windows-1252 when one byte is wrong, and the next save
    would then turn every accented letter into two.) A byte-order mark is dropped. */
juce::String decodeUtf8 (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    size_t i = (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) ? 3 : 0;

    std::string text;
    text.reserve (size);
    while (i < size)
    {
        if (const auto length = sequenceLength (data, size, i); length > 0)
        {
            text.append (reinterpret_cast<const char*> (data + i), length);
            i += length;
        }
        else
        {
            text.append (replacement);
            ++i;
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

struct FileReading
{
    juce::var value;       ///< void when there is nothing usable
    bool unusable = false; ///< something is there that is not a settings object
};

FileReading readSettingsFile (const juce::File& file)
{
    FileReading reading;
    if (! file.exists())
        return reading; // nothing there: nothing to lose

    juce::MemoryBlock bytes;
    if (file.isDirectory() || ! file.loadFileAsData (bytes))
    {
        reading.unusable = true;
        return reading;
    }

    const auto text = decodeUtf8 (bytes);
    if (text.trim().isEmpty())
        return reading; // an empty file holds nothing to keep

    reading.value = json::parse (text);
    reading.unusable = reading.value.getDynamicObject() == nullptr; // JUCE counts an array as an object
    return reading;
}

/** Moves the file (or whatever is at its path) aside under a name that says why and when. */
bool keepAside (const juce::File& file)
{
    const auto stem =
        file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    for (int attempt = 1; attempt < 100; ++attempt)
    {
        const auto aside = file.getSiblingFile (attempt == 1 ? stem : stem + "_" + juce::String (attempt));
        if (aside.exists())
            continue;
        if (! file.moveFileTo (aside))
            break;
        logLine ("The settings file could not be read, so it was kept as " + aside.getFullPathName() +
                 " and a new one was written with the settings in use now.");
        return true;
    }
    logLine ("The settings file " + file.getFullPathName() +
             " could not be read and could not be kept aside, so it was left as it is and the settings "
             "were not saved.");
    return false;
}
} // namespace

BoothSettings BoothSettings::read (const juce::File& file)
{
    BoothSettings settings;
    const auto reading = readSettingsFile (file);
    if (reading.unusable)
        settings.unusableFile = file;

    const auto& parsed = reading.value;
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
    // The name box never takes a control character; a file edited by hand may hold one.
    settings.streamName = plaintext::withoutControls (text ("streamName"));
    settings.slug = text ("slug");
    settings.churchName = text ("churchName");
    settings.engine = parsed["engine"];
    return settings;
}

bool BoothSettings::write (const juce::File& file) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("code", code);
    object->setProperty ("streamName", streamName);
    object->setProperty ("slug", slug);
    object->setProperty ("churchName", churchName);
    object->setProperty ("engine", engine);
    const auto text = json::toString (juce::var (object), false, 15);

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

    // Only now that the new file is complete: the old one is kept aside just before it would
    // be replaced.
    const bool readBefore = unusableFile == file && file.exists();
    if ((readBefore || readSettingsFile (file).unusable) && ! keepAside (file))
        return false;
    if (! temp.overwriteTargetFileWithTemporary())
        return false;
    if (unusableFile == file)
        unusableFile = juce::File(); // what is there now is ours
    return true;
}
