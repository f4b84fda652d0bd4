#pragma once

#include "ui/WindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The program's one window in normal mode: native title bar with all three buttons, resizable
    within limits, holding the booth screen as its owned content. */
class MainWin : public juce::DocumentWindow
{
public:
    /** Builds and shows the window around its content, sized to fit the content and centred. */
    explicit MainWin (std::unique_ptr<juce::Component> content);

    /** Sets the size of the content area and centres the window again ("--size"). */
    void setContentSize (int width, int height);

    /** Asked when the close button is pressed: true while a broadcast is on the air, so that the
        window asks before closing. Not set: the window closes at once. */
    std::function<bool()> isOnAir;

    void closeButtonPressed() override;

    /** The question the close button asks while on the air: "Close it" answers 1, "Keep
        broadcasting" (or Escape) 0. */
    static juce::MessageBoxOptions closeQuestion();

private:
    /** Shrinks the window into the free area of its screen when it is larger. */
    void keepOnScreen();

    std::unique_ptr<WindowEventWatch> eventWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWin)
};

class Booth;
class Engine;

/** Holds the booth screen and scales it to the window: unscaled between 1100 x 680 and
    1240 x 780, larger above, smaller below. */
class BoothHolder : public juce::Component
{
public:
    BoothHolder (Engine& engine, const juce::File& settingsFile);
    ~BoothHolder() override;

    Booth& booth() { return *screen; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<Booth> screen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoothHolder)
};
