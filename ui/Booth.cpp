/*
 * Runs the booth's main screen. It restores the saved church, stream name and engine settings,
 * then signs in with the saved code, or with a code the operator types, on a background thread;
 * each answer comes back to the message thread through a safe pointer and is dropped if the screen
 * has gone. A timer reads the engine once per tick and passes the levels to the strips, and
 * updates the player, the on-air sign and the status line at their own shares of the ticks. Going
 * live, renaming on the air and sign-in run through `calls`, while ending a broadcast finishes in
 * `updateSign` once the uploader is done. Covering panels, such as the EQ editor and the sound
 * check, sit over a still picture of the screen. Settings are written either at once or coalesced
 * by `SaveLater`.
 */
#include "ui/Booth.h"

#include "base/BoothLog.h"
#include "base/BuildInfo.h"
#include "engine/Engine.h"
#include "engine/LoudnessMeter.h"
#include "ui/ChatLink.h"
#include "ui/ChatView.h"
#include "ui/ConsoleView.h"
#include "ui/EqEditor.h"
#include "ui/Logo.h"
#include "ui/PlayerView.h"
#include "ui/PluginPanel.h"
#include "ui/RecordingsPanel.h"
#include "ui/ReportPanel.h"
#include "ui/SoundCheckPanel.h"

namespace
{
/** How often a saved code that got no answer is tried again. */
constexpr juce::uint32 signInRetryMs = 15000;
/** Changes this close together reach the settings file in one write. */
constexpr int saveCoalesceMs = 300;

// Pads to at least two digits: 5 becomes "05", and 42 stays as it is.
juce::String twoDigits (juce::int64 n)
{
    return juce::String (n).paddedLeft ('0', 2);
}

/** "1:02:03": hours, minutes and seconds on the air. */
juce::String onAirTime (juce::int64 ms)
{
    // For 3,723,000 ms: s = 3723, so hours 1, minutes 62 % 60 = 2, seconds 3, giving "1:02:03".
    // Hours are neither padded nor wrapped.
    const auto s = ms / 1000;
    return juce::String (s / 3600) + ":" + twoDigits ((s / 60) % 60) + ":" + twoDigits (s % 60);
}
} // namespace

/** One settings write a moment after the first of a burst of changes. */
class Booth::SaveLater : public juce::Timer
{
public:
    explicit SaveLater (Booth& b)
        : booth (b)
    {
    }
    // Stopping first makes the timer fire once per burst; saveSettings stops it as well.
    void timerCallback() override
    {
        stopTimer();
        booth.saveSettings();
    }

private:
    Booth& booth;
};

