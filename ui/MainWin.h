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

class Engine;
class Gallery;

/** Holds the booth screen and scales it to the window. Until the main screen exists it holds
    the gallery of the console's widgets. */
class BoothHolder : public juce::Component
{
public:
    /** The booth screen's design size; the window opens at it. */
    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 780;

    explicit BoothHolder (Engine& engine);
    ~BoothHolder() override;

    /** A demonstration scene by name ("--demo"); a name the screen does not know does nothing. */
    void showDemoScene (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<Gallery> gallery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoothHolder)
};
