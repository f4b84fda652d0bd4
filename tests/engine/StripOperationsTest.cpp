// The engine's strip operations, as the console uses them: what each one does to the blocks the
// mixer makes next, heard at TO LISTENERS.
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr float level = 0.1f; // well below the safety limiter, even 12 dB up

// Largest absolute sample; 0 for an empty vector.
float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

/** The microphone plays a sine; after the operation and half a second of blocks (the EQ glides),
    the level of TO LISTENERS in dB against the same rig without the operation. */
float changeDb (double hz, const std::function<void (Engine&)>& operation)
{
    // Each call builds its own rig: 5 blocks to run in, the operation, then 50 blocks for it to
    // settle. The peak is measured over outLeft.
    const auto settledPeak = [hz] (const std::function<void (Engine&)>& op)
    {
        ManualRig rig;
        rig.open (Engine::microphone, ManualRig::mic, ManualRig::sine (level, hz));
        rig.prime();
        rig.steps (5);
        if (op)
            op (*rig.engine);
        rig.steps (50);
        return peakOf (rig.outLeft);
    };
    // The baseline rig gets no operation, so the result is the change caused by the operation
    // alone.
    const auto before = settledPeak ({});
    const auto after = settledPeak (operation);
    // The floor at 1e-6 keeps silence finite, e.g. a 0.1 baseline gives 20 × log10(1e-6 / 0.1) =
    // -100 dB, inside the muted cases' -200 to -80 range.
    return 20.0f * std::log10 (std::max (after, 1.0e-6f) / before);
}
} // namespace

TEST (StripOperations, EachTakesEffectInTheMixersNextBlocks)
{
    struct Case
    {
        const char* name;
        double hz;
        std::function<void (Engine&)> operation;
        float lowDb, highDb;
    };
    const Case cases[] = {
        { "channel fader to half", 1000.0, [] (Engine& e) { e.setStripGain (Engine::microphone, 0.5f); }, -6.3f,
          -5.7f },
        { "channel muted", 1000.0, [] (Engine& e) { e.setStripMute (Engine::microphone, true); }, -200.0f, -80.0f },
        { "master fader off", 1000.0, [] (Engine& e) { e.setStripGain (Engine::toListeners, 0.0f); }, -200.0f, -80.0f },
        { "another channel's fader", 1000.0, [] (Engine& e) { e.setStripGain (Engine::soundBoard, 0.0f); }, -0.1f,
          0.1f },
        { "listening on the channel", 1000.0, [] (Engine& e) { e.setStripListen (Engine::microphone, true); }, -0.1f,
          0.1f },
        { "HI MID +12 dB at 1 kHz", 1000.0,
          [] (Engine& e)
          {
              e.setEqFrequency (Engine::microphone, 2, 1000.0f);
              e.setEqGain (Engine::microphone, 2, 12.0f);
          },
          11.0f, 12.5f },
        { "HI MID +12 dB, EQ out", 1000.0,
          [] (Engine& e)
          {
              e.setEqFrequency (Engine::microphone, 2, 1000.0f);
              e.setEqGain (Engine::microphone, 2, 12.0f);
              e.setEqIn (Engine::microphone, false);
          },
          -0.2f, 0.2f },
        { "HI MID +12 dB, then flat", 1000.0,
          [] (Engine& e)
          {
              e.setEqGain (Engine::microphone, 2, 12.0f);
              e.setEqFlat (Engine::microphone);
          },
          -0.2f, 0.2f },
        { "a dot that does not exist", 1000.0, [] (Engine& e) { e.setEqGain (Engine::microphone, 4, 12.0f); }, -0.1f,
          0.1f },
        { "low cut at 300 Hz under a 100 Hz tone", 100.0,
          [] (Engine& e)
          {
              e.setLowCutFrequency (Engine::microphone, 300.0f);
              e.setLowCut (Engine::microphone, true);
          },
          -40.0f, -12.0f },
        { "low cut at 30 Hz under a 1 kHz tone", 1000.0,
          [] (Engine& e)
          {
              e.setLowCutFrequency (Engine::microphone, 30.0f);
              e.setLowCut (Engine::microphone, true);
          },
          -0.2f, 0.2f },
        { "a preset", 1000.0,
          [] (Engine& e) { EXPECT_EQ (e.setEqPreset (Engine::microphone, "himid=+6,himid.f=1000"), ""); }, 5.0f, 6.5f },
        { "a preset starts from flat", 1000.0,
          [] (Engine& e)
          {
              // The cut on dot 1 is set before the preset; a result within ±0.5 dB shows the
              // preset cleared it instead of adding to it.
              e.setEqGain (Engine::microphone, 1, -12.0f);
              e.setEqPreset (Engine::microphone, "high=+1");
          },
          -0.5f, 0.5f },
        { "plugins bypassed with none loaded", 1000.0,
          [] (Engine& e) { e.setPluginsBypassed (Engine::microphone, true); }, -0.1f, 0.1f },
    };
    for (const auto& c : cases)
    {
        // Each case runs two fresh rigs inside changeDb, so no case affects another.
        const auto db = changeDb (c.hz, c.operation);
        EXPECT_GE (db, c.lowDb) << c.name;
        EXPECT_LE (db, c.highDb) << c.name;
    }
}