Booth::Booth (Engine& e, const juce::File& file)
    : engine (e)
    , settingsFile (file)
    , churchSession (ServiceClient (e.serviceOrigin()))
    , clock ([] { return juce::Time::getMillisecondCounter(); })
    , saveLater (std::make_unique<SaveLater> (*this))
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look::BoothLook::installed());
    setOpaque (true);

    settingsRead = BoothSettings::read (settingsFile);
    // The church as last signed in: the booth opens on its screen even without the internet.
    churchSession.setChurch ({ booth::normaliseCode (settingsRead.code), settingsRead.slug, settingsRead.churchName });
    churchSession.setStreamName (settingsRead.streamName);
    // The engine takes the saved settings only when the file was read; otherwise it keeps its own.
    if (settingsRead.readOk)
        engine.loadSettings (settingsRead.engine);

    signInCardComponent.onSignIn = [this] (const juce::String& typed) { signIn (typed); };
    addChildComponent (signInCardComponent);

    churchLabel.setFont (look::font (23.0f, true));
    churchLabel.setMinimumHorizontalScale (0.7f);
    churchLabel.setColour (juce::Label::textColourId, look::colour (look::text));
    addAndMakeVisible (churchLabel);
    addAndMakeVisible (sign);
    sign.addChildComponent (loudnessAside);

    // The two tabs share radio group 71, so choosing one unchecks the other, and chooseSidePanel
    // then shows the matching panel.
    for (auto* tab : { &songsTab, &chatTab })
    {
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (71);
        tab->onClick = [this] { chooseSidePanel(); };
        addAndMakeVisible (tab);
    }
    songsTab.setToggleState (true, juce::dontSendNotification);
    songsTab.setTooltip ("The song player. Songs go out on the SONGS channel.");
    chatTab.setTooltip ("Messages to and from your listeners.");

    console = std::make_unique<ConsoleView> (engine);
    for (int k = 0; k < Engine::numStrips; ++k)
    {
        auto& strip = console->strip (k);
        strip.onNotice = [this] (const juce::String& text) { showMessage (text, ui::LcdTone::warning); };
        strip.onOpenEq = [this] (int index) { openEq (index); };
        strip.onOpenPlugins = [this] (int index) { openPlugins (index); };
        // A picked source is written at once, while song list changes go through saveSettingsSoon,
        // so a burst of them becomes one write.
        strip.onSourcePicked = [this] { saveSettings(); };
    }
    addAndMakeVisible (*console);

    player = std::make_unique<PlayerView> (engine);
    player->onReordered = [this] { saveSettings(); };
    player->onSongsChanged = [this] { saveSettingsSoon(); };
    player->onNotice = [this] (const juce::String& text) { showMessage (text, ui::LcdTone::warning); };
    addChildComponent (*player);

    chat = std::make_unique<ui::ChatView>();
    chatLink = std::make_unique<ui::ChatLink> (churchSession, *chat);
    addChildComponent (*chat);

    addAndMakeVisible (card);
    card.goLive.onClick = [this] { goLive(); };
    card.soundCheck.onClick = [this] { openSoundCheck(); };
    card.endButton.onHeld = [this] { endBroadcast(); };
    card.nameBox.onTextChange = [this] { refreshNameTexts(); };
    card.nameBox.onReturnKey = [this] { saveNameLive(); };
    // Losing focus commits the name only when off the air; while live, a new name takes effect
    // only through saveNameLive (Return or the button).
    card.nameBox.onFocusLost = [this]
    {
        if (! engine.isLive())
            commitStreamName();
    };
    card.nameButton.onClick = [this] { saveNameLive(); };
    card.nameBox.setText (churchSession.streamName(), false);
    card.quality.setSelectedId (engine.quality(), juce::dontSendNotification);
    card.quality.onChange = [this]
    {
        // A selected id of 0 means no choice, and it is not passed to the engine.
        if (card.quality.getSelectedId() > 0)
            engine.setQuality (card.quality.getSelectedId());
    };
    card.rec.setToggleState (engine.isRecording(), juce::dontSendNotification);
    card.rec.onClick = [this] { setRecording (card.rec.getToggleState()); };
    card.differentChurch.onClick = [this]
    {
        // Signing out also clears waitingForService, so statusTick stops retrying the old code;
        // the saved settings then hold no code, and the next start opens on the sign-in card.
        churchSession.signOut();
        waitingForService = false;
        if (! engine.isLive())
            card.nameBox.clear();
        saveSettings();
        showSignIn();
    };
    card.earlier.onClick = [this] { openRecordings(); };

    look::styleButton (report, "Report a problem", look::colour (look::reportFill), 13.5f);
    report.setTooltip ("Sends us a picture of this window and the program's log, so we can see what went wrong.");
    report.onClick = [this] { openReport(); };
    addChildComponent (report);
    addChildComponent (coverStatus);

    // A file that could not be read as settings is not written over until the operator changes
    // something: this is what a write would hold if nothing changed.
    if (settingsRead.unusableFile != juce::File())
        baselineWrite = juce::JSON::toString (engine.saveSettings(), true);

    churchSession.addListener (this);
    setSize (booth::designWidth, booth::designHeight);
    startTimerHz (ticksPerSecond);
    // With a saved code the main screen comes up before any answer (savedCode true), so a missing
    // network leaves it in place rather than going back to the sign-in card.
    if (const auto& code = churchSession.church().code; code.isNotEmpty())
    {
        showMain();
        requestSignIn (code, true);
    }
    else
        showSignIn();
}

Booth::~Booth()
{
    stopTimer();
    churchSession.removeListener (this);
    // No coalesced write may fire later; the final saveSettings below writes everything.
    saveLater->stopTimer(); // the write below covers it
    closePlugins();
    calls.stopAll(); // their results would find no screen; the engine must not see them after it goes
    // The dialogs are held only through safe pointers; one already closed is null, and deleting
    // null does nothing.
    for (auto* dialog : { recordingsDialog.getComponent(), reportDialog.getComponent() })
        delete dialog;
    panel.reset();
    // A file we could not read stays as it was unless the operator changed something.
    const auto unchanged = settingsRead.unusableFile != juce::File() && churchSession.church().code.isEmpty() &&
                           churchSession.streamName().isEmpty() &&
                           juce::JSON::toString (engine.saveSettings(), true) == baselineWrite;
    if (! unchanged)
        saveSettings();
}

void Booth::setClockForTest (std::function<juce::uint32()> c)
{
    clock = std::move (c);
}

//==============================================================================
void Booth::signIn (const juce::String& typed)
{
    requestSignIn (booth::normaliseCode (typed), false);
}

void Booth::requestSignIn (const juce::String& normal, bool savedCode)
{
    // lastSignInTry paces the retries in statusTick, and signInRunning keeps goLive and statusTick
    // from starting a second request.
    signInRunning = true;
    lastSignInTry = clock();
    juce::Component::SafePointer<Booth> self (this);
    calls.run ("Sign in",
               [self, service = churchSession.serviceFor (normal), normal, savedCode]
               {
                   const auto reply = service.signIn();
                   // The answer is posted to the message thread; if the screen has gone, the safe
                   // pointer is null and the answer is dropped.
                   juce::MessageManager::callAsync (
                       [self, reply, normal, savedCode]
                       {
                           if (auto* b = self.getComponent())
                               b->signInAnswered (reply, normal, savedCode);
                       });
               });
}

