// The main screen over a real engine and our local listening service: signing in, the status
// line's first seconds, switching church while live, the settings file it owns, the scales and
// the close question.
#include "ui/Booth.h"

#include "base/BoothSettings.h"
#include "base/Folders.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "support/AudioFiles.h"
#include "support/ListeningService.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"
#include "ui/BoothStatus.h"
#include "ui/ChatView.h"
#include "ui/ConsoleView.h"
#include "ui/EqEditor.h"
#include "ui/MainWin.h"
#include "ui/PlayerView.h"
#include "ui/PluginPanel.h"
#include "ui/RecordingsPanel.h"
#include "ui/demo/BoothDriver.h"
#include "ui/demo/BoothScenes.h"
#include "ui/demo/Gallery.h"

#include <gtest/gtest.h>

namespace
{
/** A click as the operator makes it: JUCE delivers it through the message loop. */
void click (juce::Button& button)
{
    // triggerClick does not run the click at once. Running the dispatch loop for 30 ms delivers
    // it, along with whatever the click posts right after.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

class BoothScreen : public ::testing::Test
{
protected:
    // Every test needs the local service up and the virtual audio system chosen; an empty string
    // from chooseAudioSystem means it was accepted. Backlog files go under the temporary folder so
    // that no test writes outside it.
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        ASSERT_EQ (chooseAudioSystem ("virtual"), "");
        setBacklogFolder (folder / "waiting");
    }

    void writeSettings (const juce::String& text) { ASSERT_TRUE (settings.replaceWithText (text)); }

    // Every booth made here shares the fixture's engine and settings file, so what one booth saves
    // the next one reads.
    std::unique_ptr<Booth> makeBooth() { return std::make_unique<Booth> (*engine, settings); }

    /** The engine again, broadcasting to another address. */
    void makeEngineFor (const juce::String& origin)
    {
        // The old engine is destroyed before the new one is built, so two engines never exist at
        // the same time. The music folder stays the same as the fixture's.
        engine.reset();
        Engine::Options options;
        options.serviceOrigin = origin;
        options.musicFolder = folder / "music";
        engine = std::make_unique<Engine> (options);
    }

    /** Live on our service, waited for. */
    bool goLive (Booth& b)
    {
        click (b.broadcastCard().goLive);
        // Success means the end button appeared within 30 s, which only follows the service's
        // answer to the start call.
        return waitUntil ([&] { return b.broadcastCard().endButton.isVisible(); }, 30000);
    }

    bool signedIn (Booth& b)
    {
        // Signed in is judged by the church name the service returns for the demo code, polled for
        // up to 20 s.
        return waitUntil ([&] { return b.session().church().name == "Demo Church"; }, 20000);
    }

    // Members are built in declaration order. The service and folder come before the settings path
    // and the engine, because the engine's options read service.baseUrl() and the folder.
    ListeningService service;
    TempFolder folder;
    juce::File settings = folder / "settings.json";
    // The lambda runs once, as the member is initialised, to fill an Options value that the Engine
    // constructor takes.
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (
        [this]
        {
            Engine::Options options;
            options.serviceOrigin = service.baseUrl();
            options.musicFolder = folder / "music";
            return options;
        }());
};
} // namespace

TEST_F (BoothScreen, ASavedCodeIsCleanedSentAndSavedBack)
{
    // The saved code has lower case, a hyphen and a space; normalising it gives DEMO2024.
    writeSettings (R"({"code": "de-mo 2024", "streamName": "Evening"})");
    auto b = makeBooth();
    // Checked straight after construction: a saved code shows the main screen at once, while the
    // login is still on its way.
    EXPECT_FALSE (b->isSigningIn()) << "the main screen shows while the saved code is confirmed";
    ASSERT_TRUE (signedIn (*b));
    EXPECT_FALSE (b->isSigningIn());

    // Exactly one login is sent, and the service reads the cleaned code as the "demo" church.
    const auto logins = service.requestsOf ("POST", "/api/booth/login");
    ASSERT_EQ (logins.size(), 1);
    EXPECT_EQ (logins[0]["codeChurch"].toString(), "demo") << "sent as DEMO2024";

    // The cleaned code is written back, and the stream name is left as saved and shown in the name
    // box.
    const auto saved = BoothSettings::read (settings);
    EXPECT_EQ (saved.code, "DEMO2024");
    EXPECT_EQ (saved.streamName, "Evening");
    EXPECT_EQ (b->broadcastCard().nameBox.getText(), "Evening");
}

