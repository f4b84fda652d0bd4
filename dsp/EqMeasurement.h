#pragma once

#include "base/AudioFacts.h"
#include "dsp/ChannelEq.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>

// The measuring instruments of the EQ report: test tones, noise and click detection run through
// the real ChannelEq in the mixer's 480-frame blocks. Batch code for the command-line tools and
// the tests: any thread, allocates.

/** Frames per block, as in the mixer. */
constexpr int eqTestBlockFrames = audio::blockFrames;

/** The 31 one-third-octave nominal frequencies of ISO 266 from 20 Hz to 20 kHz. */
const std::array<double, 31>& eqTestFrequencies();

/** Two channels of uniform noise in -0.25 ... 0.25 from juce::Random with the seed, the left
    channel drawn first. */
juce::AudioBuffer<float> makeEqTestNoise (juce::int64 seed, int numFrames);

/** Runs a buffer (two channels) through the EQ in 480-frame blocks. */
void processInBlocks (ChannelEq& eq, juce::AudioBuffer<float>& buffer);

/** Snaps the EQ and measures its gain in dB at a frequency with a steady -20 dBFS tone, after
    300 ms of settling, by correlation over a whole number of periods. */
double measureToneGain (ChannelEq& eq, double hz);

/** The loudest sound above 3 kHz, in dB relative to a steady 100 Hz tone, while `scenario` changes
    a fresh EQ before each of 200 blocks (and once with block -1 before it is snapped). */
double measureClickLevel (bool smoothing, const std::function<void (ChannelEq&, int block)>& scenario);

/** The largest sample difference between two seconds of stereo noise and what the EQ makes of it. */
double compareFlat (ChannelEq& eq);
