#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
/** The LIVE NOW sign with the broadcast's title and a detail line; pulses while live, one step
    at each pulse its owner's tick gives it (12 a second), redrawing only the sign's face. */
class OnAirSign : public juce::Component
{
public:
    OnAirSign();
    void set (bool live, const juce::String& title, const juce::String& detail);
    bool isLive() const { return live; }
    /** Dead air: while live the sign flashes amber instead of glowing red. */
    void setAlarm (bool on);
    bool isAlarmed() const { return alarm; }
    /** Whether a flashing alarm sign is in its bright half now. */
    bool isFlashLit() const;
    /** Where the title line is drawn, for what the owner shows beside the title. */
    juce::Rectangle<int> titleArea() const;
    juce::String titleText() const { return title; }
    juce::String detailText() const { return detail; }

    /** How many pulse steps a second the owner gives. */
    static constexpr int pulseHz = 12;
    /** One step of the pulse; nothing while not live. */
    void pulse();
    bool isPulsing() const { return live; }
    float pulsePhase() const { return phase; }

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool live = false;
    bool alarm = false;
    juce::String title, detail;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnAirSign)
};
} // namespace ui
