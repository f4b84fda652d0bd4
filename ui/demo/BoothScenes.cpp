/*
 * Stages one main-screen scene from its name. The trailing number is read once up front, then the
 * first name or prefix that matches picks the booth or engine call, with the number clamped into
 * that call's range where it needs one.
 */
#include "ui/demo/BoothScenes.h"

#include "engine/Engine.h"
#include "ui/Booth.h"
#include "ui/EqEditor.h"
#include "ui/PlayerView.h"

namespace demo
{
namespace
{
/** The number at the end of a scene name, a leading minus allowed, 0 when there is none. */
int trailingNumber (const juce::String& name)
{
    // Walks back over the trailing digits. For "eqdot2" start stops before the 2 and 2 comes back;
    // for "plugins" no digit is found and the result is 0.
    int start = name.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (name[start - 1]))
        --start;
    if (start == name.length())
        return 0;
    const auto negative = start > 0 && name[start - 1] == '-';
    const auto n = name.substring (start).getIntValue();
    return negative ? -n : n;
}

/** Picks a side panel's tab as a click on it would. */
void pickTab (juce::Button& tab)
{
    tab.setToggleState (true, juce::sendNotification);
}
} // namespace

void showBoothScene (Booth& booth, Engine& engine, const juce::String& name)
{
    const auto n = trailingNumber (name);
    // Prefixes are tried in this order, so "eqdot" and "eqstart" have to stay ahead of "eq", which
    // would otherwise catch both.
    if (name == "live")
        booth.goLive();
    else if (name == "end")
        booth.endBroadcast();
    else if (name == "soundcheck")
        booth.openSoundCheck();
    else if (name == "chat")
        pickTab (booth.chatTabButton());
    else if (name == "close")
        booth.closePanels();
    else if (name == "songs")
        pickTab (booth.songsTabButton());
    else if (name == "recs")
        booth.openRecordings();
    else if (name.startsWith ("plugins"))
        booth.openPlugins (juce::jlimit (0, Engine::numStrips - 1, n));
    else if (name.startsWith ("eqdot"))
    {
        if (auto* editor = booth.eqEditor())
        {
            editor->selectDot (juce::jlimit (0, 3, n));
            editor->repaint();
        }
    }
    else if (name.startsWith ("eqstart"))
    {
        if (auto* editor = booth.eqEditor())
        {
            // Only 0 to 2 name a preset. "eqstart3" or a negative number presses Flat instead.
            auto& button = n >= 0 && n < 3 ? editor->presetButton (n) : editor->flatButton();
            button.triggerClick();
        }
    }
    else if (name.startsWith ("eq"))
        booth.openEq (juce::jmax (0, n));
    else if (name.startsWith ("move"))
    {
        pickTab (booth.songsTabButton());
        // The first number follows the four letters of "move", and getIntValue stops at the dash,
        // so "move2-5" gives 2.
        const auto from = name.substring (4).getIntValue();
        booth.playerView()->moveSong (from, n);
    }
    else if (name.startsWith ("play"))
    {
        pickTab (booth.songsTabButton());
        engine.playSong (n);
    }
}
} // namespace demo
