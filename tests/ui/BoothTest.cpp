// The main screen over a real engine and our local listening service: signing in, the status
// line's first seconds, switching church while live, the settings file it owns, the scales and
// the close question.
#include "ui/Booth.h"

#include "base/BoothSettings.h"
#include "base/Folders.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "support/ListeningService.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "ui/ChatView.h"
#include "ui/ConsoleView.h"
#include "ui/EqEditor.h"
#include "ui/MainWin.h"
#include "ui/PluginPanel.h"
#include "ui/RecordingsPanel.h"

#include <gtest/gtest.h>

namespace
{
/** A click as the operator makes it: JUCE delivers it through the message loop. */
void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

class BoothScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        ASSERT_EQ (chooseAudioSystem ("virtual"), "");
        setBacklogFolder (folder / "waiting");
    }

    void writeSettings (const juce::String& text) { ASSERT_TRUE (settings.replaceWithText (text)); }

    std::unique_ptr<Booth> makeBooth() { return std::make_unique<Booth> (*engine, settings); }

    bool signedIn (Booth& b)
    {
        return waitUntil ([&] { return b.churchShown() == "Demo Church"; }, 20000);
    }

    ListeningService service;
    TempFolder folder;
    juce::File settings = folder / "settings.json";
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
    writeSettings (R"({"code": "de-mo 2024", "streamName": "Evening"})");
    auto b = makeBooth();
    EXPECT_FALSE (b->isSigningIn()) << "the main screen shows while the saved code is confirmed";
    ASSERT_TRUE (signedIn (*b));
    EXPECT_FALSE (b->isSigningIn());

    const auto logins = service.requestsOf ("POST", "/api/booth/login");
    ASSERT_EQ (logins.size(), 1);
    EXPECT_EQ (logins[0]["codeChurch"].toString(), "demo") << "sent as DEMO2024";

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
    box.insertTextAtCaret ("de-mo2024xyz");
    EXPECT_EQ (box.getText(), "DEMO2024X") << "letters and digits, upper case, at most 9";

    box.setText ("NOPE1234");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 20000));
    EXPECT_EQ (b->signInCard().error(), "That booth code is not right.");
    EXPECT_TRUE (b->isSigningIn());

    service.stop();
    box.setText ("DEMO2024");
    b->signInCard().setError ({});
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 25000));
    EXPECT_EQ (b->signInCard().error(), "Could not reach the service. Check the internet.");
}

TEST_F (BoothScreen, SoundIsGoodForTheFirstTwentySecondsThenItSaysWhatToCheck)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    juce::uint32 now = 5000;
    b->setClockForTest ([&] { return now; });
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "Sound is good.") << "nothing is open, but the first tick counts as sound";
    now += 20000;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "Sound is good.");
    now += 250;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "No sound coming in yet. Pick a source and check the board and cable.");

    b->showMessage ("Saved to /music/a.wav", ui::LcdTone::info);
    EXPECT_EQ (b->shownStatus().text, "Saved to /music/a.wav");
    now += 11999;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().text, "Saved to /music/a.wav");
    now += 1;
    b->tickForTest();
    EXPECT_EQ (b->shownStatus().tone, ui::LcdTone::warning) << "after 12 s the message is gone";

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
    click (card.goLive);
    EXPECT_EQ (b->overlay(), nullptr) << "GO LIVE closes the sound check";
    EXPECT_EQ (card.goLive.getButtonText(), "Starting...");
    EXPECT_FALSE (card.soundCheck.isEnabled());
    ASSERT_TRUE (waitUntil ([&] { return card.endButton.isVisible(); }, 30000));
    EXPECT_TRUE (engine->isLive());
    EXPECT_FALSE (card.goLive.isVisible());
    EXPECT_EQ (card.nameBox.getText(), "Morning");

    b->openSoundCheck();
    EXPECT_EQ (b->overlay(), nullptr) << "no sound check while live";

    click (card.differentChurch);
    EXPECT_TRUE (b->isSigningIn());
    EXPECT_TRUE (engine->isLive()) << "the broadcast is not touched";
    EXPECT_EQ (BoothSettings::read (settings).code, "");

    b->signInCard().codeEditor().setText ("demo2024");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return ! b->isSigningIn(); }, 20000));
    EXPECT_TRUE (card.endButton.isVisible()) << "the end button is back";
    EXPECT_FALSE (card.goLive.isVisible());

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
    writeSettings ("{ this is not json");
    {
        auto b = makeBooth();
        EXPECT_TRUE (b->isSigningIn());
    }
    EXPECT_EQ (settings.loadFileAsString(), "{ this is not json") << "closing changed nothing";
    {
        auto b = makeBooth();
        b->signInCard().codeEditor().setText ("DEMO2024");
        click (b->signInCard().continueButton());
        ASSERT_TRUE (signedIn (*b));
    }
    EXPECT_EQ (BoothSettings::read (settings).code, "DEMO2024");
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "settings.json.unreadable-*").size(), 1)
        << "what was there is kept aside";
}

