/*
 * Drives the booth screen without a person at it: it shows named scenes on timers and runs two
 * self-checks that each write a one-line result and then quit the program. Scenes whose names
 * start with "widgets-" show a Gallery laid over the holder and scaled to it. The recordings check
 * opens the earlier-services panel, waits for its list, saves a picture of it and downloads one
 * service through the background calls. The report check sends a problem report carrying a picture
 * of the booth. Delayed callbacks hold a weak reference, so they do nothing once the driver has
 * gone.
 */
#include "ui/demo/BoothDriver.h"

#include "base/BoothLog.h"
#include "engine/Engine.h"
#include "ui/Booth.h"
#include "ui/MainWin.h"
#include "ui/ProblemReport.h"
#include "ui/RecordingsPanel.h"
#include "ui/demo/BoothScenes.h"
#include "ui/demo/Gallery.h"

namespace demo
{
namespace
{
// The first scene shows at 2000 ms, and each later one 400 ms after the one before: the third (k =
// 2) shows at 2800 ms.
constexpr int firstSceneMs = 2000, sceneGapMs = 400;
/** The checks start once the screen has signed in and shown itself. */
constexpr int checkDelayMs = 6000;
/** A check's result file is written before the program quits. */
constexpr int quitDelayMs = 500;

/** Writes line into file, then quits shortly. */
std::function<void (const juce::String&)> writeAndQuit (const juce::File& file, const juce::String& ending)
{
    // File and ending are captured by value, so the callback can run after the caller has
    // returned.
    return [file, ending] (const juce::String& line)
    {
        file.replaceWithText (line + ending);
        // The quit is delayed so the result file is written before the program ends.
        juce::Timer::callAfterDelay (quitDelayMs, [] { juce::JUCEApplicationBase::quit(); });
    };
}
} // namespace

/** Waits for the earlier-services list (every 250 ms, at most 40 looks), pictures it, and
    downloads the first service as the panel's Download does. */
class BoothDriver::RecordingsCheck : public juce::Timer
{
public:
    RecordingsCheck (Booth& b, BackgroundCalls& backgroundCalls, juce::File where,
                     std::function<void (const juce::String&)> then)
        : booth (b)
        , calls (backgroundCalls)
        , folder (std::move (where))
        , done (std::move (then))
    {
        startTimer (250);
    }