TEST_F (BoothScreen, SignInScreenTypesUpperCaseAndSaysWhatWentWrong)
{
    auto b = makeBooth();
    ASSERT_TRUE (b->isSigningIn()) << "no code saved";
    auto& box = b->signInCard().codeEditor();
    // Typed as one insertion: the hyphen goes, letters become upper case, and the text is cut at 9
    // characters, so "de-mo2024xyz" becomes "DEMO2024X".
    box.insertTextAtCaret ("de-mo2024xyz");
    EXPECT_EQ (box.getText(), "DEMO2024X") << "letters and digits, upper case, at most 9";

    box.setText ("NOPE1234");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 20000));
    EXPECT_EQ (b->signInCard().error(), "That booth code is not right.");
    EXPECT_TRUE (b->isSigningIn());

    // With the service stopped the sign-in cannot connect, so its error is different; the wait is
    // longer (25 s) to cover the failed connection.
    service.stop();
    box.setText ("DEMO2024");
    // The earlier error is cleared first, otherwise the wait below would succeed at once on the
    // old text.
    b->signInCard().setError ({});
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 25000));
    EXPECT_EQ (b->signInCard().error(), "Could not reach the service. Check the internet.");
}

TEST_F (BoothScreen, ListeningForTheFirstTwentySecondsThenItSaysWhatToCheck)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    // The injected clock replaces real time, so each tick sees exactly the milliseconds the test
    // adds.
    juce::uint32 now = 5000;
    b->setClockForTest ([&] { return now; });
    b->tickForTest();
    // No input is open, so nothing can yet be called good.
    EXPECT_EQ (b->shownStatus().text, booth::listeningForSound()) << "nothing is open: nothing to call good yet";
    EXPECT_EQ (b->shownStatus().tone, ui::LcdTone::info);
    // Exactly 20 s after the first tick it is still listening; 250 ms later it warns.
    now += 20000;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, booth::listeningForSound());
    now += 250;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "No sound coming in yet. Pick a source and check the board and cable.");

    // A message replaces the status at once, with no tick needed, and lasts 12 s: at 11999 ms it
    // is still shown and at 12000 ms it is gone.
    b->showMessage ("Saved to /music/a.wav", ui::LcdTone::info);
    EXPECT_EQ (b->shownStatus().text, "Saved to /music/a.wav");
    now += 11999;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "Saved to /music/a.wav");
    now += 1;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().tone, ui::LcdTone::warning) << "after 12 s the message is gone";

    // Muting the TO LISTENERS strip on the engine shows on the next tick.
    engine->strip (Engine::toListeners).setMute (true);
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "TO LISTENERS is muted. Listeners hear silence.");
}

TEST_F (BoothScreen, ADifferentChurchWhileLiveKeepsTheBroadcast)
{
    writeSettings (R"({"code": "DEMO2024", "streamName": "Morning"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b));
    auto& card = b->broadcastCard();
    b->openSoundCheck();
    EXPECT_NE (b->overlay(), nullptr) << "the sound check covers the screen";
    // The button's own action, without a message loop after it: the service answers the start
    // call within milliseconds, and its answer would already have put the button back.
    card.goLive.onClick();
    // Pressing GO LIVE closes the sound check and disables it at once, while the button shows
    // "Starting..." until the service answers.
    EXPECT_EQ (b->overlay(), nullptr) << "GO LIVE closes the sound check";
    EXPECT_EQ (card.goLive.getButtonText(), "Starting...");
    EXPECT_FALSE (card.soundCheck.isEnabled());
    ASSERT_TRUE (waitUntil ([&] { return card.endButton.isVisible(); }, 30000));
    EXPECT_TRUE (engine->isLive());
    EXPECT_FALSE (card.goLive.isVisible());
    EXPECT_EQ (card.nameBox.getText(), "Morning");

    // While live, opening the sound check does nothing.
    b->openSoundCheck();
    EXPECT_EQ (b->overlay(), nullptr) << "no sound check while live";

    // Changing church returns to the sign-in card and clears the saved code, but leaves the live
    // broadcast running.
    click (card.differentChurch);
    EXPECT_TRUE (b->isSigningIn());
    EXPECT_TRUE (engine->isLive()) << "the broadcast is not touched";
    EXPECT_EQ (BoothSettings::read (settings).code, "");

    // Signing in again with the code in lower case brings back the live controls for the broadcast
    // that kept running.
    b->signInCard().codeEditor().setText ("demo2024");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return ! b->isSigningIn(); }, 20000));
    EXPECT_TRUE (card.endButton.isVisible()) << "the end button is back";
    EXPECT_FALSE (card.goLive.isVisible());

    // Ending disables GO LIVE as "Finishing up..." until isFinishing turns false. Ticks inside the
    // wait move the screen on, and the service must see exactly one stop call.
    b->endBroadcast();
    EXPECT_EQ (card.goLive.getButtonText(), "Finishing up...");
    EXPECT_FALSE (card.goLive.isEnabled());
    ASSERT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return ! b->isFinishing();
        },
        30000));
    EXPECT_EQ (b->shownStatus().text, "Broadcast ended. The replay is saved.");
    EXPECT_EQ (card.goLive.getButtonText(), "GO LIVE");
    EXPECT_TRUE (card.goLive.isEnabled());
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
}

