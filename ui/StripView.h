#pragma once

#include "engine/StripState.h"
#include "ui/EqKnob.h"
#include "ui/EqThumb.h"
#include "ui/Fader.h"
#include "ui/LedMeter.h"
#include "ui/LitButton.h"
#include "ui/LoudnessReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class Engine;
class PluginWatch;

/** One vertical channel strip of the console: where its sound comes from, the four tone knobs,
    the EQ picture, the EQ, LOW CUT, MUTE, LISTEN and PLUGINS buttons, the fader, the meter and
    the level readout. Index 3 (TO LISTENERS) is the master: red fader knob, output meter, no
    LISTEN, and the headphones picker in place of an input picker.

    It hands the operator's choices to the engine's strip operations. It has no timer of its
    own: the screen's tick hands it the strip's state twelve times a second, to show changes made
    elsewhere (presets, settings, the song player), and its levels at every frame. Any number of
    views may show one strip: each has its own plugin watch and meter share. Message thread
    only. */
class StripView : public juce::Component
{
public:
    /** How often the owner hands the view the strip's state. */
    static constexpr int pollHz = 12;

    StripView (Engine& engine, int index, const juce::String& name);
    ~StripView() override;

    /** Refills the device picker from a fresh scan and shows the chosen device; a chosen device
        that is no longer found keeps its name as the picker's text. */
    void refreshDevices();

    /** A sentence for the operator (a device that would not open, a plugin that crashed). */
    std::function<void (const juce::String&)> onNotice;
    /** The operator picked a device (input or headphones), whatever became of it: the choice
        is one the settings keep. */
    std::function<void()> onSourcePicked;
    /** The EQ picture was clicked: open the EQ editor for this strip. */
    std::function<void (int stripIndex)> onOpenEq;
    /** PLUGINS was clicked: open the plugin panel for this strip. */
    std::function<void (int stripIndex)> onOpenPlugins;
    /** The strip's plugin chain changed (its list, count or problem), after the strip has shown
        it: for an open plugin panel to refresh itself. */
    std::function<void()> onPluginsChanged;

    int index() const { return stripIndex; }
    bool isMaster() const { return master; }
    juce::String name() const { return stripName; }

    /** Shows the strip's state and, on SONGS, the song now playing (empty for none),
        repainting only what changed. */
    void show (const StripState& state, const juce::String& songTitle);
    /** Shows the strip's levels on the meter, with the peaks of the view's own meter share;
        reductionDb: the limiter's reduction taken for this frame (the master's only). */
    void showLevels (const StripLevels& levels, float reductionDb);
    /** A view on its own (a test, a picture): one look at the engine, shown as above. */
    void poll();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The readout's text for a gain: "MUTED", "off", "0.0 dB", "-6.0 dB", "+3.5 dB". */
    static juce::String readoutText (float gain, bool muted);

    // The parts, for the owner and the tests.
    ui::EqKnob& knob (int dotIndex) { return *knobs[static_cast<size_t> (juce::jlimit (0, 3, dotIndex))]; }
    ui::EqThumb& thumb() { return eqThumb; }
    ui::LitButton& eqButton() { return eqSwitch; }
    ui::LitButton& lowCutButton() { return lowCutSwitch; }
    ui::LitButton& muteButton() { return muteSwitch; }
    /** Nothing on the master. */
    ui::LitButton* listenButton() { return listenSwitch.get(); }
    ui::LitButton& pluginsButton() { return pluginsSwitch; }
    ui::Fader& fader() { return faderControl; }
    ui::LedMeter& meter() { return meterControl; }
    /** The loudness listeners hear, under the meter; only on the master. */
    ui::LoudnessReadout* loudnessReadout() { return loudness.get(); }
    /** Nothing on SONGS. */
    juce::ComboBox* picker() { return devicePicker.get(); }

    juce::Rectangle<int> headerArea() const { return header; }
    juce::Rectangle<int> captionArea() const { return caption; }
    juce::Rectangle<int> pickerRowArea() const { return pickerRow; }
    juce::Rectangle<int> readoutArea() const { return readout; }
    /** The song title the SONGS strip shows, empty when none. */
    juce::String shownSongTitle() const { return shownTitle; }

private:
    void pickerChanged();
    /** What does not move: the background, the header, the caption and the grooves. */
    void paintBackground (juce::Graphics& g) const;
    void pluginsChanged();
    juce::String currentSongTitle() const;

    Engine& engine;
    const int stripIndex;
    const bool master;
    const juce::String stripName;

    std::array<std::unique_ptr<ui::EqKnob>, 4> knobs;
    ui::EqThumb eqThumb;
    ui::LitButton eqSwitch, lowCutSwitch, muteSwitch, pluginsSwitch;
    std::unique_ptr<ui::LitButton> listenSwitch;
    ui::Fader faderControl;
    ui::LedMeter meterControl;
    std::unique_ptr<ui::LoudnessReadout> loudness;
    std::unique_ptr<juce::ComboBox> devicePicker;

    juce::Rectangle<int> header, caption, pickerRow, readout;
    int grooveTopY = 0, grooveBottomY = 0;

    double thumbSignature = -1.0;
    float shownGain = -1.0f;
    bool shownMute = false;
    juce::String shownTitle;
    std::unique_ptr<PluginWatch> pluginWatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StripView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripView)
};