void Booth::signInAnswered (const SignInReply& reply, const juce::String& normal, bool savedCode)
{
    signInRunning = false;
    // signInRunning is already cleared above, so a retry can still start after such a stale
    // answer.
    if (savedCode && normal != churchSession.church().code)
        return; // the operator chose a different church meanwhile

    const auto status = reply.status;
    if (reply.signedIn())
    {
        if (waitingForService)
            logLine ("Sign-in: the service answered again.");
        waitingForService = false;
        churchSession.setChurch ({ normal, reply.slug, reply.name });
        saveSettings();
        logLine ("Signed in for " + reply.name + ".");
        // A saved-code answer that succeeds while the main screen is up changes nothing on screen;
        // showMain runs only from the sign-in card or for a typed code.
        if (signingIn || ! savedCode)
            showMain();
        return;
    }

    // The saved code works without the service: the faders, REC, the songs and the sound check
    // need none of it. Only a code the service refuses sends the operator back to type it.
    const auto refused = status == 401 || status == 403;
    if (savedCode && ! refused)
    {
        // Only the first failure in a run is logged and shown; later failures return quietly while
        // statusTick retries.
        if (! waitingForService)
        {
            logLine ("Sign-in: no answer from the service (status " + juce::String (status) +
                     "). The booth keeps trying every " + juce::String (signInRetryMs / 1000) +
                     " seconds; mixing and recording work meanwhile.");
            waitingForService = true;
            updateStatus (clock());
        }
        return;
    }

    waitingForService = false;
    showSignIn();
    signInCardComponent.setError (ServiceApi::signInProblem (status));
    logLine ("Sign-in failed (status " + juce::String (status) + ").");
}

void Booth::showSignIn()
{
    // signingIn is set before resized runs, and resized uses it to pick the sign-in layout.
    signingIn = true;
    closePanels();
    // Every child is hidden, including the main-screen parts, and then only the card and the
    // report button come back.
    for (auto* c : getChildren())
        c->setVisible (false);
    signInCardComponent.setError ({});
    signInCardComponent.setCode (churchSession.church().code);
    signInCardComponent.setVisible (true);
    report.setVisible (true);
    resized();
    repaint();
    signInCardComponent.focusCode();
}

void Booth::showMain()
{
    signingIn = false;
    signInCardComponent.setVisible (false);
    // The player and the chat are not in this list; chooseSidePanel shows whichever tab is
    // selected.
    for (auto* c : std::initializer_list<juce::Component*>{ &churchLabel, &sign, &songsTab, &chatTab, &card, &report })
        c->setVisible (true);
    console->setVisible (true);
    for (int k = 0; k < Engine::numStrips; ++k)
        console->strip (k).refreshDevices();
    const auto live = engine.isLive();
    // The buttons match the engine's state, so a broadcast still running when this screen returns
    // shows END rather than GO LIVE.
    card.goLive.setVisible (! live);
    card.soundCheck.setVisible (! live);
    card.endButton.setVisible (live);
    chooseSidePanel();
    churchLabel.setText (churchSession.church().name, juce::dontSendNotification);
    refreshNameTexts();
    // The engine's notice is taken, so it is shown once.
    const auto notice = engine.takeOperatorNotice();
    if (notice.isNotEmpty())
        showMessage (notice, ui::LcdTone::info);
    resized();
    repaint();
}

void Booth::chooseSidePanel()
{
    // Both side panels stay hidden while the sign-in card is up, whichever tab is selected.
    if (player != nullptr)
        player->setVisible (! signingIn && songsTab.getToggleState());
    if (chat != nullptr)
        chat->setVisible (! signingIn && ! songsTab.getToggleState());
}

juce::Component* Booth::sidePanel() const
{
    if (player != nullptr && player->isVisible())
        return player.get();
    if (chat != nullptr && chat->isVisible())
        return chat.get();
    return nullptr;
}