TEST_F (BoothScreen, TheHolderScalesTheScreen)
{
    writeSettings (R"({"code": "DEMO2024"})");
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
    bool onAir = true;
    window.isOnAir = [&] { return onAir; };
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

    const ServiceClient listener (service.baseUrl());
    ASSERT_EQ (listener.postJson ("/api/booth/demo/settings", "DEMO2024", jsonObject ({ { "chatOn", true } })).status,
               200);
    const auto heart = listener.postJson ("/api/listen/demo/heart", {}, jsonObject ({ { "listener", "ann" } }));
    ASSERT_EQ (heart.status, 200) << heart.body;
    ASSERT_EQ (listener
                   .postJson ("/api/listen/demo/chat", {},
                              jsonObject ({ { "listener", "ann" }, { "name", "Ann" }, { "text", "<b>Amen</b>" } }))
                   .status,
               200);
    b->pollChat();
    ASSERT_TRUE (waitUntil ([&] { return b->heartsShown() == 1; }, 20000));
    EXPECT_EQ (b->chatView()->getNumRows(), 1);
    b->tickForTest();
    EXPECT_TRUE (b->onAirSign().isLive());
    EXPECT_TRUE (b->onAirSign().titleText().startsWith ("0:00:")) << b->onAirSign().titleText();
    EXPECT_TRUE (b->onAirSign().detailText().endsWith ("   |   1 hearts")) << b->onAirSign().detailText();
    b->endBroadcast();
}

TEST_F (BoothScreen, DemoScenesOpenTheEditorPickADotAndStartingPoints)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    b->showDemoScene ("eq2");
    ASSERT_NE (b->eqEditor(), nullptr);
    EXPECT_EQ (b->eqEditor()->stripIndex(), 2) << "SONGS";
    EXPECT_FALSE (b->consoleView()->isVisible()) << "beneath the editor the screen is a still picture";
    b->showDemoScene ("eqdot1");
    EXPECT_EQ (b->eqEditor()->selectedDot(), 1);
    b->showDemoScene ("eqdot9");
    EXPECT_EQ (b->eqEditor()->selectedDot(), 3) << "limited to the four dots";

    ASSERT_EQ (engine->applyEqCommands ("songs:low=6"), "");
    b->showDemoScene ("eqstart9"); // not a starting point: "Flat"
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (engine->strip (Engine::songs).eq.describe(), ChannelEq().describe()) << "flat again";

    b->showDemoScene ("eq-4");
    EXPECT_EQ (b->eqEditor()->stripIndex(), 0) << "below 0 gives MICROPHONE";
    b->showDemoScene ("close");
    EXPECT_EQ (b->overlay(), nullptr);
    EXPECT_TRUE (b->consoleView()->isVisible()) << "and lives again when it closes";
    EXPECT_TRUE (b->broadcastCard().isVisible());
    b->showDemoScene ("no such scene");
    EXPECT_EQ (b->overlay(), nullptr);
}

TEST_F (BoothScreen, PickingAnInputIsSavedAtOnce)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    auto& picker = *b->consoleView()->strip (Engine::microphone).picker();
    int id = 0;
    for (int i = 0; i < picker.getNumItems(); ++i)
        if (picker.getItemText (i) == "Virtual Tone 48000 Hz")
            id = picker.getItemId (i);
    ASSERT_NE (id, 0) << "the virtual devices are offered";
    picker.setSelectedId (id, juce::sendNotificationSync);
    EXPECT_EQ (engine->sourceName (Engine::microphone), "Virtual Tone 48000 Hz");
    const auto saved = BoothSettings::read (settings);
    EXPECT_EQ (saved.engine["strips"][0]["input"].toString(), "Virtual Tone 48000 Hz")
        << "a crash now would not lose the choice";
}

TEST_F (BoothScreen, PluginsOpenInACallOutOverTheScreen)
{
    writeSettings (R"({"code": "DEMO2024"})");
    auto b = makeBooth();
    b->consoleView()->strip (Engine::soundBoard).pluginsButton().triggerClick();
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
    EXPECT_TRUE (callOut()->getBounds().intersects (b->getLocalArea (strip, strip->getLocalBounds())))
        << "beside its strip";
}

TEST_F (BoothScreen, ASignInReplyWithoutTheChurchIsNoSignIn)
{
    service.addFault (
        jsonObject ({ { "path", "/api/booth/login" },
                      { "status", 200 },
                      { "body", jsonObject ({ { "church", jsonObject ({ { "name", "Demo Church" } }) } }) } }));
    auto b = makeBooth();
    ASSERT_TRUE (b->isSigningIn());
    b->signInCard().codeEditor().setText ("DEMO2024");
    click (b->signInCard().continueButton());
    ASSERT_TRUE (waitUntil ([&] { return b->signInCard().error().isNotEmpty(); }, 20000));
    EXPECT_EQ (b->signInCard().error(), "The service did not answer as it should. Try again in a minute.");
    EXPECT_TRUE (b->isSigningIn());
    EXPECT_EQ (b->churchShown(), "");
    EXPECT_EQ (BoothSettings::read (settings).code, "") << "nothing was saved as signed in";
}

TEST_F (BoothScreen, EarlierServicesOpensAtItsOwnSizeUnlessTheWindowIsSmaller)
{
    x11windows::createWindowManagerAtoms(); // a bare X server has none; JUCE's window needs them
    writeSettings (R"({"code": "DEMO2024"})");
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
        b.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}
