#include "ui/MainWin.h"

namespace
{
constexpr int minWidth = 940, minHeight = 580;
constexpr int maxWidth = 8000, maxHeight = 6000;
} // namespace

MainWin::MainWin (std::unique_ptr<juce::Component> content)
    : DocumentWindow ("Lumenhall Sound Booth", juce::Colour (backgroundArgb), DocumentWindow::allButtons, false)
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
    setVisible (true);
    eventWatch = WindowEventWatch::create (*this);
}

void MainWin::setContentSize (int width, int height)
{
    setContentComponentSize (width, height);
    centreWithSize (getWidth(), getHeight());
}

void MainWin::closeButtonPressed()
{
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}

BoothHolder::BoothHolder()
{
    setSize (designWidth, designHeight);
}

void BoothHolder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (MainWin::backgroundArgb));
}
