// The engine's strip operations: what the console changes and reads of a channel strip.

#include "engine/Engine.h"

namespace
{
// True for dots 0 to numDots-1. The EQ setters ignore any other dot.
bool isDot (int dot) noexcept
{
    return juce::isPositiveAndBelow (dot, ChannelEq::numDots);
}
} // namespace

// Builds one hub per strip. hub, watchPlugins and readMeter dereference these entries, so this
// runs before any of them.
void Engine::connectStrips()
{
    for (int s = 0; s < numStrips; ++s)
    {
        auto hub = std::make_shared<StripHub> (strip (s));
        // The chain has one handler, the engine's; the views watch through the hub.
        strip (s).plugins.onChange = [weak = std::weak_ptr<StripHub> (hub)]
        {
            if (auto h = weak.lock())
                h->pluginsChanged();
        };
        hubs[(size_t) s] = std::move (hub);
    }
}

StripHub& Engine::hub (int index) const noexcept
{
    // The index is clamped: -1 gives strip 0's hub, and anything past the end gives the last
    // strip's.
    return *hubs[(size_t) juce::jlimit (0, numStrips - 1, index)];
}

// Each value is loaded separately, so settings read while the console changes them can mix old and
// new values.
StripEqSettings Engine::eqSettings (int index) const noexcept
{
    const auto& eq = strip (index).eq;
    StripEqSettings settings;
    for (int d = 0; d < ChannelEq::numDots; ++d)
    {
        settings.gainDb[(size_t) d] = eq.gain (d).load();
        settings.freqHz[(size_t) d] = eq.freq (d).load();
        settings.width[(size_t) d] = eq.width (d).load();
    }
    settings.eqIn = eq.eqIn.load();
    settings.lowCut = eq.lowCut.load();
    settings.lowCutHz = eq.lowCutHz.load();
    return settings;
}

// One snapshot for the console: fader, buttons, EQ, the plugin list and meters of one strip.
StripState Engine::stripState (int index) const
{
    const auto& s = strip (index);
    StripState state;
    state.gain = s.gain();
    state.muted = s.isMuted();
    state.listening = s.isListening();
    state.eq = eqSettings (index);
    for (const auto& entry : s.plugins.entries())
        state.plugins.push_back ({ entry.name, entry.path });
    state.pluginCount = s.plugins.pluginCount();
    state.pluginsBypassed = s.plugins.bypassesAll();
    state.levels = levels (index);
    return state;
}

float Engine::stripGain (int index) const noexcept
{
    return strip (index).gain();
}

bool Engine::stripMuted (int index) const noexcept
{
    return strip (index).isMuted();
}

bool Engine::stripListening (int index) const noexcept
{
    return strip (index).isListening();
}

StripLevels Engine::levels (int index) const noexcept
{
    const auto& s = strip (index);
    // The values follow StripLevels' field order: both meters, clip glow and latch, then the
    // 10-second peak, average and clipped-block count.
    return { s.meterLeft(), s.meterRight(),   s.clipGlow(),        s.clipLatched(),
             s.peakDb10s(), s.averageDb10s(), s.clippedBlocks10s() };
}

void Engine::setStripGain (int index, float linear) noexcept
{
    strip (index).setGain (linear);
}

void Engine::setStripMute (int index, bool on) noexcept
{
    strip (index).setMute (on);
}

void Engine::setStripListen (int index, bool on) noexcept
{
    strip (index).setListen (on);
}

void Engine::clearClipLatch (int index) noexcept
{
    strip (index).clearClipLatch();
}

void Engine::setEqGain (int index, int dot, float db) noexcept
{
    // A dot outside the EQ's range changes nothing, with no error.
    if (isDot (dot))
        strip (index).eq.gain (dot) = db;
}

void Engine::setEqFrequency (int index, int dot, float hz) noexcept
{
    if (isDot (dot))
        strip (index).eq.freq (dot) = hz;
}

void Engine::setEqWidth (int index, int dot, float width) noexcept
{
    if (isDot (dot))
        strip (index).eq.width (dot) = width;
}

void Engine::setEqIn (int index, bool in) noexcept
{
    strip (index).eq.eqIn = in;
}

void Engine::setLowCut (int index, bool on) noexcept
{
    strip (index).eq.lowCut = on;
}

void Engine::setLowCutFrequency (int index, float hz) noexcept
{
    strip (index).eq.lowCutHz = hz;
}

void Engine::setEqFlat (int index) noexcept
{
    strip (index).eq.setFlat();
}

juce::String Engine::setEqPreset (int index, const juce::String& command)
{
    auto& eq = strip (index).eq;
    // Flattened first, so a preset never stacks on the previous curve. The caller gets
    // applyCommand's text.
    eq.setFlat();
    return eq.applyCommand (command);
}

void Engine::addPlugin (int index, const juce::String& path)
{
    strip (index).plugins.add (path);
}

void Engine::removePlugin (int index, int position)
{
    strip (index).plugins.remove (position);
}

void Engine::openPluginEditor (int index, int position)
{
    strip (index).plugins.openEditor (position);
}

void Engine::restartPlugins (int index)
{
    strip (index).plugins.restart();
}

void Engine::setPluginsBypassed (int index, bool on) noexcept
{
    strip (index).plugins.setBypassAll (on);
}

juce::String Engine::takePluginProblem (int index)
{
    return strip (index).plugins.takeProblem();
}

std::unique_ptr<PluginWatch> Engine::watchPlugins (int index, std::function<void()> callback)
{
    // The strip index is clamped as in hub(), and the watch receives the strip's shared hub.
    return std::make_unique<PluginWatch> (hubs[(size_t) juce::jlimit (0, numStrips - 1, index)], std::move (callback));
}

int Engine::pluginWatchers (int index) const
{
    // How many watches the strip's hub reports.
    return hub (index).watcherCount();
}

std::unique_ptr<MeterReader> Engine::readMeter (int index)
{
    // The strip index is clamped the same way; the reader works from the strip's shared hub.
    return std::make_unique<MeterReader> (hubs[(size_t) juce::jlimit (0, numStrips - 1, index)]);
}
