#include "ui/MainWin.h"

#include "ui/Booth.h"
#include "ui/BoothStatus.h"
#include "ui/Gallery.h"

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
    if (! isOnAir || ! isOnAir())
    {
        juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        return;
    }
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "You're on the air",
                                        "Closing this window stops the broadcast. Close anyway?", "Close it",
                                        "Keep broadcasting", this,
                                        juce::ModalCallbackFunction::create (
                                            [] (int result)
                                            {
                                                if (result == 1)
                                                    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
                                            }));
}

BoothHolder::BoothHolder (Engine& e, const juce::File& settingsFile)
    : engine (e)
    , screen (std::make_unique<Booth> (e, settingsFile))
{
    addAndMakeVisible (*screen);
    setSize (booth::designWidth, booth::designHeight);
}

BoothHolder::~BoothHolder() = default;

void BoothHolder::showDemoScene (const juce::String& name)
{
    if (name.startsWith ("widgets-"))
    {
        if (gallery == nullptr)
        {
            gallery = std::make_unique<Gallery> (engine);
            addAndMakeVisible (*gallery);
        }
        gallery->showScene (name.fromFirstOccurrenceOf ("widgets-", false, false));
        screen->setVisible (false);
        resized();
        return;
    }
    screen->showDemoScene (name);
}

void BoothHolder::resized()
{
    const auto scale = booth::holderScale (getWidth(), getHeight());
    if (scale <= 0.0f)
        return;
    screen->setTransform (juce::AffineTransform::scale (scale));
    screen->setBounds (0, 0, juce::roundToInt (static_cast<float> (getWidth()) / scale),
                       juce::roundToInt (static_cast<float> (getHeight()) / scale));
    if (gallery != nullptr)
    {
        // The gallery is drawn at the design size and scaled to fit, centred.
        const auto fit = juce::jmin (static_cast<float> (getWidth()) / booth::designWidth,
                                     static_cast<float> (getHeight()) / booth::designHeight);
        gallery->setTransform (juce::AffineTransform::scale (fit).translated (
            (static_cast<float> (getWidth()) - booth::designWidth * fit) / 2.0f,
            (static_cast<float> (getHeight()) - booth::designHeight * fit) / 2.0f));
    }
}

void BoothHolder::paint (juce::Graphics& g)
{
    g.fillAll (look::colour (look::windowFill));
}