TEST_F (BoothScreen, ASettingsFileThatIsNotJsonIsLeftAloneUntilSomethingChanges)
{
    // A file that is not JSON sends the booth to the sign-in screen without rewriting the file.
    writeSettings ("{ this is not json");
    {
        auto b = makeBooth();
        EXPECT_TRUE (b->isSigningIn());
    }
    // Checked after the first booth is destroyed: its destructor wrote nothing.
    EXPECT_EQ (settings.loadFileAsString(), "{ this is not json") << "closing changed nothing";
    {
        auto b = makeBooth();
        b->signInCard().codeEditor().setText ("DEMO2024");
        click (b->signInCard().continueButton());
        ASSERT_TRUE (signedIn (*b));
    }
    // Once a sign-in has something to save, the new file holds the code, and the unreadable text
    // is kept in exactly one file named settings.json.unreadable-<something>.
    EXPECT_EQ (BoothSettings::read (settings).code, "DEMO2024");
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "settings.json.unreadable-*").size(), 1)
        << "what was there is kept aside";
}

TEST_F (BoothScreen, TheHolderScalesTheScreen)
{
    writeSettings (R"({"code": "DEMO2024"})");
    // The booth inside the holder is laid out at a size between compact and design and then scaled
    // to fill the holder. At 2480 x 1560 it is laid out at 1240 x 780 and scaled by 2; at 550 x
    // 340 it is laid out at 1100 x 680 and scaled by 0.5.
    BoothHolder holder (*engine, settings);
    const std::tuple<int, int, float, int, int> cases[]{
        { 1100, 680, 1.0f, 1100, 680 },
        { 1240, 780, 1.0f, 1240, 780 },
        { 2480, 1560, 2.0f, 1240, 780 },
        { 550, 340, 0.5f, 1100, 680 },
    };
    for (const auto& [w, h, scale, bw, bh] : cases)
    {
        holder.setSize (w, h);
        auto& b = holder.booth();
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, bw, bh)) << w << " x " << h;
        EXPECT_EQ (b.getTransform().mat00, scale) << w << " x " << h;
        EXPECT_EQ (b.getBoundsInParent(), juce::Rectangle<int> (0, 0, w, h)) << "it fills the holder";
        const auto card = b.broadcastCard().getBounds();
        EXPECT_EQ (card.getBottom(), bh - 10);
        // The two columns and their 10 gap are centred within the width less the 12 side margins.
        // At bw = 1240, columnWidths (1216) gives 432 + 10 + 774 = 1216, so the card starts at x =
        // 12.
        EXPECT_EQ (card.getX(),
                   12 + (bw - 24 - (booth::columnWidths (bw - 24).x + 10 + booth::columnWidths (bw - 24).y)) / 2);
    }
}

TEST_F (BoothScreen, ClosingWhileLiveAsks)
{
    x11windows::createWindowManagerAtoms(); // a bare X server has none; JUCE's window needs them
    auto content = std::make_unique<juce::Component>();
    content->setSize (400, 300);
    MainWin window (std::move (content));
    // Captured by reference, so the window asks at the moment of closing whether it is on air.
    bool onAir = true;
    window.isOnAir = [&] { return onAir; };
    // While on air, closing opens a modal AlertWindow with two named buttons instead of quitting.
    // The window itself stays open.
    window.closeButtonPressed();
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr) << "a question, not a quit";
    EXPECT_EQ (question->getName(), "You're on the air");
    juce::StringArray buttons;
    for (auto* child : question->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray ({ "Close it", "Keep broadcasting" }));
    question->exitModalState (0); // Keep broadcasting
    // The dispatch loop runs so that leaving the modal state takes effect before the check that no
    // modal component remains.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (BoothScreen, ListenersMessagesAndHeartsReachTheScreenWhileLive)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b));
    click (b->broadcastCard().goLive);
    ASSERT_TRUE (waitUntil ([&] { return engine->isLive(); }, 30000));

    // A second client, as a listener's browser would be, sends to the same service.
    const ServiceClient listener (service.baseUrl());
    // Chat is turned on with the booth code before any listener posts; the heart and the chat
    // message are then posted with no code.
    ASSERT_EQ (listener.postJson ("/api/booth/demo/settings", "DEMO2024", jsonObject ({ { "chatOn", true } })).status,
               200);
    const auto heart = listener.postJson ("/api/listen/demo/heart", {}, jsonObject ({ { "listener", "ann" } }));
    ASSERT_EQ (heart.status, 200) << heart.body;
    ASSERT_EQ (listener
                   .postJson ("/api/listen/demo/chat", {},
                              jsonObject ({ { "listener", "ann" }, { "name", "Ann" }, { "text", "<b>Amen</b>" } }))
                   .status,
               200);
    // pollChat asks the service at once rather than waiting for the next poll. The wait then
    // covers the reply arriving.
    b->pollChat();
    ASSERT_TRUE (waitUntil ([&] { return b->session().hearts() == 1; }, 20000));
    EXPECT_EQ (b->chatView()->getNumRows(), 1);
    b->tickForTest();
    EXPECT_TRUE (b->onAirSign().isLive());
    // The tick fills the on-air sign: a clock under a minute into the broadcast, and a detail line
    // ending with the heart count.
    EXPECT_TRUE (b->onAirSign().titleText().startsWith ("0:00:")) << b->onAirSign().titleText();
    EXPECT_TRUE (b->onAirSign().detailText().endsWith ("   |   1 hearts")) << b->onAirSign().detailText();
    b->endBroadcast();
}

