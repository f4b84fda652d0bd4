/*
 * Runs a press-and-hold button that ends a broadcast. A mouse press, or the space bar or Return
 * held down, starts a 30 Hz timer. Each tick measures the time since the press on the injected
 * clock and fills a bar in proportion to holdMs. When the bar is full, the button fires onHeld.
 * Releasing early stops the timer and empties the bar, so nothing happens. showProgressForPicture
 * sets a fill without any press or timer.
 */
#include "ui/HoldButton.h"

#include "ui/BoothLook.h"

HoldButton::HoldButton (ui::Clock c)
    : clock (std::move (c))
{
    setTitle (text);
    setWantsKeyboardFocus (true);
}

void HoldButton::press()
{
    // The press time is the reference for every later tick. Fill is recomputed from it rather than
    // accumulated, so a late or skipped tick does not slow the bar.
    pressedAt = clock();
    fill = 0.0f;
    startTimerHz (30);
}

void HoldButton::release()
{
    stopTimer();
    fill = 0.0f;
    repaint();
}

void HoldButton::mouseDown (const juce::MouseEvent&)
{
    press();
}

void HoldButton::mouseUp (const juce::MouseEvent&)
{
    release();
}

bool HoldButton::keyStateChanged (bool)
{
    // The space bar or Return held down counts as a press, for operators without a mouse.
    const bool down = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey) ||
                      juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey);
    // Both keys are read as one state, so pressing Return while space is already held changes
    // nothing. Only a change between "some key down" and "none down" starts or ends a press; other
    // key events return false.
    if (down == keyHeld)
        return false;
    keyHeld = down;
    if (down)
        press();
    else
        release();
    return true;
}

void HoldButton::timerCallback()
{
    // Elapsed milliseconds over holdMs, capped at 1. Holding for 500 ms gives 0.25; holding for
    // 2000 ms or more gives 1.
    fill = juce::jmin (static_cast<float> (clock() - pressedAt) / static_cast<float> (holdMs), 1.0f);
    repaint();
    if (fill >= 1.0f)
    {
        // The timer stops and the bar empties before onHeld is called. onHeld therefore runs at
        // most once per press, and the handler finds the button idle.
        stopTimer();
        fill = 0.0f;
        if (onHeld)
            onHeld();
    }
}

void HoldButton::showProgressForPicture (float p)
{
    fill = juce::jlimit (0.0f, 1.0f, p);
    repaint();
}

void HoldButton::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (look::colour (look::buttonBezelFill));
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f);

    const auto fw = juce::jmax (w - 4.0f, 0.0f), fh = juce::jmax (h - 4.0f, 0.0f);
    const juce::Rectangle<float> face (2.0f, 2.0f, fw, fh);
    g.setGradientFill (juce::ColourGradient::vertical (look::colour (look::holdTop), face.getY(),
                                                       look::colour (look::holdBottom), face.getBottom()));
    g.fillRoundedRectangle (face, 7.0f);

    // The alert fill is clipped to the rounded face and grows from the left edge to fw * fill
    // pixels wide.
    if (fill > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (face, 7.0f);
        g.reduceClipRegion (shape);
        g.setGradientFill (juce::ColourGradient::vertical (look::colour (look::alert).brighter (0.2f), face.getY(),
                                                           look::colour (look::alert).darker (0.15f),
                                                           face.getBottom()));
        g.fillRect (2.0f, 2.0f, fw * fill, fh);
    }

    // The outline turns accent while the button has keyboard focus, so an operator using the
    // keyboard can see which control space and Return will press.
    g.setColour (
        (hasKeyboardFocus (false) ? look::colour (look::accent) : look::colour (look::alert)).withAlpha (0.9f));
    g.drawRoundedRectangle (2.5f, 2.5f, fw - 1.0f, fh - 1.0f, 7.0f, 1.5f);

    g.setColour (juce::Colours::white);
    g.setFont (look::font (juce::jmin (0.36f * h, 22.0f), true));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

std::unique_ptr<juce::AccessibilityHandler> HoldButton::createAccessibilityHandler()
{
    return ui::spokenHandler (*this, juce::AccessibilityRole::button,
                              [this] {
                                  // A fill of 0.25 is spoken as "25 % held"; a fill of zero is
                                  // spoken as "Not pressed".
                                  return fill > 0.0f ? juce::String (juce::roundToInt (fill * 100.0f)) + " % held"
                                                     : juce::String ("Not pressed");
                              });
}
