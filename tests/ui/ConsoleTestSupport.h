#pragma once

#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/VirtualDeviceRegistry.h"
#include "support/WaitUntil.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** An engine on the virtual audio system, without the diagnostics thread (options may turn
    more off). The virtual devices start afresh, and are let go again after the engine. */
struct VirtualEngine
{
    explicit VirtualEngine (Engine::Options options = {})
    {
        VirtualDeviceRegistry::instance().reset();
        chooseAudioSystem ("virtual");
        options.runDiagnostics = false;
        engine = std::make_unique<Engine> (options);
    }
    ~VirtualEngine()
    {
        engine.reset();
        VirtualDeviceRegistry::instance().reset();
    }
    std::unique_ptr<Engine> engine;
};

/** An engine on the virtual audio system whose threads stay off: the console's tests make its
    blocks themselves when they need them, and open the built-in virtual devices. */
struct QuietEngine : VirtualEngine
{
    QuietEngine()
        : VirtualEngine (withoutMixer())
    {
    }
    static Engine::Options withoutMixer()
    {
        Engine::Options options;
        options.runMixer = false;
        return options;
    }
};

/** A mouse event on a component that is not on screen, as the mouse would deliver it. */
inline juce::MouseEvent mouseOn (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                                 juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, t, downAt, t, clicks, at != downAt);
}

/** Clicks a button the way the mouse does: the click is posted, then delivered by the message
    loop. True once it has been delivered. */
inline bool click (juce::Button& b)
{
    bool delivered = false;
    const auto previous = b.onClick;
    b.onClick = [&delivered, previous]
    {
        if (previous)
            previous();
        delivered = true;
    };
    b.triggerClick();
    const bool ok = waitUntil ([&delivered] { return delivered; }, 5000);
    b.onClick = previous;
    return ok;
}
