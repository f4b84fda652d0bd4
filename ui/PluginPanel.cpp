/*
 * Manages one strip's plugin chain as a panel in which every button only asks the engine for an
 * operation, and the rows are rebuilt from the engine's strip state whenever the plugin watch
 * reports a change. The constructor wires the fixed buttons, registers the watch through a
 * SafePointer and fills the rows once. refresh moves the old row buttons into retired, clears them
 * on the next message-loop turn, then makes a name button and a Remove button for each plugin
 * entry and lays them out. Adding goes through either a one-time VST3 folder search shown as a
 * popup menu, whose item ids map back to the cached list, or an asynchronous file chooser held in
 * a member.
 */
#include "ui/PluginPanel.h"

#include "base/Platform.h"
#include "engine/Engine.h"
#include "ui/BoothLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Shared by the fixed buttons and every row button, so that the rows match the buttons above them.
constexpr float buttonFontSize = 14.5f;
// refresh picks one of these two texts by whether the strip's plugin list is empty.
const juce::String withPlugins = "Click a plugin's name to open its controls.";
const juce::String withoutPlugins = "No plugins on this channel. VST3 plugins installed on this computer can be added "
                                    "here. Plugins run separately, so a crash won't stop your broadcast.";
} // namespace

// The clamp keeps every engine call on a real strip: -1 becomes 0, and any index past the end
// becomes Engine::numStrips - 1.
PluginPanel::PluginPanel (Engine& e, int stripIndex)
    : engine (e)
    , strip (juce::jlimit (0, Engine::numStrips - 1, stripIndex))
{
    look::styleButton (addButton, "Add a plugin", look::colour (look::selectionFill), buttonFontSize);
    look::styleButton (findButton, "Find a plugin file", look::colour (look::buttonFill), buttonFontSize);
    look::styleButton (restartButton, "Restart plugins", look::colour (look::buttonFill), buttonFontSize);
    info.setJustificationType (juce::Justification::topLeft);
    info.setColour (juce::Label::textColourId, look::colour (look::textDim));
    info.setFont (look::font (14.5f));
    // A scale of 1.0 means the label never squeezes its text sideways to make it fit.
    info.setMinimumHorizontalScale (1.0f);

    for (auto* c :
         std::initializer_list<juce::Component*>{ &addButton, &findButton, &restartButton, &bypassToggle, &info })
        addAndMakeVisible (c);

    // refresh sets this toggle with dontSendNotification, so the engine's own state is shown
    // without being sent back as a command.
    bypassToggle.onClick = [this] { engine.setPluginsBypassed (strip, bypassToggle.getToggleState()); };
    restartButton.onClick = [this] { engine.restartPlugins (strip); };
    // Both ways of adding end in engine.addPlugin; the new row appears only when the watch reports
    // the changed chain.
    addButton.onClick = [this] { showInstalled(); };
    findButton.onClick = [this] { chooseFile(); };

    // The panel may be closed from its own notice, which ends this watch: nothing of the panel
    // is used after its turn.
    watch = engine.watchPlugins (strip,
                                 [self = juce::Component::SafePointer<PluginPanel> (this)]
                                 {
                                     // A notice that arrives after the panel is deleted finds self
                                     // null and does nothing.
                                     if (self != nullptr)
                                         self->chainChanged();
                                 });

    // The first refresh fills the rows from the strip's current state, so the panel is not empty
    // before any change.
    refresh();
    setSize (480, 360);
}

// watch is declared last, so it is destroyed first, before the rows and buttons that chainChanged
// would touch.
PluginPanel::~PluginPanel() = default;

void PluginPanel::chainChanged()
{
    refresh();
    // The problem is taken from the engine only when someone listens here, so without onNotice it
    // stays for another watcher.
    if (! onNotice)
        return;
    if (const auto problem = engine.takePluginProblem (strip); problem.isNotEmpty())
        onNotice (problem);
}

void PluginPanel::refresh()
{
    for (auto* rows : { &nameButtons, &removeButtons })
        while (! rows->isEmpty())
        {
            // removeAndReturn hands ownership out without deleting, so a button whose own click
            // started this refresh is still alive.
            auto* button = rows->removeAndReturn (0);
            removeChildComponent (button);
            retired.add (button);
        }
    if (! retired.isEmpty())
    {
        juce::Component::SafePointer<PluginPanel> self (this);
        // Each refresh posts its own clear; whichever runs first clears every retired row. If the
        // panel is gone by then, the OwnedArray has already deleted them.
        juce::MessageManager::callAsync (
            [self]
            {
                if (self != nullptr)
                    self->retired.clear();
            });
    }

    // entries refers into this local copy of the state, which lives for the whole loop.
    const auto state = engine.stripState (strip);
    const auto& entries = state.plugins;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The captured index matches the list this button was built from, because every change to
        // the list rebuilds all rows.
        const int index = static_cast<int> (i);
        auto* name = nameButtons.add (new juce::TextButton());
        look::styleButton (*name, entries[i].name, look::colour (look::buttonFill), buttonFontSize);
        name->setTooltip (entries[i].path);
        name->onClick = [this, index] { engine.openPluginEditor (strip, index); };
        auto* remove = removeButtons.add (new juce::TextButton());
        look::styleButton (*remove, "Remove", look::colour (look::buttonFill), buttonFontSize);
        // The change comes back as the helper's next list; the rows are not touched here.
        remove->onClick = [this, index] { engine.removePlugin (strip, index); };
        addAndMakeVisible (name);
        addAndMakeVisible (remove);
    }

    info.setText (entries.empty() ? withoutPlugins : withPlugins, juce::dontSendNotification);
    bypassToggle.setToggleState (state.pluginsBypassed, juce::dontSendNotification);
    // The new rows have no bounds until resized places them.
    resized();
}

