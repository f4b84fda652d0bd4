#pragma once

#include "ui/LitButton.h"
#include "ui/Spectrum.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class Engine;
struct StripEqSettings;

namespace ui
{
/** "Fine tune the EQ": a dimmed overlay over the whole screen with a centred panel holding the
    strip's frequency graph, on which the operator drags the four dots over a live spectrum of
    the strip's sound, the EQ and LOW CUT switches, the low-cut slider, the selected dot's
    settings, the starting-point presets and "Flat".

    While it exists the engine taps its strip for the spectrum; it stops tapping when the editor
    goes. It writes the EQ's atomic settings directly; the mixer glides to them. Its owner removes
    it when onDone is called (never from inside the callback). Message thread only. */
class EqEditor : public juce::Component, public juce::Timer
{
public:
    static constexpr int ticksPerSecond = 25;

    struct Preset
    {
        const char* name;
        const char* command;
        const char* tooltip;
    };
    static const std::array<Preset, 3> presets;

    EqEditor (Engine& engine, int stripIndex, const juce::String& title);
    ~EqEditor() override;

    /** Done, Escape, Return or a click outside the panel: the owner closes the editor. */
    std::function<void()> onDone;

    int stripIndex() const { return strip; }
    int selectedDot() const { return selected; }
    int hoveredDot() const { return hovered; }
    int draggedDot() const { return dragged; }
    /** Shows a dot's settings in the information box (-1: none), as a press on it does. */
    void selectDot (int dotIndex);

    juce::Rectangle<int> panelArea() const { return panel; }
    juce::Rectangle<float> graphArea() const { return graph; }
    juce::Rectangle<int> infoArea() const { return info; }

    /** Graph coordinates: frequency on a logarithmic axis from 20 Hz to 20 kHz, level linear
        with +-18 dB at the top and bottom edges. */
    float xOfFrequency (double hz) const;
    double frequencyAtX (float x) const;
    float yOfDb (double db) const;
    /** Where a dot sits on the graph. */
    juce::Point<float> dotPosition (int dotIndex) const;
    /** The dot nearest to a point within 18 pixels (the lower index on a tie), or -1. */
    int dotAt (juce::Point<float> p) const;

    /** A dragged frequency as stored: whole hertz below 100 Hz, steps of 5 below 1 kHz, of 50
        below 10 kHz and of 100 above. */
    static double roundedFrequency (double hz);

    /** The information box's texts: "+4.0 dB", "0.0 dB"; "2.5 kHz", "3 kHz", "160 Hz";
        "width: medium (1.0)". */
    static juce::String gainText (float db);
    static juce::String frequencyText (float hz);
    static juce::String widthText (float width);

    const SpectrumAnalyser& spectrum() const { return analyser; }

    /** The timer's work without the repaint: reads the tap and updates the spectrum. */
    void readSpectrum();
    /** The curve's levels, one every 2 pixels across the graph (what paint draws). */
    void computeCurve();

    // The children, for the owner and the tests.
    LitButton& eqButton() { return eqSwitch; }
    LitButton& lowCutButton() { return lowCutSwitch; }
    juce::Slider& lowCutSlider() { return lowCutFrequency; }
    juce::TextButton& flatButton() { return flat; }
    juce::TextButton& doneButton() { return done; }
    juce::TextButton& presetButton (int i) { return *presetButtons[static_cast<size_t> (juce::jlimit (0, 2, i))]; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void setHovered (int dotIndex);
    void close();
    void paintGraph (juce::Graphics& g);
    void paintGraphLabels (juce::Graphics& g);
    void paintDots (juce::Graphics& g);
    void paintInfo (juce::Graphics& g);
    juce::Colour dotColour (int dotIndex) const;
    /** The strip's tone settings now, as the engine has them. */
    StripEqSettings eqNow() const;

    Engine& engine;
    const int strip;
    const juce::String title;

    LitButton eqSwitch, lowCutSwitch;
    juce::Slider lowCutFrequency;
    juce::TextButton flat, done;
    std::array<std::unique_ptr<juce::TextButton>, 3> presetButtons;

    class GraphLayer;
    std::unique_ptr<GraphLayer> layer;

    juce::Rectangle<int> panel, titleRow, helpLine, lowCutLabel, presetsLabel, info;
    juce::Rectangle<float> graph;

    int selected = -1, hovered = -1, dragged = -1;

    SpectrumAnalyser analyser;
    std::array<float, 2048> tapChunk{};
    std::vector<float> curveDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqEditor)
};
} // namespace ui
