/*
 * Turns what the engine reports into the main screen's words and sizes. statusFor runs one fixed
 * ladder of checks and returns the first sentence that applies. The other functions build one-off
 * sentences, the stream-name button's state, the booth code as sent, the window's scale and the
 * column widths. Each is a plain calculation on its arguments and the header's constants, and none
 * keeps state, so calls need no order.
 */
#include "ui/BoothStatus.h"

#include "ui/BoothLook.h"

#include <cmath>

namespace booth
{
StatusText statusFor (const StatusInputs& in)
{
    using ui::LcdTone;
    // Listeners hearing nothing outranks everything: no message may hide it.
    if (in.deadAir)
        return { deadAirText, LcdTone::error };
    if (in.messageShowing)
        return { in.message, in.messageTone };
    if (in.conflict && in.live)
        return { takenOver, LcdTone::error };
    // Each pending segment is shown as 6 seconds and the warning needs more than 12, so it starts
    // at 3 segments, which read "18 seconds are saved".
    if (in.live && in.pendingSegments * 6 > 12)
        return { "The internet is having trouble. Keep going: " + juce::String (in.pendingSegments * 6) +
                     " seconds are saved and will catch up. Do not close this window.",
                 LcdTone::warning };
    // Either source alone is enough, but a glow of exactly 0.5 does not count.
    if (in.micClipGlow > 0.5f || in.boardClipGlow > 0.5f)
        return { "Too loud. Turn the feed down a little, or lower that channel.", LcdTone::error };
    if (in.outputMuted)
        return { "TO LISTENERS is muted. Listeners hear silence.", LcdTone::warning };
    if (in.waitingForService)
        return { noInternetYet, LcdTone::warning };
    // In the first seconds nothing may be plugged in yet: "good" only once sound came through.
    if (in.sinceSoundMs <= soundMemoryMs)
    {
        // Sound seen exactly soundMemoryMs ago still counts as recent.
        if (! in.heardSound)
            return { listeningForSound(), LcdTone::info };
        // Advice on the level only while there is sound to judge (the hint is empty in silence).
        if (in.loudnessHint.isNotEmpty())
            return { in.loudnessHint, LcdTone::info };
        return { "Sound is good.", LcdTone::info };
    }
    if (in.live)
        return { "No sound going out. Check the sources and faders. Listeners hear silence.", LcdTone::warning };
    return { "No sound coming in yet. Pick a source and check the board and cable.", LcdTone::warning };
}

StatusText broadcastEnded (bool takenOver, bool recording)
{
    if (! takenOver)
        return { "Broadcast ended. The replay is saved.", ui::LcdTone::info };
    return { juce::String ("Stopped here; the other computer is still broadcasting. The replay keeps what this "
                           "computer sent before the other took over; ") +
                 (recording ? "the rest is only in the recording on this computer."
                            : "the rest was not sent or saved."),
             ui::LcdTone::warning };
}

StatusText soundNotTaken (int seconds, bool recording)
{
    const auto length = seconds == 1 ? juce::String ("1 second") : juce::String (seconds) + " seconds";
    return { "The service refused " + length + " of the broadcast, so listeners missed it. " +
                 (recording ? "Your recording has it. Keep going." : "It is kept on this computer. Keep going."),
             ui::LcdTone::warning };
}

juce::String listeningForSound()
{
    return juce::String (juce::CharPointer_UTF8 ("Listening for sound\xe2\x80\xa6"));
}

NameState nameStateFor (bool live, bool renaming, const juce::String& typed, const juce::String& onAir)
{
    NameState s;
    s.hintColour = look::colour (look::textDim);
    if (! live)
    {
        s.button = "Edit";
        s.hint =
            typed.isNotEmpty() ? "Listeners see this when you go live." : "Optional. Leave blank to show the date.";
        return s;
    }
    // The names are compared exactly, case included, and any difference lights the button amber.
    // Saving, below, changes the button and hint but keeps that amber and the hint colour.
    const auto same = typed == onAir;
    s.amber = ! same;
    if (same)
    {
        s.button = "Edit";
        s.hint = onAir.isNotEmpty() ? "Listeners see this name now." : "No name. Listeners see the date.";
    }
    else
    {
        s.button = "Save name";
        s.hint = "Press Save name so listeners see it.";
        s.hintColour = look::colour (look::warning);
    }
    if (renaming)
    {
        s.button = "Saving...";
        s.enabled = false;
        s.hint = "Saving the new name...";
    }
    return s;
}

juce::String normaliseCode (const juce::String& code)
{
    // Upper-casing first lets lower-case letters pass the filter, so "ab-12 c" becomes "AB12C";
    // accented letters are dropped.
    return code.toUpperCase().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

float holderScale (int width, int height)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    // Scaling up needs both sides at the design size, then takes the tighter ratio: 2480 by 1560
    // gives 2.0.
    if (width >= designWidth && height >= designHeight)
        return juce::jmin (w / designWidth, h / designHeight);
    // Below that the scale is capped at 1, so 1200 by 700 stays unscaled and 1000 by 680 gives
    // about 0.91.
    return juce::jmin (1.0f, w / compactWidth, h / compactHeight);
}

juce::Point<int> columnWidths (int w)
{
    // m is 35.5% of w, held to 380-560. The console gets the rest after m and a 10-pixel gap, up
    // to 896, and the left column gets the rest after the console, up to 660. For w = 2000 that
    // gives m = 560, console 896 and left 660.
    const auto m = juce::jlimit (380, 560, juce::roundToInt (0.355 * w));
    const auto console = juce::jmin (w - m - 10, 896);
    const auto left = juce::jmin (w - console - 10, 660);
    return { left, console };
}
} // namespace booth
