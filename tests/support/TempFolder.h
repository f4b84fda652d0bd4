#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

/** A fresh folder for one test, deleted with everything in it when the test ends. Tests run in
    parallel processes, so the folder is claimed by creating it under a random name: only the
    process whose mkdir made it uses it. (Finding a free name first and creating it afterwards
    let two tests that started together share one folder, and one deleted the other's files.) */
class TempFolder
{
public:
    TempFolder()
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        for (;;)
        {
            folder = temp.getChildFile ("lumenhall-test-" +
                                        juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            std::error_code error;
            // false without an error: the name was taken, so another one is tried; an error (an
            // unusable temp folder) ends the search, and the test then fails on its first file.
            if (std::filesystem::create_directory (folder.getFullPathName().toStdString(), error) || error)
                break;
        }
    }

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
