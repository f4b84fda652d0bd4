#include "ui/WidgetSupport.h"

namespace ui
{
namespace
{
/** A value a screen reader reads out, such as "-6 dB"; the widgets are changed by the mouse
    and keys, not through the reader's value. */
class SpokenValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit SpokenValue (std::function<juce::String()> read)
        : read (std::move (read))
    {
    }
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return read(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> read;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> spokenHandler (juce::Component& c, juce::AccessibilityRole role,
                                                           std::function<juce::String()> read,
                                                           juce::AccessibilityActions actions)
{
    return std::make_unique<juce::AccessibilityHandler> (
        c, role, std::move (actions),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<SpokenValue> (std::move (read)) });
}

juce::String dbText (float db)
{
    return juce::String (db, db > -10.0f && std::abs (db - std::round (db)) > 0.05f ? 1 : 0) + " dB";
}

juce::Font kerned (juce::Font f)
{
    f.setExtraKerningFactor (0.07f);
    return f;
}

/** A rounded rectangle outline with its width and height kept from going negative. */
juce::Rectangle<float> insetHalf (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
             juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

Clock systemClock()
{
    return [] { return juce::Time::getMillisecondCounter(); };
}
} // namespace ui
