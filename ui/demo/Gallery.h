#pragma once

#include "ui/Fader.h"
#include "ui/HoldButton.h"
#include "ui/IconButton.h"
#include "ui/LcdStrip.h"
#include "ui/LedMeter.h"
#include "ui/LitButton.h"
#include "ui/Logo.h"
#include "ui/OnAirSign.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Engine;
namespace ui
{
class EqEditor;
}

/** A still background painted once into an image at the screen's pixel scale, so that the
    meters redrawing above it many times a second only copy it instead of drawing gradients. */
class BackgroundCache
{
public:
    void invalidate() { image = {}; }
    /** Draws the cached picture, painting it first with paint when the size or scale changed. */
    void draw (juce::Graphics& g, const juce::Component& c, const std::function<void (juce::Graphics&)>& paint);

private:
    juce::Image image;
};

/** Until the main screen exists, the window shows the console's widgets: a console page bound
    to the engine's strips (meters moving, faders live) and pages of every widget in each of its
    states, chosen by name ("--demo"). Drawn at the booth screen's design size. */
class Gallery : public juce::Component
{
public:
    /** The page names, the console first. */
    static const juce::StringArray& sceneNames();

    explicit Gallery (Engine& engine);
    ~Gallery() override;

    /** Shows the page of that name; an unknown name changes nothing. True when it was known. */
    bool showScene (const juce::String& name);
    juce::String currentScene() const { return scene; }

    /** Opens the EQ editor of a strip over the whole page, replacing one that is open. */
    void openEq (int stripIndex);
    /** The open EQ editor, or nothing. */
    ui::EqEditor* eqEditor() const { return editor.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The backdrop, logo and title under every page. */
    void paintStill (juce::Graphics& g);

    Engine& engine;
    juce::Image logo;
    BackgroundCache background;
    juce::String scene;
    std::unique_ptr<juce::Component> page;
    std::unique_ptr<ui::EqEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gallery)
};
