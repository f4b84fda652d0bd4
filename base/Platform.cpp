#include "base/Platform.h"

// The parts of the platform seam that are the same everywhere, built on the per-platform ones.

juce::File pluginChooserFolder()
{
    const auto folders = pluginFolders();
    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i].isDirectory())
            return folders[i];
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