//==============================================================================
void Booth::goLive()
{
    // The disabled button covers a start still running ("Starting...") and a broadcast still
    // finishing ("Finishing up...").
    if (engine.isLive() || ! card.goLive.isEnabled())
        return;
    if (waitingForService || ! churchSession.isSignedIn())
    {
        // Nothing to broadcast to until the service has confirmed the code: try again now.
        showMessage (booth::noInternetYet, ui::LcdTone::warning);
        // A request already running is left alone, so this never starts a second one.
        if (const auto& code = churchSession.church().code; ! signInRunning && code.isNotEmpty())
            requestSignIn (code, true);
        return;
    }
    // Only a sound check panel is closed before going live; an open EQ editor stays.
    if (dynamic_cast<SoundCheckPanel*> (panel.get()) != nullptr)
        closePanels();
    card.goLive.setEnabled (false);
    card.goLive.setButtonText ("Starting...");
    card.soundCheck.setEnabled (false);
    // The name is committed before the title is captured below, so the saved name and the
    // broadcast title agree.
    commitStreamName();

    juce::Component::SafePointer<Booth> self (this);
    auto& eng = engine;
    calls.run ("Go live",
               [self, &eng, church = churchSession.church(), title = card.nameBox.getText().trim()]
               {
                   const auto problem = eng.goLive (church.code, church.slug, title);
                   juce::MessageManager::callAsync (
                       [self, problem]
                       {
                           auto* b = self.getComponent();
                           if (b == nullptr)
                               return;
                           b->card.goLive.setEnabled (true);
                           b->card.goLive.setButtonText ("GO LIVE");
                           b->card.soundCheck.setEnabled (true);
                           if (problem.isNotEmpty())
                           {
                               b->showMessage (problem, ui::LcdTone::warning);
                               return;
                           }
                           // The box takes the on-air name unless the operator is typing in it.
                           if (! b->card.nameBox.hasKeyboardFocus (true))
                               b->card.nameBox.setText (b->engine.uploader().airName(), false);
                           b->refreshNameTexts();
                           b->card.goLive.setVisible (false);
                           b->card.soundCheck.setVisible (false);
                           b->card.endButton.setVisible (true);
                           b->churchSession.broadcastStarted();
                       });
               });
}

void Booth::endBroadcast()
{
    if (! engine.isLive())
        return;
    // The buttons swap at once but stay disabled; updateSign enables them when the uploader
    // reports it is done.
    card.endButton.setVisible (false);
    card.goLive.setVisible (true);
    card.soundCheck.setVisible (true);
    card.goLive.setEnabled (false);
    card.soundCheck.setEnabled (false);
    card.goLive.setButtonText ("Finishing up...");
    finishing = true;
    engine.endBroadcast();
    refreshNameTexts();
}

void Booth::commitStreamName()
{
    // The settings are written only when setStreamName returns true.
    if (churchSession.setStreamName (card.nameBox.getText().trim()))
        saveSettings();
}

void Booth::refreshNameTexts()
{
    // Button text, highlight, enabled state and hint all come from nameStateFor, using the live
    // state, the rename in progress, the typed name and the on-air name.
    const auto state =
        booth::nameStateFor (engine.isLive(), savingName, card.nameBox.getText().trim(), engine.uploader().airName());
    look::styleButton (card.nameButton, state.button,
                       state.amber ? look::colour (look::accent) : look::colour (look::buttonFill), 15.0f);
    if (state.amber)
    {
        card.nameButton.setColour (juce::TextButton::textColourOffId, look::colour (look::textOnAccent));
        card.nameButton.setColour (juce::TextButton::textColourOnId, look::colour (look::textOnAccent));
    }
    card.nameButton.setEnabled (state.enabled);
    card.nameHint.setText (state.hint, juce::dontSendNotification);
    card.nameHint.setColour (juce::Label::textColourId, state.hintColour);
}

void Booth::saveNameLive()
{
    if (savingName)
        return;
    const auto typed = card.nameBox.getText().trim();
    // When off the air, or when the typed name is already on the air, the box is simply focused
    // with its text selected for editing.
    if (! engine.isLive() || typed == engine.uploader().airName())
    {
        card.nameBox.grabKeyboardFocus();
        card.nameBox.selectAll();
        return;
    }
    // Set before the refresh so the button shows the rename in progress and a second press returns
    // early.
    savingName = true;
    commitStreamName();
    refreshNameTexts();
    juce::Component::SafePointer<Booth> self (this);
    auto& eng = engine;
    calls.run ("Rename",
               [self, &eng, typed]
               {
                   const auto problem = eng.retitle (typed);
                   juce::MessageManager::callAsync (
                       [self, problem]
                       {
                           auto* b = self.getComponent();
                           if (b == nullptr)
                               return;
                           b->savingName = false;
                           if (problem.isEmpty())
                               logLine ("Stream name changed on the air to \"" + b->engine.uploader().airName() + "\"");
                           else
                               b->showMessage (problem, ui::LcdTone::warning);
                           b->refreshNameTexts();
                       });
               });
}

void Booth::setRecording (bool on)
{
    if (on)
    {
        const auto problem = engine.startRecording();
        if (problem.isNotEmpty())
        {
            showMessage (problem, ui::LcdTone::warning);
            // The toggle is undone without a notification, so onClick does not run again.
            card.rec.setToggleState (false, juce::dontSendNotification);
        }
        return;
    }
    engine.stopRecording();
    showMessage ("Saved to " + engine.recordingPath(), ui::LcdTone::info);
}

