#pragma once

#include "ui/BackgroundCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BoothHolder;
class Engine;
class Gallery;

namespace demo
{
/** What the command line drives through the main window, as an operator's clicks would: the
    demonstration scenes ("--demo", the widget gallery's pages among them) and the checks
    "--recs-test" and "--report-test". It sits beside the window, not in it: the screen has no
    part that exists only for it. Its owner deletes it before the window. Message thread only. */
class BoothDriver : private juce::ComponentListener
{
public:
    BoothDriver (BoothHolder& holder, Engine& engine);
    ~BoothDriver() override;

    /** Shows the scenes one after another, the first 2 s from now and then every 0.4 s. */
    void playScenes (const juce::StringArray& names);
    /** A scene by name: "widgets-PAGE" shows that page of the widget gallery in place of the
        screen; any other name is the screen's (see showBoothScene). */
    void showScene (const juce::String& name);

    /** In 6 s, the earlier-services check: waits for the list (every 250 ms, at most 40 looks),
        pictures it as recs.png in folder, downloads the first service as the panel's Download
        does, writes "OK ..." or "FAIL ..." to result.txt in folder and quits. */
    void checkRecordingsLater (const juce::File& folder);
    /** In 6 s, the problem-report check: sends a report with note as the screen's button would,
        writes "OK " or "FAIL " and the outcome to resultFile and quits. */
    void checkReportLater (const juce::String& note, const juce::File& resultFile);

private:
    class RecordingsCheck;
    void checkRecordings (const juce::File& folder, std::function<void (const juce::String&)> done);
    void checkReport (const juce::String& note, std::function<void (const juce::String&)> done);
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void fitGallery();

    juce::Component::SafePointer<BoothHolder> holder;
    Engine& engine;
    std::unique_ptr<Gallery> gallery;
    /** The checks' own service calls, stopped and waited for as the driver goes. */
    BackgroundCalls calls;
    std::unique_ptr<juce::Timer> recordingsCheck;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BoothDriver)
    JUCE_DECLARE_NON_COPYABLE (BoothDriver)
};
} // namespace demo
