#pragma once

#include "ui/WidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The button that ends a broadcast: it must be held for two seconds, a bar filling as it is
    held; released early it does nothing. */
class HoldButton : public juce::Component, public juce::Timer
{
public:
    static constexpr juce::uint32 holdMs = 2000;
    static constexpr const char* text = "Press and hold to end broadcast";

    explicit HoldButton (ui::Clock clock = ui::systemClock());

    std::function<void()> onHeld;

    float progress() const { return fill; }
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Shows a fill without a press (pictures of the button). */
    void showProgressForPicture (float p);

private:
    void press();
    void release();

    ui::Clock clock;
    juce::uint32 pressedAt = 0;
    float fill = 0.0f;
    bool keyHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldButton)
};