//==============================================================================
void Booth::showMessage (const juce::String& text, ui::LcdTone tone)
{
    message = text;
    messageTone = tone;
    // The message shows for messageMs from now; messageWhileCovered lets closePanels give it its
    // full time again on the uncovered screen.
    messageUntil = clock() + booth::messageMs;
    messageWhileCovered = panel != nullptr;
    logLine ("Shown to operator: " + text);
    updateStatus (clock());
}

void Booth::tickForTest()
{
    statusTick (engine.levels (Engine::toListeners));
}

void Booth::timerCallback()
{
    // One look at the engine for the whole screen, handed down: the meters move at every tick;
    // the strips' settings, the player, the sign's pulse and the status line at their shares.
    // The views poll nothing themselves and repaint only what changed.
    std::array<StripLevels, Engine::numStrips> levels;
    // The engine is read once per tick, and statusTick reuses the output strip's levels from this
    // same read.
    for (int k = 0; k < Engine::numStrips; ++k)
        levels[static_cast<size_t> (k)] = engine.levels (k);
    const auto reduction = engine.takeLimiterReductionDb();
    for (int k = 0; k < Engine::numStrips; ++k)
        console->strip (k).showLevels (levels[static_cast<size_t> (k)], k == Engine::toListeners ? reduction : 0.0f);
    if (stripShare.due())
    {
        const auto songs = engine.getSongs();
        const auto current = engine.currentSong();
        // An index outside the list, such as -1 when nothing plays, gives an empty title.
        const auto title = juce::isPositiveAndBelow (current, static_cast<int> (songs.size()))
                               ? songs[static_cast<size_t> (current)].title
                               : juce::String();
        for (int k = 0; k < Engine::numStrips; ++k)
            console->strip (k).show (engine.stripState (k), title);
    }
    if (playerShare.due())
        player->tick();
    if (pulseShare.due())
        sign.pulse();
    if (statusShare.due())
        statusTick (levels[Engine::toListeners]);
}

void Booth::statusTick (const StripLevels& out)
{
    const auto now = clock();
    if (juce::jmax (out.meterLeft, out.meterRight) > booth::soundLevel)
    {
        heardSound = true;
        lastSound = now;
    }
    else if (lastSound == 0)
        lastSound = now;
    // The unsigned subtraction stays correct across the counter's wrap; a retry starts 15,000 ms
    // after the last try, if none is running.
    if (waitingForService && ! signInRunning && now - lastSignInTry >= signInRetryMs)
        requestSignIn (churchSession.church().code, true);
    churchSession.setLive (engine.isLive());
    noticeMissedSound();
    updateDeadAir (now);
    updateStatus (now);
    // ticks paces the chat polls in updateSign.
    ++ticks;
    updateSign();
}

void Booth::noticeMissedSound()
{
    // Sound the service refused is said once for each new loss, with the whole of it so far.
    const auto missed = engine.uploader().secondsSetAside();
    // The message appears only when the total changes, and says nothing when the total returns to
    // 0.
    if (missed == missedShown)
        return;
    missedShown = missed;
    if (missed > 0)
    {
        const auto said = booth::soundNotTaken (missed, engine.isRecording());
        showMessage (said.text, said.tone);
    }
}

void Booth::updateDeadAir (juce::uint32 now)
{
    // Sound counts as heard if it came within soundMemoryMs; an unknown listener-side reading
    // counts as no silent run.
    const bool hearsSound = heardSound && lastSound != 0 && now - lastSound <= booth::soundMemoryMs;
    const auto heard = engine.uploader().heard();
    deadAir.update (engine.isLive(), engine.loudness().deadAir(), heard.known ? heard.silentRun : 0, hearsSound,
                    juce::Time::currentTimeMillis());
}

void Booth::updateStatus (juce::uint32 now)
{
    booth::StatusInputs in;
    // The signed difference treats a passed deadline as negative even across the counter's wrap,
    // so an expired message no longer shows.
    in.messageShowing = message.isNotEmpty() && static_cast<juce::int32> (messageUntil - now) > 0;
    in.message = message;
    in.messageTone = messageTone;
    const auto& uploader = engine.uploader();
    in.conflict = uploader.hadConflict();
    // The waiting state is not shown while the sign-in card is up.
    in.waitingForService = waitingForService && ! signingIn;
    in.heardSound = heardSound;
    in.live = engine.isLive();
    in.pendingSegments = uploader.pending();
    in.micClipGlow = engine.levels (Engine::microphone).clipGlow;
    in.boardClipGlow = engine.levels (Engine::soundBoard).clipGlow;
    in.outputMuted = engine.stripMuted (Engine::toListeners);
    in.sinceSoundMs = lastSound == 0 ? 0 : now - lastSound;
    in.deadAir = deadAir.raised();
    in.loudnessHint = engine.loudness().hint();
    const auto next = booth::statusFor (in);
    // The line changes only when the result differs; a message is not logged here a second time,
    // because showMessage logs it.
    if (next != shown)
    {
        // What the operator was told is in the log (messages say so themselves), so a problem
        // report shows what the screen said and when.
        if (! in.messageShowing)
            logLine ("Status line: " + next.text);
        shown = next;
        // Both places get the line, the card's and the one shown over a covering panel.
        card.status.set (shown.text, shown.tone);
        coverStatus.set (shown.text, shown.tone);
    }
}