TEST_F (BoothScreen, DemoScenesOpenTheEditorPickADotAndStartingPoints)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    // Scene names carry a number. "eq2" opens the editor on strip 2, "eqdot9" is clamped to dot 3,
    // the highest of the four, "eq-4" falls back to strip 0, and a name that matches nothing opens
    // no panel.
    demo::showBoothScene (*b, *engine, "eq2");
    ASSERT_NE (b->eqEditor(), nullptr);
    EXPECT_EQ (b->eqEditor()->stripIndex(), 2) << "SONGS";
    EXPECT_FALSE (b->consoleView()->isVisible()) << "beneath the editor the screen is a still picture";
    demo::showBoothScene (*b, *engine, "eqdot1");
    EXPECT_EQ (b->eqEditor()->selectedDot(), 1);
    demo::showBoothScene (*b, *engine, "eqdot9");
    EXPECT_EQ (b->eqEditor()->selectedDot(), 3) << "limited to the four dots";

    // The songs strip is given a non-flat low setting first, so that the reset to flat can be
    // seen.
    ASSERT_EQ (engine->applyEqCommands ("songs:low=6"), "");
    demo::showBoothScene (*b, *engine, "eqstart9"); // not a starting point: "Flat"
    // The loop runs 50 ms before the strip's EQ is compared with a default ChannelEq.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (engine->strip (Engine::songs).eq.describe(), ChannelEq().describe()) << "flat again";

    demo::showBoothScene (*b, *engine, "eq-4");
    EXPECT_EQ (b->eqEditor()->stripIndex(), 0) << "below 0 gives MICROPHONE";
    demo::showBoothScene (*b, *engine, "close");
    EXPECT_EQ (b->overlay(), nullptr);
    EXPECT_TRUE (b->consoleView()->isVisible()) << "and lives again when it closes";
    EXPECT_TRUE (b->broadcastCard().isVisible());
    demo::showBoothScene (*b, *engine, "no such scene");
    EXPECT_EQ (b->overlay(), nullptr);
}

TEST_F (BoothScreen, TheDriverShowsTheGalleryInTheScreensPlaceAndTheTabsAsClicked)
{
    writeSettings (R"({"code": "DEMO2024"})");
    BoothHolder holder (*engine, settings);
    // The driver works on the holder, so it can hide the booth and show a gallery in its place.
    demo::BoothDriver driver (holder, *engine);
    auto& b = holder.booth();

    driver.showScene ("chat");
    EXPECT_TRUE (b.chatTabButton().getToggleState());
    EXPECT_EQ (b.sidePanel(), b.chatView());
    driver.showScene ("songs");
    EXPECT_EQ (b.sidePanel(), b.playerView());

    driver.showScene ("widgets-faders");
    EXPECT_FALSE (b.isVisible()) << "the gallery stands in for the screen";
    // The gallery is looked for as the holder's last child.
    auto* gallery = dynamic_cast<Gallery*> (holder.getChildComponent (holder.getNumChildComponents() - 1));
    ASSERT_NE (gallery, nullptr);
    EXPECT_EQ (gallery->currentScene(), "faders");
    // Drawn at the design size, scaled to fit the holder and centred in it.
    const std::tuple<int, int, juce::Rectangle<int>> cases[]{
        { 1240, 780, { 0, 0, 1240, 780 } },
        { 2480, 1560, { 0, 0, 2480, 1560 } },
        { 1240, 1000, { 0, 110, 1240, 780 } },
        { 620, 600, { 0, 105, 620, 390 } },
    };
    for (const auto& [w, h, area] : cases)
    {
        holder.setSize (w, h);
        EXPECT_EQ (gallery->getBoundsInParent(), area) << w << " x " << h;
    }
    driver.showScene ("widgets-meters");
    EXPECT_EQ (gallery->currentScene(), "meters") << "the same gallery, another page";
}

