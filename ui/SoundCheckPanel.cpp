/*
 * Runs the engine's sound check as an overlay. A take is recorded, it plays back by itself once,
 * and then the operator may play it again, record again or close. The constructor starts the first
 * take and a 15 Hz timer. Each tick schedules the automatic playback once per captured take,
 * refreshes the buttons and repaints. The status, instruction and verdict lines are worked out at
 * each paint from the engine's SoundCheck state together with the panel's flags. Any take or
 * playback while the engine is live is refused with a sentence instead. Both the destructor and
 * done end the check in the engine.
 */
#include "ui/SoundCheckPanel.h"

#include "engine/Engine.h"
#include "engine/SoundCheck.h"
#include "ui/BoothLook.h"

#include <cmath>

namespace
{
// The pause between the tick that sees the capture end and the automatic playback.
constexpr int autoPlayDelayMs = 120;
// Becomes playMessage when a start is refused. A non-empty playMessage takes over the status line
// and hides the progress bar.
const juce::String liveSentence =
    "The sound check cannot run while you are live. End the broadcast first, then try it again.";

void styleFilled (juce::TextButton& b, juce::Colour fill)
{
    b.setColour (juce::TextButton::buttonColourId, fill);
    b.setColour (juce::TextButton::textColourOffId, look::colour (look::text));
    b.setColour (juce::TextButton::textColourOnId, look::colour (look::text));
    b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}
} // namespace

SoundCheckPanel::SoundCheckPanel (Engine& e)
    : engine (e)
{
    look::stylePrimary (playAgainButton);
    styleFilled (recordAgainButton, look::colour (look::buttonFill));
    styleFilled (doneButton, look::colour (look::selectionFill));
    for (auto* b : { &playAgainButton, &recordAgainButton, &doneButton })
    {
        b->getProperties().set ("font", 17.0f);
        addAndMakeVisible (b);
    }

    playAgainButton.onClick = [this] { play(); };
    recordAgainButton.onClick = [this] { startTake(); };
    doneButton.onClick = [this] { done(); };

    // So that Escape reaches keyPressed.
    setWantsKeyboardFocus (true);
    // The first take starts on opening. While live it is refused and the sentence shows instead.
    startTake();
    startTimerHz (15);
}

SoundCheckPanel::~SoundCheckPanel()
{
    // The timer stops first so that no tick reads the check while it is being ended. A pending
    // delayed playback is guarded by its SafePointer.
    stopTimer();
    engine.endSoundCheck();
}

//==============================================================================
SoundCheckPanel::Line SoundCheckPanel::verdictFor (float peak, bool limiterActed)
{
    // Measured to a thousandth of a dB, so that a level of exactly -45 or -20 dB, as near as a
    // float holds it, lands on the side the operator expects.
    const double raw = peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : -100.0;
    // Example: a peak of 0.05 gives about -26.02 dB, so it is "on the quiet side", shown as -26. A
    // peak of 0 gives -100, which counts as almost silent.
    const double level = std::round (juce::jmax (raw, -100.0) * 1000.0) / 1000.0;
    // Rounded only for display: a level of -20.4 is called quiet but shows "-20 dB".
    const auto rounded = juce::String (static_cast<int> (std::round (level)));

    if (level < -45.0)
        return { "It was almost silent. Check that a sound input is picked and the faders are up.",
                 look::colour (look::warning) };
    // Checked after the silence case, so a near-silent take never blames the limiter.
    if (limiterActed)
        return { "It got loud enough that the safety limiter stepped in. Turn it down a little.",
                 look::colour (look::warning) };
    if (level < -20.0)
        return { "It was on the quiet side (loudest moment " + rounded + " dB). You can turn it up a little.",
                 look::colour (look::textDim) };
    return { "The level looks good (loudest moment " + rounded + " dB).", look::colour (look::textDim) };
}

int SoundCheckPanel::secondsLeft (double progress)
{
    // The small subtraction keeps a count that sits a hair above a whole second from rounding up
    // one too many.
    const auto left = static_cast<int> (std::ceil ((1.0 - progress) * SoundCheck::seconds - 1e-9));
    // The countdown never shows 0 while still recording: at progress 1 the count would be 0 and
    // shows 1.
    return juce::jlimit (1, SoundCheck::seconds, left);
}

SoundCheckPanel::Line SoundCheckPanel::status() const
{
    // A refusal or playback message outranks every state.
    if (playMessage.isNotEmpty())
        return { playMessage, look::colour (look::warning) };
    const auto state = engine.soundCheck().state();
    if (state == SoundCheck::capturing)
        return { "Recording   " + juce::String (secondsLeft (engine.soundCheckProgress())), look::colour (look::text) };
    // Set between the end of the capture and the start of the automatic playback.
    if (gettingReady)
        return { "Getting ready to play", look::colour (look::accentLight) };
    if (state == SoundCheck::playing)
        return { "Playing it back", look::colour (look::accentLight) };
    return { "That is what listeners will hear.", look::colour (look::text) };
}

