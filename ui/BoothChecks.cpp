// What the command line drives through the main screen, as an operator's clicks would: the
// demonstration scenes ("--demo") and the checks "--recs-test" and "--report-test".
#include "base/BoothLog.h"
#include "engine/Engine.h"
#include "ui/Booth.h"
#include "ui/EqEditor.h"
#include "ui/PlayerView.h"
#include "ui/ProblemReport.h"
#include "ui/RecordingsPanel.h"

namespace
{
/** The number at the end of a scene name, a leading minus allowed, 0 when there is none. */
int trailingNumber (const juce::String& name)
{
    int start = name.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (name[start - 1]))
        --start;
    if (start == name.length())
        return 0;
    const auto negative = start > 0 && name[start - 1] == '-';
    const auto n = name.substring (start).getIntValue();
    return negative ? -n : n;
}

/** Waits for the earlier-services list (every 250 ms, at most 40 looks), pictures it, and
    downloads the first service as the panel's Download does. */
class RecordingsCheck : public juce::Timer
{
public:
    RecordingsCheck (Booth& b, BackgroundCalls& backgroundCalls, ServiceApi api, juce::File where,
                     std::function<void (const juce::String&)> then)
        : booth (b)
        , calls (backgroundCalls)
        , service (std::move (api))
        , folder (std::move (where))
        , done (std::move (then))
    {
        startTimer (250);
    }

    // Polls on the message thread. While the panel is missing it keeps waiting; once the panel
    // exists, it waits until the list has loaded or this is the 40th look, about ten seconds in.
    void timerCallback() override
    {
        auto* panel = booth.recordingsPanel();
        ++looks;
        if (panel == nullptr || (! panel->isLoaded() && looks < 40))
            return;
        stopTimer();
        // -1 marks a list that never loaded, as distinct from 0 for a loaded but empty one; both
        // end as FAIL below, after the picture is saved.
        const auto shown = panel->isLoaded() ? panel->getNumRows() : -1;
        juce::FileOutputStream picture (folder.getChildFile ("recs.png"));
        if (picture.openedOk())
        {
            // FileOutputStream opens an existing file at its end, so rewinding and truncating
            // replaces an earlier recs.png instead of appending to it.
            picture.setPosition (0);
            picture.truncate();
            juce::PNGImageFormat().writeImageToStream (
                panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f), picture);
        }
        if (shown <= 0)
        {
            done ("FAIL shown=" + juce::String (shown));
            return;
        }
        // Row 0 is used unless some row's rec has a false file, in which case the first such row
        // wins; file also picks the saved name's extension.
        auto chosen = panel->getRow (0)->getRec();
        for (int k = 0; k < shown; ++k)
            if (! panel->getRow (k)->getRec().file)
            {
                chosen = panel->getRow (k)->getRec();
                break;
            }
        const auto target = folder.getChildFile (chosen.file ? "first.m4a" : "first.aac");
        // The background job captures only copies, including this copy of done, so it reads
        // nothing from this object while it runs; its result line reaches the callback on the
        // message thread.
        auto finish = done;
        calls.run (
            "Download",
            [service = service, chosen, target, shown, finish]
            {
                const auto problem = service.downloadRecording (chosen.id, chosen.file, target, [] (int) {});
                const auto line = juce::String (problem.isEmpty() ? "OK" : "FAIL") + " shown=" + juce::String (shown) +
                                  " id=" + chosen.id + " bytes=" + juce::String (target.getSize());
                logLine ("Earlier services: download " + chosen.id +
                         (problem.isEmpty() ? " saved to " + target.getFullPathName() : " FAILED (" + problem + ")"));
                juce::MessageManager::callAsync ([finish, line] { finish (line); });
            });
    }

private:
    Booth& booth;
    BackgroundCalls& calls;
    const ServiceApi service;
    const juce::File folder;
    std::function<void (const juce::String&)> done;
    int looks = 0;
};
} // namespace

void Booth::recordingsForTest (const juce::File& folder, std::function<void (const juce::String&)> done)
{
    // Opening the panel comes first so the check has a panel to poll. Assigning a new check
    // destroys any earlier one, and its Timer base stops that one's polling.
    openRecordings();
    recordingsTest =
        std::make_unique<RecordingsCheck> (*this, calls, churchSession.service(), folder, std::move (done));
}

void Booth::reportForTest (const juce::String& note, std::function<void (const juce::String&)> done)
{
    // Pictures the whole booth as it is now and sends it with the note.
    const auto picture = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    ui::sendProblemReport (calls, churchSession.service(), picture, note,
                           [done] (bool sent, const juce::String& message)
                           { done ((sent ? "OK " : "FAIL ") + message); });
}

void Booth::showDemoScene (const juce::String& name)
{
    // Only a single minus directly before the digits counts, so "eqstart-1" yields -1.
    const auto n = trailingNumber (name);
    // Names are matched in this order, so eqdot and eqstart are caught before the plain eq prefix
    // would take them, and a name matching none does nothing. The plugins scene clamps its number
    // to the engine's strips, and eq raises a negative number to 0.
    if (name == "live")
        goLive();
    else if (name == "end")
        endBroadcast();
    else if (name == "soundcheck")
        openSoundCheck();
    else if (name == "chat")
    {
        chatTab.setToggleState (true, juce::sendNotification);
        chooseSidePanel();
    }
    else if (name == "close")
        closePanels();
    else if (name == "songs")
    {
        songsTab.setToggleState (true, juce::sendNotification);
        chooseSidePanel();
    }
    else if (name == "recs")
        openRecordings();
    else if (name.startsWith ("plugins"))
        openPlugins (juce::jlimit (0, Engine::numStrips - 1, n));
    else if (name.startsWith ("eqdot"))
    {
        if (auto* editor = eqEditor())
        {
            // Clamped to the four dots, so "eqdot7" selects dot 3 and a bare "eqdot" selects dot
            // 0.
            editor->selectDot (juce::jlimit (0, 3, n));
            editor->repaint();
        }
    }
    else if (name.startsWith ("eqstart"))
    {
        if (auto* editor = eqEditor())
        {
            // Numbers 0 to 2 click a preset button and any other number the flat button; a bare
            // "eqstart" reads 0 and so clicks preset 0.
            auto& button = n >= 0 && n < 3 ? editor->presetButton (n) : editor->flatButton();
            button.triggerClick();
        }
    }
    else if (name.startsWith ("eq"))
        openEq (juce::jmax (0, n));
    else if (name.startsWith ("move"))
    {
        songsTab.setToggleState (true, juce::sendNotification);
        chooseSidePanel();
        // The first number comes from the digits right after "move" and the second from the end:
        // "move2to5" moves from 2 to n = 5.
        const auto from = name.substring (4).getIntValue();
        player->moveSong (from, n);
    }
    else if (name.startsWith ("play"))
    {
        songsTab.setToggleState (true, juce::sendNotification);
        chooseSidePanel();
        engine.playSong (n);
    }
}