void Booth::updateSign()
{
    const auto& uploader = engine.uploader();
    if (engine.isLive())
    {
        // Taken over: this computer's sound no longer reaches anyone, so the sign says so.
        if (uploader.hadConflict())
            sign.set (false, {}, "Another computer is broadcasting for this church.");
        else
            sign.set (true, onAirTime (engine.liveMillis()),
                      juce::String (uploader.listeners()) + " listening   |   " + juce::String (churchSession.peak()) +
                          " most at once   |   " + juce::String (churchSession.hearts()) + " hearts");
        sign.setAlarm (deadAir.raised());
        const auto reading = engine.loudness().broadcastReading();
        const auto found = uploader.heard();
        loudnessAside.set (static_cast<float> (reading.integratedLufs), static_cast<float> (reading.truePeakDbtp),
                           { found.known, found.silent, found.clipped, found.lufs });
        loudnessAside.setVisible (! uploader.hadConflict());
        // Chat is polled every 12 ticks while live, and every 40 ticks off the air when signed in.
        if (ticks % 12 == 0)
            pollChat();
        return;
    }
    sign.set (false, {}, finishing ? "Finishing up. Please wait..." : "Ready when you are.");
    sign.setAlarm (false);
    loudnessAside.setVisible (false);
    // Finishing ends once the uploader is done: the buttons are enabled again and the end message
    // is shown once.
    if (finishing && uploader.isDone())
    {
        finishing = false;
        card.goLive.setEnabled (true);
        card.soundCheck.setEnabled (true);
        card.goLive.setButtonText ("GO LIVE");
        const auto ended = booth::broadcastEnded (uploader.hadConflict(), engine.isRecording());
        showMessage (ended.text, ended.tone);
        refreshNameTexts();
    }
    if (ticks % 40 == 0 && churchSession.isSignedIn())
        pollChat();
}

void Booth::churchChanged()
{
    churchLabel.setText (churchSession.church().name, juce::dontSendNotification);
}

void Booth::pollChat()
{
    chatLink->poll();
}

//==============================================================================
void Booth::openEq (int index)
{
    static const char* const names[]{ "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };
    // The strip is clamped to 0..3 to index names; for example, 7 opens the EQ of strip 3, "TO
    // LISTENERS".
    const auto strip = juce::jlimit (0, 3, index);
    closePanels();
    auto editor = std::make_unique<ui::EqEditor> (engine, strip, names[strip]);
    // Closing goes through closePanelSoon, so the editor is not destroyed inside its own callback.
    editor->onDone = [this] { closePanelSoon(); };
    cover (std::move (editor));
}

ui::EqEditor* Booth::eqEditor() const
{
    return dynamic_cast<ui::EqEditor*> (panel.get());
}

void Booth::openPlugins (int index)
{
    // Any earlier call-out and its panel go first, so only one is open.
    closePlugins();
    auto& strip = console->strip (index);
    pluginPanel = std::make_unique<PluginPanel> (engine, index);
    pluginPanel->onNotice = [this] (const juce::String& text) { showMessage (text, ui::LcdTone::warning); };
    // The panel watches the strip's chain itself, so it follows a crash or a restart made
    // elsewhere; the strip need not tell it again.
    // The call-out is the screen's own child: it scales with it, moves with the window and
    // shows in a picture of it. The screen owns it and its panel (not JUCE's modal manager,
    // which would keep them until the program's very end, after the engine whose plugin chain
    // the panel follows has gone).
    auto& button = strip.pluginsButton();
    pluginBox =
        std::make_unique<juce::CallOutBox> (*pluginPanel, getLocalArea (&button, button.getLocalBounds()), this);
    pluginBox->setVisible (true);
    juce::Component::SafePointer<Booth> self (this);
    pluginBox->enterModalState (true, juce::ModalCallbackFunction::create (
                                          [self] (int)
                                          {
                                              // Dismissed (a click outside, Escape): let go once the
                                              // call that dismissed it has returned.
                                              juce::MessageManager::callAsync (
                                                  [self]
                                                  {
                                                      if (auto* b = self.getComponent())
                                                          b->closePlugins();
                                                  });
                                          }));
}

void Booth::closePlugins()
{
    // The box goes before the panel it shows.
    pluginBox.reset();
    pluginPanel.reset();
}

void Booth::openSoundCheck()
{
    if (engine.isLive())
        return;
    // The old panel goes first: its going ends the sound check the new one starts.
    closePanels();
    auto check = std::make_unique<SoundCheckPanel> (engine);
    check->onDone = [this] { closePanelSoon(); };
    cover (std::move (check));
}

void Booth::closePanelSoon()
{
    juce::Component::SafePointer<Booth> self (this);
    // The panel is captured too, so a request from a panel already replaced by another closes
    // nothing.
    juce::Component::SafePointer<juce::Component> which (panel.get());
    juce::MessageManager::callAsync (
        [self, which]
        {
            if (auto* b = self.getComponent();
                b != nullptr && which != nullptr && b->panel.get() == which.getComponent())
                b->closePanels();
        });
}

juce::DialogWindow* Booth::openDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                       bool resizable)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = look::colour (look::dialogFill);
    // The options take ownership of the content, and launchAsync returns the window, which the
    // callers hold through safe pointers.
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    return options.launchAsync();
}