juce::String SoundCheckPanel::instruction() const
{
    const auto state = engine.soundCheck().state();
    if (state == SoundCheck::capturing)
        return "Talk, sing or play the way you will in the service.";
    if (gettingReady)
        return "One moment. Getting the sound output ready.";
    // Empty until a playback has named its device, so nothing shows before the first play.
    if (playDevice.isEmpty())
        return {};
    return (state == SoundCheck::playing ? "Playing on: " : "Played on: ") + playDevice +
           (phonesMissing ? ". No headphones are picked, so it is using this computer's usual sound output."
                          : " (your headphones).");
}

SoundCheckPanel::Line SoundCheckPanel::verdict() const
{
    const auto& check = engine.soundCheck();
    const auto state = check.state();
    // There is no verdict until a take exists.
    if (state != SoundCheck::captured && state != SoundCheck::playing && state != SoundCheck::played)
        return {};
    return verdictFor (check.peak(), check.limiterActed());
}

//==============================================================================
bool SoundCheckPanel::refuseWhileLive()
{
    // A take would take the headphones away from the broadcast the operator is listening to.
    if (! engine.isLive())
        return false;
    playMessage = liveSentence;
    // Drops any "getting ready" so the status shows only the refusal.
    gettingReady = false;
    updateButtons();
    repaint();
    return true;
}

void SoundCheckPanel::startTake()
{
    // Clears everything about the previous take. Resetting autoPlayScheduled lets the timer
    // schedule playback for the new one.
    playMessage.clear();
    playDevice.clear();
    autoPlayScheduled = false;
    gettingReady = false;
    phonesMissing = false;
    if (refuseWhileLive())
        return;
    engine.startSoundCheck();
    updateButtons();
    repaint();
}

void SoundCheckPanel::play()
{
    if (refuseWhileLive())
        return;
    // Read before each playback, because the headphones may have been changed since the last take.
    phonesMissing = engine.headphonesName().isEmpty();
    // The returned text becomes playMessage. A non-empty one takes over the status line.
    playMessage = engine.playSoundCheck (playDevice);
    // Cleared whether the playback came from the timer or from the button.
    gettingReady = false;
    updateButtons();
    repaint();
}

void SoundCheckPanel::done()
{
    // Ends the check even when onDone is not set, so Done and Escape always stop it.
    engine.endSoundCheck();
    if (onDone)
        onDone();
}

void SoundCheckPanel::updateButtons()
{
    const auto state = engine.soundCheck().state();
    const bool live = engine.isLive();
    // Play again needs a finished take, Record again anything but a running capture, and both need
    // the engine not to be live. Done is always on.
    playAgainButton.setEnabled (
        ! live && (state == SoundCheck::captured || state == SoundCheck::playing || state == SoundCheck::played));
    recordAgainButton.setEnabled (! live && state != SoundCheck::capturing);
    doneButton.setEnabled (true);
}

void SoundCheckPanel::timerCallback()
{
    // The flag limits scheduling to once per take. startTake clears it.
    if (engine.soundCheck().state() == SoundCheck::captured && ! autoPlayScheduled)
    {
        // Each take is played back once by itself, a moment after the capture ends.
        autoPlayScheduled = true;
        gettingReady = true;
        juce::Component::SafePointer<SoundCheckPanel> self (this);
        juce::Timer::callAfterDelay (autoPlayDelayMs,
                                     [self]
                                     {
                                         if (self == nullptr)
                                             return;
                                         // Checked again after the delay. If Play again or Record
                                         // again was pressed meanwhile, there is no automatic
                                         // playback and only "getting ready" is cleared.
                                         if (self->engine.soundCheck().state() == SoundCheck::captured)
                                             self->play();
                                         else
                                         {
                                             self->gettingReady = false;
                                             self->updateButtons();
                                             self->repaint();
                                         }
                                     });
    }
    // Every tick, since the countdown and the progress bar move.
    updateButtons();
    repaint();
}

bool SoundCheckPanel::keyPressed (const juce::KeyPress& key)
{
    // Other keys go on to the parent.
    if (key != juce::KeyPress::escapeKey)
        return false;
    done();
    return true;
}