//==============================================================================
juce::StringArray PluginPanel::findInstalledPlugins (const juce::FileSearchPath& folders)
{
    // Finds the files only; nothing is loaded into this program.
    juce::VST3PluginFormat format;
    // Searches the folders recursively; the third argument leaves out plugins that need
    // asynchronous instantiation.
    return format.searchPathsForPlugins (folders, true, false);
}

juce::PopupMenu PluginPanel::installedMenu (const juce::StringArray& files)
{
    juce::PopupMenu menu;
    // Ids start at 1 because 0 is what the menu returns when it is dismissed: file 0 gets id 1,
    // and installedChosen maps id 1 back to installed[0].
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (i + 1, juce::File (files[i]).getFileNameWithoutExtension());
    if (files.isEmpty())
        menu.addItem (1, "No VST3 plugins found in the usual folder", false);
    return menu;
}

const juce::StringArray& PluginPanel::installedPlugins()
{
    // The flag makes an empty search count as done, so a panel with nothing installed does not
    // search on every click; plugins installed later are seen only by a new panel.
    if (! searched)
    {
        installed = findInstalledPlugins (pluginFolders());
        searched = true;
    }
    return installed;
}

void PluginPanel::installedChosen (int id)
{
    // A dismissed menu (0) or any id outside the cached list adds nothing.
    if (id > 0 && id <= installed.size())
        engine.addPlugin (strip, installed[id - 1]);
}

void PluginPanel::showInstalled()
{
    // The menu may outlive the panel, so the choice is dropped when the panel is gone.
    juce::Component::SafePointer<PluginPanel> self (this);
    installedMenu (installedPlugins())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                        [self] (int id)
                        {
                            if (self != nullptr)
                                self->installedChosen (id);
                        });
}

void PluginPanel::pluginFileChosen (const juce::File& file)
{
    // A cancelled chooser yields an empty File, which adds nothing.
    if (file != juce::File())
        engine.addPlugin (strip, file.getFullPathName());
}

void PluginPanel::chooseFile()
{
    // Held in a member so that the chooser stays alive while its asynchronous dialog is open.
    chooser = std::make_unique<juce::FileChooser> ("Choose a VST3 plugin", pluginChooserFolder(), "*.vst3", true);
    juce::Component::SafePointer<PluginPanel> self (this);
    // A VST3 plugin may be a folder (a bundle), so folders can be picked as well as files.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self != nullptr)
                                  self->pluginFileChosen (fc.getResult());
                          });
}

//==============================================================================
void PluginPanel::resized()
{
    // At the initial 480 by 360 the inner area is 456 wide. The top row gives Add 150, then a gap
    // of 8, Find 150, another 8, and Restart the remaining 140.
    auto area = getLocalBounds().reduced (12);
    const int a = area.getWidth();

    // jmin keeps the top row from asking for more height than a very small panel has.
    auto top = area.removeFromTop (juce::jmin (area.getHeight(), 38));
    addButton.setBounds (top.removeFromLeft (juce::jmin (a, 150)));
    top.removeFromLeft (8);
    findButton.setBounds (top.removeFromLeft (juce::jmin (top.getWidth(), 150)));
    top.removeFromLeft (8);
    restartButton.setBounds (top);

    area.removeFromTop (8);
    bypassToggle.setBounds (area.removeFromTop (28));
    info.setBounds (area.removeFromTop (48));

    // Rows stack at 36 pixels plus a 4-pixel gap. Once the area runs out, removeFromTop returns
    // empty rectangles, so the remaining rows get no size and do not show.
    for (int i = 0; i < nameButtons.size(); ++i)
    {
        auto row = area.removeFromTop (36);
        area.removeFromTop (4);
        // Remove takes 90 pixels on the right, the gap 6, and the name the rest: 360 of 456.
        removeButtons[i]->setBounds (row.removeFromRight (juce::jmin (a, 90)));
        row.removeFromRight (6);
        nameButtons[i]->setBounds (row);
    }
}