TEST_F (BoothScreen, PickingAnInputIsSavedAtOnce)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    auto& picker = *b->consoleView()->strip (Engine::microphone).picker();
    int id = 0;
    // JUCE combo box item ids are never 0, so id staying 0 means no item had that text.
    for (int i = 0; i < picker.getNumItems(); ++i)
        if (picker.getItemText (i) == "Virtual Tone 48000 Hz")
            id = picker.getItemId (i);
    ASSERT_NE (id, 0) << "the virtual devices are offered";
    // The synchronous notification runs the picker's change handler before the call returns, so
    // both the engine and the file can be checked at once.
    picker.setSelectedId (id, juce::sendNotificationSync);
    EXPECT_EQ (engine->sourceName (Engine::microphone), "Virtual Tone 48000 Hz");
    const auto saved = BoothSettings::read (settings);
    // strips[0] is the microphone strip's saved state, written as part of the selection itself.
    EXPECT_EQ (saved.engine["strips"][0]["input"].toString(), "Virtual Tone 48000 Hz")
        << "a crash now would not lose the choice";
}

TEST_F (BoothScreen, PluginsOpenInACallOutOverTheScreen)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    // The click is triggered without running the loop. The wait below lets the call-out appear.
    b->consoleView()->strip (Engine::soundBoard).pluginsButton().triggerClick();
    // Looks among the booth's direct children for a CallOutBox holding a PluginPanel, so a
    // call-out opened on the desktop would not count.
    const auto callOut = [&]() -> juce::Component*
    {
        for (auto* child : b->getChildren())
            if (dynamic_cast<juce::CallOutBox*> (child) != nullptr)
                for (auto* inside : child->getChildren())
                    if (dynamic_cast<PluginPanel*> (inside) != nullptr)
                        return child;
        return nullptr;
    };
    ASSERT_TRUE (waitUntil ([&] { return callOut() != nullptr; }, 5000))
        << "the PLUGINS button opens the plugin panel in a call-out inside the screen";
    const auto* strip = &b->consoleView()->strip (Engine::soundBoard);
    // The strip's bounds are converted into the booth's coordinates before the overlap test.
    EXPECT_TRUE (callOut()->getBounds().intersects (b->getLocalArea (strip, strip->getLocalBounds())))
        << "beside its strip";
}

TEST_F (BoothScreen, SoundIsGoodOnlyOnceSoundCameIn)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, booth::listeningForSound());
    // An empty string means the source was accepted. Ticking inside the wait lets the status
    // follow the tone as it arrives, up to 10 s.
    ASSERT_EQ (engine->setSource (Engine::microphone, "Virtual Tone 48000 Hz"), "");
    EXPECT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return b->shownStatus().text == "Sound is good.";
        },
        10000))
        << b->shownStatus().text;
}

TEST_F (BoothScreen, WithoutTheInternetAtStartTheChurchsScreenOpensAndSignsInOnceTheServiceAnswers)
{
    // Created first so that it records the sign-in log lines from the start.
    LogCapture log;
    int port = 0;
    {
        ListeningService gone; // a port where nothing listens any more
        port = gone.portNumber();
    }
    ASSERT_GT (port, 0);
    makeEngineFor ("http://127.0.0.1:" + juce::String (port));
    // The slug and church name saved from an earlier sign-in let the screen open without the
    // service.
    writeSettings (R"({"code": "DEMO2024", "streamName": "Evening", "slug": "demo", "churchName": "Demo Church"})");
    auto b = makeBooth();
    // The clock is frozen at the real counter and moves only when the test adds to it, so retry
    // timing is under test control.
    auto now = juce::Time::getMillisecondCounter();
    b->setClockForTest ([&] { return now; });

    // The booth is waiting once the first login has failed to connect; no sign-in card is shown.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return b->isWaitingForService();
        },
        25000));
    EXPECT_FALSE (b->isSigningIn()) << "the faders, REC, the songs and the sound check need no service";
    EXPECT_EQ (b->session().church().name, "Demo Church") << "as saved at the last sign-in";
    auto& card = b->broadcastCard();
    EXPECT_TRUE (b->consoleView()->isVisible());
    EXPECT_TRUE (card.rec.isVisible());
    EXPECT_TRUE (card.soundCheck.isVisible());
    EXPECT_EQ (b->shownStatus().text, booth::noInternetYet);
    EXPECT_EQ (b->shownStatus().tone, ui::LcdTone::warning);
    b->openSoundCheck();
    EXPECT_NE (b->overlay(), nullptr) << "the sound check opens";
    b->closePanels();

    // A late service: nothing is asked again before the 15 s are up, then it is.
    ListeningService late ({ "--port", juce::String (port) });
    ASSERT_TRUE (late.running());
    // 1.5 s of real time pass while the injected clock stands still, and no login reaches the new
    // service.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    b->tickForTest();
    EXPECT_TRUE (b->isWaitingForService());
    EXPECT_EQ (late.requestsOf ("POST", "/api/booth/login").size(), 0);
    // Moving the clock 15 s lets the next tick try again, and exactly one login arrives.
    now += 15000;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return ! b->isWaitingForService();
        },
        25000));
    EXPECT_EQ (late.requestsOf ("POST", "/api/booth/login").size(), 1);
    b->tickForTest();
    EXPECT_NE (b->shownStatus().text, booth::noInternetYet);
    // The log counts show one line when the sign-in started failing and one when it worked, not
    // one per attempt.
    EXPECT_EQ (log.count ("Sign-in: no answer from the service"), 1) << "logged once when it started failing";
    EXPECT_EQ (log.count ("Sign-in: the service answered again."), 1) << "and once when it worked";
    // The saved slug and church name survive the late sign-in.
    const auto saved = BoothSettings::read (settings);
    EXPECT_EQ (saved.slug, "demo");
    EXPECT_EQ (saved.churchName, "Demo Church");
    ASSERT_TRUE (goLive (*b)) << "GO LIVE works once signed in";
    b->endBroadcast();
}

