#pragma once

#include "ui/HoldButton.h"
#include "ui/LcdStrip.h"
#include "ui/PlainTextFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The broadcast card of the main screen: the status line, the stream name, GO LIVE and SOUND
    CHECK (or the hold-to-end button), the quality, REC and the less frequent actions. It lays
    out and paints its children; the main screen wires what they do. "Report a problem" is the
    screen's own button (it shows on the sign-in screen too); the card keeps its place. Message
    thread. */
class BroadcastCard : public juce::Component
{
public:
    BroadcastCard();

    /** The tallest the card needs. */
    static constexpr int fullHeight = 281;

    ui::LcdStrip status;
    juce::Label nameHint;
    juce::TextEditor nameBox;
    juce::TextButton nameButton, goLive, soundCheck, rec, earlier, differentChurch;
    HoldButton endButton;
    juce::ComboBox quality;

    /** Where "Report a problem" stands, in the card's coordinates. */
    juce::Rectangle<int> reportArea() const { return reportSlot; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The longest stream name, in characters. */
    static constexpr int maxNameLength = 80;

private:
    juce::Rectangle<int> captionArea, reportSlot;
    ui::PlainTextFilter nameFilter{ maxNameLength };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BroadcastCard)
};
