#include "ui/MainWin.h"

#include "ui/Gallery.h"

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

BoothHolder::BoothHolder (Engine& engine)
    : gallery (std::make_unique<Gallery> (engine))
{
    addAndMakeVisible (*gallery);
    setSize (designWidth, designHeight);
}

BoothHolder::~BoothHolder() = default;

void BoothHolder::showDemoScene (const juce::String& name)
{
    gallery->showScene (name);
}

void BoothHolder::resized()
{
    // The screen is laid out once at its design size and scaled to fit, centred, so that every
    // window size shows the same picture.
    const auto scale =
        juce::jmin (static_cast<float> (getWidth()) / designWidth, static_cast<float> (getHeight()) / designHeight);
    if (scale <= 0.0f)
        return;
    const auto x = (static_cast<float> (getWidth()) - designWidth * scale) / 2.0f;
    const auto y = (static_cast<float> (getHeight()) - designHeight * scale) / 2.0f;
    gallery->setTransform (juce::AffineTransform::scale (scale).translated (x, y));
}

void BoothHolder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (MainWin::backgroundArgb));
}