TEST_F (BoothScreen, GoLiveWithoutTheInternetSaysSoAndBroadcastsNothing)
{
    // A port freed by a destroyed service, so nothing answers there.
    int port = 0;
    {
        ListeningService gone;
        port = gone.portNumber();
    }
    makeEngineFor ("http://127.0.0.1:" + juce::String (port));
    writeSettings (R"({"code": "DEMO2024", "slug": "demo", "churchName": "Demo Church"})");
    auto b = makeBooth();
    ASSERT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return b->isWaitingForService();
        },
        25000));
    // GO LIVE while waiting shows the no-internet status, and the button stays enabled with its
    // usual text. The engine never goes live.
    click (b->broadcastCard().goLive);
    EXPECT_EQ (b->shownStatus().text, booth::noInternetYet);
    EXPECT_TRUE (b->broadcastCard().goLive.isEnabled());
    EXPECT_EQ (b->broadcastCard().goLive.getButtonText(), "GO LIVE");
    EXPECT_FALSE (engine->isLive());
}

TEST_F (BoothScreen, ASavedCodeTheServiceRefusesGoesBackToTheSignInScreen)
{
    // Both refusals are checked the same way, each against a fresh booth and a service reset so
    // only this fault applies.
    for (const auto status : { 401, 403 })
    {
        service.reset();
        service.addFault (jsonObject ({ { "method", "POST" }, { "path", "/api/booth/login" }, { "status", status } }));
        writeSettings (R"({"code": "DEMO2024", "slug": "demo", "churchName": "Demo Church"})");
        auto b = makeBooth();
        // A saved code that is refused goes back to the sign-in screen with the wrong-code error,
        // not to waiting for the service.
        ASSERT_TRUE (waitUntil ([&] { return b->isSigningIn(); }, 20000)) << status;
        EXPECT_EQ (b->signInCard().error(), "That booth code is not right.") << status;
        EXPECT_FALSE (b->isWaitingForService()) << status;
    }
}

TEST_F (BoothScreen, SongListChangesReachTheSettingsFileAtOnceInOneWrite)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b)); // the sign-in's own write is behind us
    juce::Array<juce::File> songs;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        songs.add (folder / name);
        ASSERT_TRUE (audiofiles::writeWav (songs.getLast(), audiofiles::sine (2, 48000, 440.0, 0.1), 48000));
    }
    // Each reads the settings file afresh, so they show what was written, not what the booth holds
    // in memory.
    const auto savedSongs = [&] { return BoothSettings::read (settings).engine["songs"].size(); };
    const auto savedFlag = [&] (const char* key) { return (bool) BoothSettings::read (settings).engine[key]; };

    // The files are checked off the message thread; all three come back together.
    b->playerView()->songsChosen (songs);
    EXPECT_TRUE (waitUntil ([&] { return b->isSaveWaiting(); }, 5000)) << "three songs in one go: one write";
    // While a save is waiting, the file still has no songs; the write follows within 5 s.
    EXPECT_EQ (savedSongs(), 0) << "the write waits a moment for more";
    EXPECT_TRUE (waitUntil ([&] { return savedSongs() == 3; }, 5000));
    EXPECT_FALSE (b->isSaveWaiting());

    auto* player = b->playerView();
    const auto child = [&] (const juce::String& text) -> juce::Button*
    {
        for (auto* c : player->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    };
    // Removing row 1 of three leaves two songs in the file.
    player->listBox().selectRow (1);
    ASSERT_NE (child ("Remove"), nullptr);
    child ("Remove")->triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return savedSongs() == 2; }, 5000));

    ASSERT_NE (child ("Repeat the list"), nullptr);
    // Each toggle is checked against its saved value before and after, so a write that never
    // happened cannot pass.
    ASSERT_FALSE (savedFlag ("loop"));
    child ("Repeat the list")->triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return savedFlag ("loop"); }, 5000));
    ASSERT_TRUE (savedFlag ("autoNext"));
    child ("Play next automatically")->triggerClick();
    EXPECT_TRUE (waitUntil ([&] { return ! savedFlag ("autoNext"); }, 5000));
}