void SoundCheckPanel::parentHierarchyChanged()
{
    // True counts the children, so focus already on one of the buttons is not taken away.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void SoundCheckPanel::visibilityChanged()
{
    parentHierarchyChanged();
}

//==============================================================================
void SoundCheckPanel::resized()
{
    const auto bounds = getLocalBounds();
    // The card is at most 620 x 360 and keeps 20 pixels of margin on each side. Example: a 500 x
    // 300 panel gives a 460 x 260 card, and a tiny panel gives zero rather than a negative size.
    card = bounds.withSizeKeepingCentre (juce::jmax (juce::jmin (bounds.getWidth() - 40, 620), 0),
                                         juce::jmax (juce::jmin (bounds.getHeight() - 40, 360), 0));

    // Play again and Record again sit at the left, Done at the right, in a 46-pixel row.
    auto row = card.reduced (24, 18).removeFromBottom (46);
    playAgainButton.setBounds (row.removeFromLeft (150));
    row.removeFromLeft (10);
    recordAgainButton.setBounds (row.removeFromLeft (150));
    doneButton.setBounds (row.removeFromRight (130));
}

void SoundCheckPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.62f));
    const auto cardF = card.toFloat();
    look::drawGlow (g, cardF, juce::Colours::black, 24.0f, 0.8f);
    look::drawPanel (g, cardF, 10.0f, look::colour (look::overlayTop), look::colour (look::overlayBottom));

    auto area = card.reduced (24, 18);
    // 58 pixels reserved, 12 more than the button row, so the text stops above the buttons.
    area.removeFromBottom (juce::jmin (area.getHeight(), 58)); // the buttons' row
    // Each slice is capped at the height left, so a small card clips its text instead of producing
    // negative rectangles.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (area.getHeight(), height)); };

    g.setColour (look::colour (look::accentLight));
    g.setFont (look::font (26.0f, true));
    g.drawText ("Sound check", take (34), juce::Justification::centredLeft, true);

    g.setColour (look::colour (look::textDim));
    g.setFont (look::font (15.5f));
    g.drawFittedText ("Records 12 seconds, then plays it back so you hear what listeners will hear.", take (24),
                      juce::Justification::centredLeft, 1);
    take (12);

    const auto state = engine.soundCheck().state();
    const auto statusArea = take (64);
    const auto line = status();
    g.setColour (line.colour);
    // A message gets 19-point text on up to two lines, and recording gets a red dot with a
    // 40-point countdown. Otherwise the status is 40-point while getting ready or playing and
    // 30-point when idle.
    if (playMessage.isNotEmpty())
    {
        g.setFont (look::font (19.0f, true));
        g.drawFittedText (line.text, statusArea, juce::Justification::centredLeft, 2);
    }
    else if (state == SoundCheck::capturing)
    {
        auto rest = statusArea;
        const auto square = rest.removeFromLeft (juce::jmin (rest.getWidth(), 34));
        g.setColour (look::colour (look::meterHigh));
        g.fillEllipse (square.toFloat().withSizeKeepingCentre (20.0f, 20.0f));
        g.setColour (line.colour);
        g.setFont (look::font (40.0f, true));
        g.drawText (line.text, rest, juce::Justification::centredLeft, true);
    }
    else
    {
        const bool big = gettingReady || state == SoundCheck::playing;
        g.setFont (look::font (big ? 40.0f : 30.0f, true));
        g.drawText (line.text, statusArea, juce::Justification::centredLeft, true);
    }
    take (6);

    const auto bar = take (16).toFloat();
    look::drawWell (g, bar, 8.0f, look::colour (look::fieldFill));
    // The fill shows only while recording or playing and no message is shown. It is at least 10
    // wide so it is visible at progress 0. Example: a 620-wide card gives a 572-wide bar, and half
    // progress fills 284 of it.
    if (playMessage.isEmpty() && (state == SoundCheck::capturing || state == SoundCheck::playing))
    {
        const auto colour = state == SoundCheck::capturing ? look::colour (look::alert) : look::colour (look::accent);
        const auto width =
            juce::jmax ((bar.getWidth() - 4.0f) * static_cast<float> (engine.soundCheckProgress()), 10.0f);
        const juce::Rectangle<float> fill (bar.getX() + 2.0f, bar.getY() + 2.0f, width, 12.0f);
        g.setGradientFill (juce::ColourGradient::vertical (colour.brighter (0.3f), fill.getY(), colour.darker (0.1f),
                                                           fill.getBottom()));
        g.fillRoundedRectangle (fill, 6.0f);
    }
    take (12);

    g.setColour (look::colour (look::text));
    g.setFont (look::font (15.5f));
    g.drawFittedText (instruction(), take (40), juce::Justification::topLeft, 2);

    // The verdict appears under the instruction once a take exists.
    if (const auto v = verdict(); v.text.isNotEmpty())
    {
        g.setColour (v.colour);
        g.drawFittedText (v.text, take (40), juce::Justification::topLeft, 2);
    }
}
