#pragma once

#include "ui/StripView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class Engine;

/** The mixing desk: the four channel strips side by side (MICROPHONE, SOUND BOARD, SONGS and
    the wider TO LISTENERS) between two wooden end cheeks. Beyond layout and painting it has no
    behaviour; its owner wires the strips' callbacks. Message thread only. */
class ConsoleView : public juce::Component
{
public:
    static constexpr const char* stripNames[4] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };

    explicit ConsoleView (Engine& engine);
    /** The strips go in reverse order, TO LISTENERS first. */
    ~ConsoleView() override;

    StripView& strip (int index) { return *strips[static_cast<size_t> (juce::jlimit (0, 3, index))]; }
    int railWidth() const { return rail; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** One wooden end cheek; its grain comes from a fixed seed, so it is the same at every
        repaint, and differs between the left and right cheeks. */
    static void drawCheek (juce::Graphics& g, juce::Rectangle<float> area, bool left);

private:
    std::array<std::unique_ptr<StripView>, 4> strips;
    int rail = 18;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleView)
};
