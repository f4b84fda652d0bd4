#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Engine;
class PluginWatch;

/** The small panel, shown in a call-out box from a strip's PLUGINS button, in which the operator
    manages that strip's VST3 plugins: add one from those installed or from any file, restart the
    plugins after a crash or stall, bypass them all, open a plugin's own controls (its window is
    opened by the plugin helper process) and remove one. It works only through the engine's
    plugin operations for its strip: every change it asks for comes back later as a new list
    from the helper.

    While it exists it watches the strip's plugins, beside any other watcher: each change
    rebuilds the rows and hands the chain's problem sentence (a crash, a stall, a plugin that
    would not load), unless another watcher took it first, to onNotice.

    Message thread only. */
class PluginPanel : public juce::Component
{
public:
    PluginPanel (Engine& engine, int stripIndex);
    ~PluginPanel() override;

    /** Called with the chain's problem sentence for the operator, when there is one. */
    std::function<void (const juce::String&)> onNotice;

    /** Rebuilds the rows and the information text from the chain's last list. */
    void refresh();

    /** The menu of installed plugins ("Add a plugin"), searched the first time. */
    void showInstalled();
    /** The file chooser ("Find a plugin file"). */
    void chooseFile();

    /** The plugin files in the platform's VST3 folders (found, never loaded). */
    static juce::StringArray findInstalledPlugins (const juce::FileSearchPath& folders);
    /** The menu for a list of plugin files: item i + 1 for file i, named without folder and
        extension; a single disabled item when the list is empty. */
    static juce::PopupMenu installedMenu (const juce::StringArray& files);

    /** The installed plugins as this panel found them (searched once, on first use). */
    const juce::StringArray& installedPlugins();
    /** What choosing menu item id does: ids above 0 add that installed plugin. */
    void installedChosen (int id);
    /** What the file chooser does with what was picked (a file or a bundle folder); nothing
        for an empty result. */
    void pluginFileChosen (const juce::File& file);

    /** The information text shown now. */
    juce::String information() const { return info.getText(); }

    void resized() override;

private:
    /** The chain changed: the rows follow it and its problem goes to onNotice. */
    void chainChanged();

    Engine& engine;
    const int strip;
    juce::TextButton addButton, findButton, restartButton;
    juce::ToggleButton bypassToggle{ "Bypass all plugins" };
    juce::Label info;
    juce::OwnedArray<juce::TextButton> nameButtons, removeButtons;
    // Rows of the list before, kept until the message loop next runs: a chain command from a
    // row's own click can report a change at once, and the row must outlive its click.
    juce::OwnedArray<juce::TextButton> retired;
    juce::StringArray installed;
    bool searched = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<PluginWatch> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPanel)
};