TEST (StripOperations, TheStateShowsWhatTheOperationsSet)
{
    ManualRig rig;
    auto& e = *rig.engine;
    // Every setter is applied to soundBoard alone, so a single snapshot can check each field and
    // the microphone strip can show that nothing leaked.
    e.setStripGain (Engine::soundBoard, 0.25f);
    e.setStripMute (Engine::soundBoard, true);
    e.setStripListen (Engine::soundBoard, true);
    e.setEqGain (Engine::soundBoard, 0, 3.0f);
    e.setEqFrequency (Engine::soundBoard, 1, 350.0f);
    e.setEqWidth (Engine::soundBoard, 2, 2.0f);
    e.setEqIn (Engine::soundBoard, false);
    e.setLowCut (Engine::soundBoard, true);
    e.setLowCutFrequency (Engine::soundBoard, 120.0f);
    e.setPluginsBypassed (Engine::soundBoard, true);

    const auto s = e.stripState (Engine::soundBoard);
    EXPECT_FLOAT_EQ (s.gain, 0.25f);
    EXPECT_TRUE (s.muted);
    EXPECT_TRUE (s.listening);
    EXPECT_FLOAT_EQ (s.eq.gainDb[0], 3.0f);
    EXPECT_FLOAT_EQ (s.eq.freqHz[1], 350.0f);
    EXPECT_FLOAT_EQ (s.eq.width[2], 2.0f);
    EXPECT_FALSE (s.eq.eqIn);
    EXPECT_TRUE (s.eq.lowCut);
    EXPECT_FLOAT_EQ (s.eq.lowCutHz, 120.0f);
    EXPECT_TRUE (s.pluginsBypassed);
    EXPECT_TRUE (s.plugins.empty());
    EXPECT_EQ (s.pluginCount, 0);
    EXPECT_FALSE (s.eq.isFlat()) << "the low cut is on";

    // The value type's answers are the engine's own.
    const auto& eq = e.strip (Engine::soundBoard).eq;
    // The copy in the snapshot must answer responseDb exactly as the live strip does at each of
    // these frequencies, including the low-cut and peak settings.
    for (const double hz : { 50.0, 120.0, 350.0, 1000.0, 8000.0 })
        EXPECT_DOUBLE_EQ (s.eq.responseDb (hz), eq.responseDb (hz)) << hz;

    const auto other = e.stripState (Engine::microphone);
    EXPECT_FLOAT_EQ (other.gain, 1.0f) << "other strips keep theirs";
    EXPECT_TRUE (other.eq.isFlat());
}