TEST_F (BoothScreen, ChatSaysItOpensWhenYouGoLive)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b));
    auto& view = *b->chatView();
    const ServiceClient client (service.baseUrl());
    // Chat is turned on with the booth code, and pollChat fetches it at once.
    ASSERT_EQ (client.postJson ("/api/booth/demo/settings", "DEMO2024", jsonObject ({ { "chatOn", true } })).status,
               200);
    b->pollChat();
    ASSERT_TRUE (waitUntil ([&] { return view.isChatOn(); }, 20000));
    b->tickForTest();
    // Before going live the label says chat opens later. While live it says chat is on, and after
    // the end it returns to the first text; a tick refreshes it each time.
    EXPECT_EQ (view.stateLabel().getText(), "Chat opens when you go live.");
    ASSERT_TRUE (goLive (*b));
    b->tickForTest();
    EXPECT_EQ (view.stateLabel().getText(), "Chat is on while you're live.");
    b->endBroadcast();
    b->tickForTest();
    EXPECT_EQ (view.stateLabel().getText(), "Chat opens when you go live.");
}

TEST_F (BoothScreen, GoLiveUsesTheLooksTextForATallButton)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    auto& button = b->broadcastCard().goLive;
    const auto h = button.getHeight();
    // The look's font is only checked for a button at least 54 high.
    ASSERT_GE (h, 54) << "a tall button";
    const auto font = look::BoothLook::installed().getTextButtonFont (button, h);
    // The height is 0.46 times the button's height, capped at 34: at h = 60 it is 27.6, at h = 80
    // the cap gives 34.
    EXPECT_NEAR (font.getHeight(), juce::jmin (0.46f * (float) h, 34.0f), 0.01f);
    EXPECT_TRUE (font.isBold());
}

TEST_F (BoothScreen, ATakeoverSaysWhatToDoAndTheEndSaysWhatWasKept)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b));
    ASSERT_TRUE (goLive (*b));
    // A second start for the same church with the same code takes over the broadcast.
    const ServiceClient other (service.baseUrl());
    ASSERT_EQ (other.postJson ("/api/booth/demo/start", "DEMO2024", jsonObject ({ { "title", "Other" } })).status, 200);
    // The uploader records the conflict; the next tick shows the takeover as an error.
    ASSERT_TRUE (waitUntil ([&] { return engine->uploader().hadConflict(); }, 30000));
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, booth::takenOver);
    EXPECT_EQ (b->shownStatus().tone, ui::LcdTone::error);
    // Taken over, the on-air sign goes dark, but the end button stays for this computer.
    EXPECT_FALSE (b->onAirSign().isLive()) << "this computer is not what listeners hear";
    EXPECT_TRUE (b->broadcastCard().endButton.isVisible());

    b->endBroadcast();
    ASSERT_TRUE (waitUntil (
        [&]
        {
            b->tickForTest();
            return ! b->isFinishing();
        },
        30000));
    // The ending sentence is the one built for a takeover with no recording, and it does not claim
    // the replay was saved.
    EXPECT_EQ (b->shownStatus().text, booth::broadcastEnded (true, false).text);
    EXPECT_FALSE (b->shownStatus().text.contains ("The replay is saved."));
}

TEST_F (BoothScreen, UnderACoveringPanelTheSignAndTheStatusLineStayLive)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    ASSERT_TRUE (signedIn (*b));
    ASSERT_TRUE (goLive (*b));
    auto now = juce::Time::getMillisecondCounter();
    b->setClockForTest ([&] { return now; });

    // The EQ panel covers the console. The on-air sign and the cover status line stay visible,
    // later in the child order than the panel, and beside it.
    b->openEq (Engine::microphone);
    auto* panel = b->overlay();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (b->consoleView()->isVisible()) << "the screen beneath is still a picture";
    auto& sign = b->onAirSign();
    auto& status = b->coverStatusLine();
    for (auto* live : std::initializer_list<juce::Component*>{ &sign, &status })
    {
        EXPECT_TRUE (live->isVisible());
        EXPECT_GT (b->getIndexOfChildComponent (live), b->getIndexOfChildComponent (panel)) << "drawn above";
        EXPECT_FALSE (live->getBounds().intersects (panel->getBounds())) << "beside the panel, not over it";
    }

    // The injected clock moves 3 s and then 2 s, and a real 1.1 s pause comes between the two
    // ticks; the title text must differ across them.
    now += 3000;
    b->tickForTest();
    EXPECT_TRUE (sign.isLive());
    const auto clockBefore = sign.titleText();
    now += 2000;
    juce::Thread::sleep (1100);
    b->tickForTest();
    EXPECT_NE (sign.titleText(), clockBefore) << "the on-air clock runs";

    // The sign's face is drawn bright, not dimmed.
    const auto picture = b->createComponentSnapshot (b->getLocalBounds(), true, 1.0f);
    const auto face = sign.getPosition() + juce::Point<int> (20, 11); // the face, above its text
    const auto pixel = picture.getPixelAt (face.x, face.y);
    // Strong red with little green at the sampled point shows the face is drawn in its live
    // colour, not dimmed.
    EXPECT_GT (pixel.getRed(), 150) << pixel.toString();
    EXPECT_LT (pixel.getGreen(), 90) << pixel.toString();

    // While a panel covers the screen, the cover status line shows the same text as the main
    // status.
    b->showMessage ("Skipped \"a.wav\": the file is missing. Add it again or remove it.", ui::LcdTone::warning);
    EXPECT_EQ (status.text(), b->shownStatus().text) << "the message is seen over the panel";
    // 13 s pass with the panel still open, yet after it closes the message stays 12 s more: shown
    // at 11999 ms, gone at 12000 ms.
    now += 13000;
    b->tickForTest();
    b->closePanels();
    EXPECT_TRUE (b->consoleView()->isVisible());
    EXPECT_TRUE (b->shownStatus().text.startsWith ("Skipped")) << "its full 12 s from the moment the panel closed";
    now += 11999;
    b->tickForTest();
    EXPECT_TRUE (b->shownStatus().text.startsWith ("Skipped"));
    now += 1;
    b->tickForTest();
    EXPECT_FALSE (b->shownStatus().text.startsWith ("Skipped"));
    b->endBroadcast();
}