void Booth::openRecordings()
{
    // Any earlier window goes first, so only one list is open.
    delete recordingsDialog.getComponent();
    auto content = std::make_unique<ui::RecordingsPanel> (calls, churchSession);
    // Its own size, smaller only when the window it opens over is smaller.
    if (const auto* window = getTopLevelComponent())
        content->setSize (juce::jmin (content->getWidth(), window->getWidth()),
                          juce::jmin (content->getHeight(), window->getHeight()));
    recordingsDialog = openDialog ("Earlier services", std::move (content), true);
}

ui::RecordingsPanel* Booth::recordingsPanel() const
{
    if (auto* dialog = recordingsDialog.getComponent())
        return dynamic_cast<ui::RecordingsPanel*> (dialog->getContentComponent());
    return nullptr;
}

void Booth::openReport()
{
    // The picture is of the screen as the operator saw it, before the dialog covers any of it.
    const auto picture = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    delete reportDialog.getComponent();
    auto content = std::make_unique<ui::ReportPanel> (calls, churchSession, picture);
    content->setSize (560, 330);
    reportDialog = openDialog ("Report a problem", std::move (content), false);
}

juce::Rectangle<int> Booth::coveredArea() const
{
    // Everything below the sign plus 6 pixels; the trim is capped at the height, so it never
    // exceeds the bounds.
    return getLocalBounds().withTrimmedTop (juce::jmin (getHeight(), sign.getBottom() + 6));
}

