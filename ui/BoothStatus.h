#pragma once

#include "ui/LcdStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The main screen's decisions that are plain arithmetic on what the engine reports: the status
    line's sentence, the stream-name button, the booth code as it is sent and the window scale.
    Kept apart from the components so that each rule can be checked as a table. */
namespace booth
{
/** What the status line is chosen from, read once per tick. */
struct StatusInputs
{
    bool messageShowing = false; ///< an operator message has not yet expired
    juce::String message;
    ui::LcdTone messageTone = ui::LcdTone::info;
    bool conflict = false;          ///< another computer took the broadcast over
    bool waitingForService = false; ///< the saved code is not confirmed yet: the service did not answer
    bool live = false;
    int pendingSegments = 0;  ///< segments saved and not yet accepted by the service
    float micClipGlow = 0.0f; ///< MICROPHONE's clip glow
    float boardClipGlow = 0.0f;
    bool outputMuted = false;      ///< TO LISTENERS is muted
    juce::uint32 sinceSoundMs = 0; ///< since TO LISTENERS last showed sound
    bool heardSound = false;       ///< TO LISTENERS has shown sound since the screen opened
    bool deadAir = false;          ///< the dead-air alarm is up (the engine's or the service's)
    juce::String loudnessHint;     ///< advice on the level listeners hear; empty when none
};

struct StatusText
{
    juce::String text;
    ui::LcdTone tone = ui::LcdTone::info;
    bool operator== (const StatusText& o) const { return text == o.text && tone == o.tone; }
    bool operator!= (const StatusText& o) const { return ! operator== (o); }
};

/** The first sentence that applies, most urgent first: dead air, a message, a takeover,
    internet trouble, too loud, a muted output, no internet yet, advice on the level, sound,
    and otherwise no sound. */
StatusText statusFor (const StatusInputs& in);

/** Said while listeners hear dead air, above everything else. */
inline constexpr const char* deadAirText = "Listeners hear silence. Check MICROPHONE and SOUND BOARD.";

/** Said while the saved booth code waits for the service; GO LIVE says it too. */
inline constexpr const char* noInternetYet =
    "No internet yet. The booth keeps trying; you can mix and record meanwhile.";
/** Said while another computer broadcasts for the church and this one is still live. */
inline constexpr const char* takenOver = "Another computer is broadcasting for this church. Press and hold to stop "
                                         "here; the other computer keeps going.";
/** What the status line says once a broadcast has ended and its upload is done: taken over,
    the replay holds only what this computer sent before the other took over. */
StatusText broadcastEnded (bool takenOver, bool recording);

/** Said when the service refused part of the broadcast (segments it found malformed, kept on
    this computer): how much listeners missed, and where the sound still is. */
StatusText soundNotTaken (int seconds, bool recording);

/** Said in the first seconds, before any sound has come through. */
juce::String listeningForSound();

/** The TO LISTENERS meter counts as sound above this linear level. */
inline constexpr float soundLevel = 0.0035f;
/** Sound seen within this long counts as "Sound is good.". */
inline constexpr juce::uint32 soundMemoryMs = 20000;
/** An operator message stays this long. */
inline constexpr juce::uint32 messageMs = 12000;

/** How the stream-name button and its hint look. */
struct NameState
{
    juce::String button;
    bool enabled = true;
    bool amber = false; ///< the button is lit (a new name waits to be saved)
    juce::String hint;
    juce::Colour hintColour;
};

/** typed is the name box's text trimmed, onAir the name listeners see now. */
NameState nameStateFor (bool live, bool renaming, const juce::String& typed, const juce::String& onAir);

/** The booth code as it is sent: upper case, letters A-Z and digits only. */
juce::String normaliseCode (const juce::String& code);
/** At most this many letters and digits can be typed into the code box. */
inline constexpr int maxCodeLength = 9;

/** The design size of the main screen and the smallest size it lays out unscaled. */
inline constexpr int designWidth = 1240, designHeight = 780;
inline constexpr int compactWidth = 1100, compactHeight = 680;

/** The scale the main screen is drawn at in a holder of that size: unscaled between the compact
    and the design size, larger above, smaller below. */
float holderScale (int width, int height);

/** The widths of the left column and the console in an inner width w: {left, console}. */
juce::Point<int> columnWidths (int innerWidth);
} // namespace booth
