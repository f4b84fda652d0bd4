#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Engine;

/** The sound check: records 12 seconds of the final mix, plays it back once by itself on the
    headphones (or the computer's usual output when none are picked) and says whether the level
    was good. The capture, the playback and the measurements are the engine's; the panel starts
    them, follows them with a 15 Hz timer and presents them. While a broadcast is live it starts
    nothing and says why. The owner shows it over the whole main screen and removes it when
    onDone is called.

    Message thread only. */
class SoundCheckPanel : public juce::Component, private juce::Timer
{
public:
    /** Starts the first take at once. */
    explicit SoundCheckPanel (Engine& engine);
    /** Ends the sound check in the engine (which closes an output it opened for it). */
    ~SoundCheckPanel() override;

    /** Called when the operator leaves the sound check (Done or Escape). */
    std::function<void()> onDone;

    /** A line of text and its colour. */
    struct Line
    {
        juce::String text;
        juce::Colour colour;
    };

    /** The verdict on a take from its loudest sample (linear) and whether the safety limiter
        acted. */
    static Line verdictFor (float peak, bool limiterActed);
    /** The whole seconds left of a capture that has got this far (0 to 1), 12 down to 1. */
    static int secondsLeft (double progress);

    /** What the panel reads now: the status line, the instruction under the bar and the
        verdict (empty when there is none). */
    Line status() const;
    juce::String instruction() const;
    Line verdict() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Takes the keyboard focus as soon as it is shown, so that Escape reaches it. */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** The card the panel is drawn on, as laid out. */
    juce::Rectangle<int> cardBounds() const noexcept { return card; }

private:
    void timerCallback() override;
    void startTake();
    void play();
    void done();
    void updateButtons();
    bool refuseWhileLive();

    Engine& engine;
    juce::TextButton playAgainButton{ "Play again" }, recordAgainButton{ "Record again" }, doneButton{ "Done" };
    juce::Rectangle<int> card;

    juce::String playMessage, playDevice;
    bool autoPlayScheduled = false, phonesMissing = false, gettingReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundCheckPanel)
};