TEST_F (BoothScreen, TheCodeTypedAsSoonAsTheWindowOpensSignsIn)
{
    x11windows::createWindowManagerAtoms();
    auto holder = std::make_unique<BoothHolder> (*engine, settings);
    auto& b = holder->booth();
    MainWin window (std::move (holder));
    ASSERT_TRUE (b.isSigningIn());
    // The window is shown only once its native peer exists; xdotool needs that handle.
    ASSERT_TRUE (waitUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 5000));
    // xdotool takes the window by its X id written as a decimal number.
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // No click in the box: the window has the focus, the volunteer types and presses Return.
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", id }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // 30 ms between keys. The code is typed in lower case with no click into the box first, so the
    // box must already hold the keyboard focus.
    ASSERT_TRUE (xdotool ({ "type", "--delay", "30", "demo2024" }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    // On failure the message shows what the box received.
    ASSERT_TRUE (signedIn (b)) << "typed: \"" << b.signInCard().code() << "\"";

    // "Use a different church": the box is ready for the next code.
    click (b.broadcastCard().differentChurch);
    ASSERT_TRUE (b.isSigningIn());
    ASSERT_TRUE (xdotool ({ "type", "--delay", "30", "demo2024" }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    EXPECT_TRUE (signedIn (b)) << "typed: \"" << b.signInCard().code() << "\"";
}

TEST_F (BoothScreen, ASignInReplyWithoutTheChurchIsNoSignIn)
{
    // A fault answers the login with 200 and a body whose church has only a name.
    service.addFault (
        jsonObject ({ { "path", "/api/booth/login" },
                      { "status", 200 },
                      { "body", jsonObject ({ { "church", jsonObject ({ { "name", "Demo Church" } }) } }) } }));
    auto b = makeBooth();
    ASSERT_TRUE (b->isSigningIn());
    b->signInCard().codeEditor().setText ("DEMO2024");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 20000));
    // Such a reply counts as a bad answer, not a sign-in: no church name is set and no code is
    // saved.
    EXPECT_EQ (b->signInCard().error(), "The service did not answer as it should. Try again in a minute.");
    EXPECT_TRUE (b->isSigningIn());
    EXPECT_EQ (b->session().church().name, "");
    EXPECT_EQ (BoothSettings::read (settings).code, "") << "nothing was saved as signed in";
}

TEST_F (BoothScreen, EarlierServicesOpensAtItsOwnSizeUnlessTheWindowIsSmaller)
{
    x11windows::createWindowManagerAtoms(); // a bare X server has none; JUCE's window needs them
    writeSettings (R"({"code": "DEMO2024"})");
    // The panel opens at 900 x 640 in a window at the design size or larger; in an 800 x 600
    // window it takes the window's size.
    for (const auto& [w, h, panelW, panelH] :
         { std::tuple{ 1240, 780, 900, 640 }, std::tuple{ 1600, 1000, 900, 640 }, std::tuple{ 800, 600, 800, 600 } })
    {
        auto b = makeBooth();
        ASSERT_TRUE (signedIn (*b));
        b->setSize (w, h);
        b->openRecordings();
        auto* panel = b->recordingsPanel();
        ASSERT_NE (panel, nullptr);
        // (Under a bare X server the dialog's frame is taken for a few pixels of its content.)
        EXPECT_NEAR (panel->getWidth(), panelW, 40) << w << " x " << h;
        EXPECT_NEAR (panel->getHeight(), panelH, 40) << w << " x " << h;
        // Each booth is destroyed, and the loop runs 50 ms, before the next one is made on the
        // same engine and settings file.
        b.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}
