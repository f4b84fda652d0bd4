#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Engine;
struct StripEqSettings;

namespace ui
{
/** A channel strip's miniature of its EQ curve; a click on it opens the editor. Message
    thread only. */
class EqThumb : public juce::Component, public juce::SettableTooltipClient
{
public:
    EqThumb (Engine& engine, int stripIndex);

    /** A release that counts as a click. */
    std::function<void()> onClick;

    /** A number that changes whenever anything the curve is drawn from changes, so that the
        strip's poll repaints the thumbnail only then. */
    static double signatureOf (const StripEqSettings& eq);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    Engine& engine;
    const int strip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqThumb)
};
} // namespace ui