    void timerCallback() override
    {
        auto* panel = booth.recordingsPanel();
        ++looks;
        // While the panel is missing the timer keeps running with no limit. Once the panel exists
        // but has not loaded, the check gives up at the fortieth look, about ten seconds in.
        if (panel == nullptr || (! panel->isLoaded() && looks < 40))
            return;
        stopTimer();
        // -1 stands for a list that never loaded and 0 for an empty one; both fail below.
        const auto shown = panel->isLoaded() ? panel->getNumRows() : -1;
        juce::FileOutputStream picture (folder.getChildFile ("recs.png"));
        if (picture.openedOk())
        {
            // Rewinding and truncating replaces an earlier picture instead of writing after its
            // bytes.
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
        // The first row whose file flag is unset is chosen; when every row has it set, row 0
        // stays. The saved name follows the chosen row's flag.
        auto chosen = panel->getRow (0)->getRec();
        for (int k = 0; k < shown; ++k)
            if (! panel->getRow (k)->getRec().file)
            {
                chosen = panel->getRow (k)->getRec();
                break;
            }
        const auto target = folder.getChildFile (chosen.file ? "first.m4a" : "first.aac");
        // The background call gets its own copy of done, apart from this check's member.
        auto finish = done;
        calls.run (
            "Download",
            [service = booth.session().service(), chosen, target, shown, finish]
            {
                // Download progress is ignored; an empty problem string means success.
                const auto problem = service.downloadRecording (chosen.id, chosen.file, target, [] (int) {});
                const auto line = juce::String (problem.isEmpty() ? "OK" : "FAIL") + " shown=" + juce::String (shown) +
                                  " id=" + chosen.id + " bytes=" + juce::String (target.getSize());
                logLine ("Earlier services: download " + chosen.id +
                         (problem.isEmpty() ? " saved to " + target.getFullPathName() : " FAILED (" + problem + ")"));
                // The result goes back to the message thread, where done writes the file and
                // starts the quit timer.
                juce::MessageManager::callAsync ([finish, line] { finish (line); });
            });
    }

private:
    Booth& booth;
    BackgroundCalls& calls;
    const juce::File folder;
    std::function<void (const juce::String&)> done;
    int looks = 0;
};

BoothDriver::BoothDriver (BoothHolder& h, Engine& e)
    : holder (&h)
    , engine (e)
{
    // The driver listens to the holder so the gallery is refitted whenever the holder is resized.
    h.addComponentListener (this);
}

BoothDriver::~BoothDriver()
{
    // The check is destroyed first, which stops its timer. The background calls are stopped next.
    recordingsCheck.reset();
    calls.stopAll(); // their results would find no screen
    if (auto* h = holder.getComponent())
    {
        h->removeComponentListener (this);
        if (gallery != nullptr)
            h->removeChildComponent (gallery.get());
    }
}

void BoothDriver::playScenes (const juce::StringArray& names)
{
    // A weak reference lets scenes that fire after the driver is destroyed do nothing.
    juce::WeakReference<BoothDriver> self (this);
    for (int k = 0; k < names.size(); ++k)
        juce::Timer::callAfterDelay (firstSceneMs + sceneGapMs * k,
                                     [self, name = names[k]]
                                     {
                                         if (auto* driver = self.get())
                                             driver->showScene (name);
                                     });
}

void BoothDriver::showScene (const juce::String& name)
{
    auto* h = holder.getComponent();
    if (h == nullptr)
        return;
    if (name.startsWith ("widgets-"))
    {
        if (gallery == nullptr)
        {
            gallery = std::make_unique<Gallery> (engine);
            h->addAndMakeVisible (*gallery);
        }
        // The prefix is stripped, so "widgets-x" asks the gallery for scene "x", and the booth is
        // hidden behind it.
        gallery->showScene (name.fromFirstOccurrenceOf ("widgets-", false, false));
        h->booth().setVisible (false);
        fitGallery();
        return;
    }
    showBoothScene (h->booth(), engine, name);
}

void BoothDriver::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitGallery();
}

void BoothDriver::fitGallery()
{
    auto* h = holder.getComponent();
    if (h == nullptr || gallery == nullptr)
        return;
    // The gallery is drawn at the design size and scaled to fit, centred.
    const auto width = static_cast<float> (h->getWidth()), height = static_cast<float> (h->getHeight());
    // The smaller ratio keeps the whole design visible. Example: a holder twice the design width
    // and equal to its height gives fit = 1 and a horizontal offset of half the design width.
    const auto fit = juce::jmin (width / booth::designWidth, height / booth::designHeight);
    gallery->setTransform (juce::AffineTransform::scale (fit).translated ((width - booth::designWidth * fit) / 2.0f,
                                                                          (height - booth::designHeight * fit) / 2.0f));
}

void BoothDriver::checkRecordingsLater (const juce::File& folder)
{
    // The folder is created first so the picture and result file can be written into it.
    folder.createDirectory();
    juce::WeakReference<BoothDriver> self (this);
    juce::Timer::callAfterDelay (checkDelayMs,
                                 [self, folder]
                                 {
                                     if (auto* driver = self.get())
                                         driver->checkRecordings (
                                             folder, writeAndQuit (folder.getChildFile ("result.txt"), "\r\n"));
                                 });
}

void BoothDriver::checkReportLater (const juce::String& note, const juce::File& resultFile)
{
    juce::WeakReference<BoothDriver> self (this);
    juce::Timer::callAfterDelay (checkDelayMs,
                                 [self, note, resultFile]
                                 {
                                     if (auto* driver = self.get())
                                         driver->checkReport (note, writeAndQuit (resultFile, {}));
                                 });
}

void BoothDriver::checkRecordings (const juce::File& folder, std::function<void (const juce::String&)> done)
{
    auto* h = holder.getComponent();
    if (h == nullptr)
    {
        done ("FAIL no booth");
        return;
    }
    // Opening the recordings makes the panel that the check polls for.
    h->booth().openRecordings();
    recordingsCheck = std::make_unique<RecordingsCheck> (h->booth(), calls, folder, std::move (done));
}

void BoothDriver::checkReport (const juce::String& note, std::function<void (const juce::String&)> done)
{
    auto* h = holder.getComponent();
    if (h == nullptr)
    {
        done ("FAIL no booth");
        return;
    }
    auto& booth = h->booth();
    // The picture is taken now, before the report is sent, and goes with it.
    const auto picture = booth.createComponentSnapshot (booth.getLocalBounds(), true, 1.0f);
    ui::sendProblemReport (calls, booth.session().service(), picture, note,
                           [done] (bool sent, const juce::String& message)
                           { done ((sent ? "OK " : "FAIL ") + message); });
}
} // namespace demo
