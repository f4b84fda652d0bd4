#pragma once

#include "ui/LoudnessReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
/** Beside the on-air time while live, two short lines: the broadcast's loudness so far as the
    booth measured it ("−17 LUFS so far"), and what the listening service found listeners
    actually get ("Listeners hear: sound, −17 LUFS"), each coloured by its verdict. A passive
    widget drawn over the sign, right-aligned; message thread. */
class OnAirLoudness : public juce::Component
{
public:
    /** What the service last reported from a decoded segment. */
    struct Heard
    {
        bool known = false;
        bool silent = false;
        bool clipped = false;
        double lufs = -100.0;
    };

    OnAirLoudness();

    static juce::String soFarText (float integratedLufs);
    /** Empty while the service has said nothing (a service that does not decode segments). */
    static juce::String listenersHearText (const Heard& heard);
    static juce::Colour listenersHearColour (const Heard& heard);

    /** The broadcast's integrated loudness and true peak so far, and the service's finding. */
    void set (float integratedLufs, float truePeakDbtp, const Heard& heard);
    juce::String soFarShown() const { return soFar; }
    juce::String heardShown() const { return heardLine; }

    void paint (juce::Graphics&) override;

private:
    juce::String soFar, heardLine;
    juce::Colour soFarColour, heardColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnAirLoudness)
};
} // namespace ui
