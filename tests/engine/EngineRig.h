#pragma once

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "engine/VirtualDeviceRegistry.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

/** An engine whose blocks the test makes itself, fed by manual virtual devices whose every
    buffer the test delivers: the whole mixer path, deterministic and without real-time waits.
    TO LISTENERS is read from the broadcast ring, the headphones from the manual output. */
class ManualRig
{
public:
    using Signal = std::function<void (juce::int64 frame, float& left, float& right)>;

    static constexpr const char* mic = "Test Mic";
    static constexpr const char* board = "Test Board";
    static constexpr const char* mono = "Test Mono";
    static constexpr const char* phones = "Test Phones";

    /** adjust: changes to the engine's options (the rig's own are set first). */
    explicit ManualRig (const std::function<void (Engine::Options&)>& adjust = {})
    {
        auto& registry = VirtualDeviceRegistry::instance();
        registry.reset();
        chooseAudioSystem ("virtual");
        for (const auto* name : { mic, board, mono })
        {
            VirtualDeviceProfile profile;
            profile.name = name;
            profile.channels = juce::String (name) == mono ? 1 : 2;
            profile.manual = true;
            registry.add (profile);
        }
        VirtualDeviceProfile out;
        out.name = phones;
        out.isInput = false;
        out.manual = true;
        registry.add (out);

        Engine::Options options;
        options.runMixer = false;
        options.runDiagnostics = false;
        options.keepMix = true; // every block of TO LISTENERS can be read back
        if (adjust)
            adjust (options);
        engine = std::make_unique<Engine> (options);
    }

    ~ManualRig()
    {
        engine.reset();
        VirtualDeviceRegistry::instance().reset();
    }

    /** Opens a manual device on input 0 or 1 with the sound it will deliver. */
    void open (int input, const juce::String& name, Signal signal)
    {
        ASSERT_EQ (engine->setSource (input, name), "");
        sources[static_cast<size_t> (input)] = { name, std::move (signal), 0 };
    }

    void setSignal (int input, Signal signal) { sources[static_cast<size_t> (input)].signal = std::move (signal); }

    /** Delivers enough for the inputs to reach their target fill and one block more. */
    void prime() { deliverAll (ClockedInput::targetFillFrames); }

    /** Delivers one block's frames to every open input, for a test that makes the block itself. */
    void deliverBlock() { deliverAll (Engine::blockFrames); }

    /** Delivers one block's frames to every open input, makes a block and reads TO LISTENERS. */
    void step()
    {
        deliverAll (Engine::blockFrames);
        engine->processBlock();
        outLeft.assign (Engine::blockFrames, 0.0f);
        outRight.assign (Engine::blockFrames, 0.0f);
        ASSERT_TRUE (engine->readMix (outLeft.data(), outRight.data(), Engine::blockFrames));
    }

    void steps (int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }

    /** What the manual headphones device plays for numFrames frames. */
    void pullPhones (int numFrames, std::vector<float>& left, std::vector<float>& right)
    {
        left.assign (static_cast<size_t> (numFrames), 0.0f);
        right.assign (static_cast<size_t> (numFrames), 0.0f);
        ASSERT_TRUE (VirtualDeviceRegistry::instance().pull (phones, left.data(), right.data(), numFrames));
    }

    static Signal constant (float left, float right)
    {
        return [left, right] (juce::int64, float& l, float& r)
        {
            l = left;
            r = right;
        };
    }

    static Signal sine (float level, double hz)
    {
        return [level, hz] (juce::int64 frame, float& l, float& r)
        { l = r = level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * frame / 48000.0)); };
    }

    std::unique_ptr<Engine> engine;
    std::vector<float> outLeft, outRight;

private:
    struct Source
    {
        juce::String name;
        Signal signal;
        juce::int64 frame = 0;
    };

    void deliverAll (int numFrames)
    {
        for (auto& source : sources)
        {
            if (source.name.isEmpty())
                continue;
            std::vector<float> left (static_cast<size_t> (numFrames)), right (static_cast<size_t> (numFrames));
            for (int i = 0; i < numFrames; ++i)
                source.signal (source.frame++, left[static_cast<size_t> (i)], right[static_cast<size_t> (i)]);
            VirtualDeviceRegistry::instance().deliver (source.name, left.data(), right.data(), numFrames);
        }
    }

    std::array<Source, Engine::numInputs> sources;
};

inline float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}
