#pragma once

#include "ui/WindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program's one window in normal mode: native title bar with all three buttons, resizable
    within limits, holding the booth screen as its owned content. */
class MainWin : public juce::DocumentWindow
{
public:
    static constexpr juce::uint32 backgroundArgb = 0xff0b0d11;

    /** Builds and shows the window around its content, sized to fit the content and centred. */
    explicit MainWin (std::unique_ptr<juce::Component> content);

    /** Sets the size of the content area and centres the window again ("--size"). */
    void setContentSize (int width, int height);

    void closeButtonPressed() override;

private:
    std::unique_ptr<WindowEventWatch> eventWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWin)
};

/** Holds the booth screen and scales it to the window. Until the screen exists it is an empty
    surface in the window's colour. */
class BoothHolder : public juce::Component
{
public:
    /** The booth screen's design size; the window opens at it. */
    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 780;

    BoothHolder();
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoothHolder)
};
