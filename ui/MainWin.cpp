#include "ui/MainWin.h"

#include "ui/Booth.h"
#include "ui/BoothStatus.h"

namespace
{
constexpr int minWidth = 940, minHeight = 580;
constexpr int maxWidth = 8000, maxHeight = 6000;
} // namespace

MainWin::MainWin (std::unique_ptr<juce::Component> content)
    : DocumentWindow ("Lumenhall Sound Booth", look::colour (look::windowFill), DocumentWindow::allButtons, false)
{
    // Everything that shapes the native window is set before it exists: each of these calls
    // on a window already on the desktop replaces it with a new one, and a close request that
    // reached a replaced window was lost.
    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    keepOnScreen();
    setVisible (true);
    eventWatch = WindowEventWatch::create (*this);
}

void MainWin::keepOnScreen()
{
    // The design size does not fit every screen: a 1366 x 768 laptop, or a 1920 x 1080 one at
    // the 150 % scale Windows recommends for it, has less room above its taskbar once the title
    // bar is counted. A window reaching past the bottom would hide GO LIVE under the taskbar;
    // the screen inside shrinks to the room instead (BoothHolder).
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    const auto room = frame.subtractedFrom (display->userArea);
    if (room.isEmpty() || (getWidth() <= room.getWidth() && getHeight() <= room.getHeight()))
        return;
    const auto width = juce::jmin (getWidth(), room.getWidth()), height = juce::jmin (getHeight(), room.getHeight());
    setResizeLimits (juce::jmin (minWidth, width), juce::jmin (minHeight, height), maxWidth, maxHeight);
    setBounds (room.withSizeKeepingCentre (width, height));
}

void MainWin::setContentSize (int width, int height)
{
    setContentComponentSize (width, height);
    centreWithSize (getWidth(), getHeight());
}

void MainWin::closeButtonPressed()
{
    if (! isOnAir || ! isOnAir())
    {
        juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        return;
    }
    juce::AlertWindow::showAsync (closeQuestion().withAssociatedComponent (this),
                                  [] (int result)
                                  {
                                      if (result == 1)
                                          juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
                                  });
}

juce::MessageBoxOptions MainWin::closeQuestion()
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle ("You're on the air")
        .withMessage ("Closing this window stops the broadcast. Close anyway?")
        .withButton ("Close it")
        .withButton ("Keep broadcasting");
}

BoothHolder::BoothHolder (Engine& e, const juce::File& settingsFile)
    : screen (std::make_unique<Booth> (e, settingsFile))
{
    addAndMakeVisible (*screen);
    setSize (booth::designWidth, booth::designHeight);
}

BoothHolder::~BoothHolder() = default;

void BoothHolder::resized()
{
    const auto scale = booth::holderScale (getWidth(), getHeight());
    if (scale <= 0.0f)
        return;
    screen->setTransform (juce::AffineTransform::scale (scale));
    screen->setBounds (0, 0, juce::roundToInt (static_cast<float> (getWidth()) / scale),
                       juce::roundToInt (static_cast<float> (getHeight()) / scale));
}

void BoothHolder::paint (juce::Graphics& g)
{
    g.fillAll (look::colour (look::windowFill));
}