void Booth::cover (std::unique_ptr<juce::Component> newPanel)
{
    // Under a covering panel the screen is a still picture: the meters and knobs beneath would
    // otherwise be redrawn with every frame of the panel's own animation (the EQ editor's
    // spectrum 25 times a second) for nobody to see through the dimming. Only the header stays
    // live above the panel: the on-air sign with its clock and listeners, and the status line
    // in the church name's place, so a message or a takeover is seen while the panel is open.
    for (auto* child : getChildren())
        if (child->isVisible() && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
            hiddenUnderPanel.add (child);
    sign.setVisible (false); // drawn live: not in the picture beneath
    churchLabel.setVisible (false);
    // The picture is taken at the display's scale, so the backdrop stays sharp on scaled screens.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    backdrop = createComponentSnapshot (getLocalBounds(), true, scale);
    // Hidden only after the picture is taken, or they would be missing from it.
    for (auto& child : hiddenUnderPanel)
        if (child != nullptr)
            child->setVisible (false);
    panel = std::move (newPanel);
    addAndMakeVisible (*panel);
    panel->setBounds (coveredArea());
    coverStatus.set (shown.text, shown.tone);
    for (auto* live : std::initializer_list<juce::Component*>{ &sign, &coverStatus })
    {
        live->setVisible (true);
        // The live header parts are brought above the panel, which was added after them.
        live->toFront (false);
    }
    panel->grabKeyboardFocus();
}

void Booth::closePanels()
{
    // With no panel, nothing changes, and a message's time is not restarted.
    if (panel == nullptr)
        return;
    panel.reset();
    coverStatus.setVisible (false);
    for (auto& child : hiddenUnderPanel)
        if (child != nullptr)
            child->setVisible (true);
    hiddenUnderPanel.clear();
    backdrop = {};
    // A message that came while the panel was open gets its whole time on the uncovered screen.
    if (messageWhileCovered)
    {
        messageWhileCovered = false;
        messageUntil = clock() + booth::messageMs;
        updateStatus (clock());
    }
    repaint();
}

void Booth::saveSettingsSoon()
{
    // Only the first change of a burst starts the timer, so changes at 0, 100 and 250 ms give one
    // write at 300 ms.
    if (! saveLater->isTimerRunning())
        saveLater->startTimer (saveCoalesceMs);
}

bool Booth::isSaveWaiting() const
{
    return saveLater->isTimerRunning();
}

void Booth::saveSettings()
{
    saveLater->stopTimer(); // this write holds what it waited to write
    // Plugin states are asked for before the engine's settings are read into the file.
    engine.requestPluginStates();
    const auto& church = churchSession.church();
    settingsRead.code = church.code;
    settingsRead.streamName = churchSession.streamName();
    settingsRead.slug = church.slug;
    settingsRead.churchName = church.name;
    settingsRead.engine = engine.saveSettings();
    // A failed write is only logged; the screen carries on, and the next save tries again.
    if (! settingsRead.write (settingsFile))
        logLine ("Settings: could not write " + settingsFile.getFullPathName() + ".");
}

//==============================================================================
void Booth::resized()
{
    const auto inner = getLocalBounds().reduced (12, 10);
    if (signingIn)
    {
        signInCardComponent.setBounds (getLocalBounds().withSizeKeepingCentre (SignInCard::width, SignInCard::height));
        // The report button is 170 x 32 in the inner area's bottom-right corner, shrunk to the
        // inner area when that is smaller.
        report.setBounds (inner.getRight() - juce::jmin (inner.getWidth(), 170),
                          inner.getBottom() - juce::jmin (inner.getHeight(), 32), juce::jmin (inner.getWidth(), 170),
                          juce::jmin (inner.getHeight(), 32));
        return;
    }
    layoutMain (inner);
    if (panel != nullptr)
        panel->setBounds (coveredArea());
}

void Booth::layoutMain (juce::Rectangle<int> inner)
{
    auto area = inner;
    auto header = area.removeFromTop (juce::jmin (inner.getHeight(), 52));
    logoArea = header.removeFromLeft (46).withSizeKeepingCentre (46, 46);
    header.removeFromLeft (11);
    // The sign gets 55% of the header, at most 500 pixels; for example, an 800-pixel header gives
    // it 440.
    sign.setBounds (header.removeFromRight (juce::jmin (juce::roundToInt (0.55f * header.getWidth()), 500)));
    // Beside the on-air time: the time itself needs about 110 pixels of the title line.
    loudnessAside.setBounds (sign.titleArea().withTrimmedLeft (110));
    header.removeFromRight (10);
    const auto labelHeight = juce::jmin (34, header.getHeight());
    // The covering status line takes the church name's place, at the sign's top and height, so it
    // sits level with the sign.
    coverStatus.setBounds (header.getX(), sign.getY(), header.getWidth(), sign.getHeight());
    churchLabel.setBounds (header.removeFromTop (labelHeight));
    captionArea = header.withTrimmedLeft (5);

    area.removeFromTop (8);
    const auto widths = booth::columnWidths (area.getWidth());
    // The two columns and their 10-pixel gap are centred as one block.
    const auto both = widths.x + 10 + widths.y;
    area = area.withSizeKeepingCentre (both, area.getHeight());
    auto left = area.removeFromLeft (widths.x);
    area.removeFromLeft (10);
    console->setBounds (area);

    auto tabs = left.removeFromTop (juce::jmin (28, left.getHeight()));
    tabs.removeFromLeft (10);
    songsTab.setBounds (tabs.removeFromLeft (juce::jmin (92, tabs.getWidth())));
    tabs.removeFromLeft (4);
    chatTab.setBounds (tabs.removeFromLeft (juce::jmin (92, tabs.getWidth())));

    // The card gets its full height unless less than 60 pixels would remain for the side panel
    // after the 3- and 8-pixel gaps; for example, 400 pixels gives min(fullHeight, 329).
    const auto cardHeight = juce::jmin (BroadcastCard::fullHeight, juce::jmax (0, left.getHeight() - 3 - 8 - 60));
    card.setBounds (left.removeFromBottom (cardHeight));
    left.removeFromBottom (8);
    left.removeFromTop (3);
    sideArea = left;
    for (auto* side : std::initializer_list<juce::Component*>{ player.get(), chat.get() })
        if (side != nullptr)
            side->setBounds (sideArea);
    // The card's report area is in card coordinates, so it is moved by the card's position.
    report.setBounds (card.reportArea() + card.getPosition());
}

void Booth::paint (juce::Graphics& g)
{
    if (backdrop.isValid())
    {
        // While covered, only the picture is drawn; the header parts left visible draw themselves
        // on top of it.
        g.drawImage (backdrop, getLocalBounds().toFloat());
        return;
    }
    g.setGradientFill (juce::ColourGradient::vertical (
        look::colour (look::windowTopFill), 0.0f, look::colour (look::windowFill), static_cast<float> (getHeight())));
    g.fillAll();
    if (signingIn)
    {
        look::drawGlow (g, signInCardComponent.getBounds().toFloat(), juce::Colours::black, 30.0f, 0.7f);
        return;
    }
    look::drawPanel (g, sideArea.toFloat(), 8.0f, look::colour (look::panelTop), look::colour (look::panelBottom));
    drawBoothLogo (g, logoArea.toFloat());
    auto caption = look::font (9.0f, true);
    caption.setExtraKerningFactor (0.07f);
    g.setFont (caption);
    g.setColour (look::colour (look::textDim));
    g.drawText (juce::String ("SOUND BOOTH  ") + buildinfo::version, captionArea, juce::Justification::topLeft, true);
}
