#pragma once

// What the in-tree test plugins react to, shared by the plugins and the tests that drive them.
// A block whose first left sample is exactly one of these levels asks a plugin to misbehave.
// They sit far above full scale (1.0), so no real signal carries them by accident.
namespace testplugins
{
/** The crashing plugin ends its process (a segmentation fault) on a block starting with this. */
constexpr float crashTriggerLevel = 7.0f;

/** The crashing plugin also ends its process while it loads a saved state with this gain (a
    plugin that crashes as it is opened). A gain it can hold, so that a host can save it. */
constexpr float crashOnLoadGain = 0.125f;

/** The stalling plugin sleeps stallMs inside its processing on a block starting with this. */
constexpr float stallTriggerLevel = 9.0f;
constexpr int stallMs = 3000;

/** Plugin names as the plugins report them. */
constexpr const char* gainName = "Booth Test Gain";
constexpr const char* crashName = "Booth Test Crash";
constexpr const char* stallName = "Booth Test Stall";
constexpr const char* monoToStereoName = "Booth Test Mono To Stereo";
constexpr const char* singleOutputName = "Booth Test Single Output";
constexpr const char* noEditorName = "Booth Test No Editor";

/** Gains the plugins apply when no state says otherwise. */
constexpr float defaultGain = 0.5f;
constexpr float singleOutputDefaultGain = 0.25f;
} // namespace testplugins
