#pragma once

#include "base/BoothSettings.h"
#include "engine/StripState.h"
#include "ui/BackgroundCalls.h"
#include "ui/BoothLook.h"
#include "ui/BoothStatus.h"
#include "ui/BroadcastCard.h"
#include "ui/ChurchSession.h"
#include "ui/DeadAirAlarm.h"
#include "ui/LitButton.h"
#include "ui/OnAirLoudness.h"
#include "ui/OnAirSign.h"
#include "ui/SignInCard.h"
#include "ui/StripView.h"
#include "ui/WidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ConsoleView;
class Engine;
class PlayerView;
class PluginPanel;
class SoundCheckPanel;
namespace ui
{
class ChatLink;
class EqEditor;
class ChatView;
class RecordingsPanel;
} // namespace ui

/** The one screen of the program. The operator signs the computer in once with the church's
    booth code, then sees the whole booth: the church name and the on-air sign across the top,
    the console on the right, and on the left the song player or the chat above the broadcast
    card. The screen drives the broadcast, turns the engine's state into one plain sentence four
    times a second, keeps the console, the player and the sign moving from one tick of its own,
    opens the EQ editor, the sound check, the earlier services and the problem
    report, and owns the settings file: it reads it once when built and writes it at the moments
    the operator would expect to find a choice again (never its old values over new ones).

    Everything here runs on the message thread; service calls run on short-lived threads and
    come back through MessageManager::callAsync to a safe pointer, dropped when the screen has
    gone. */
class Booth : public juce::Component, private juce::Timer, private ChurchSession::Listener
{
public:
    /** The screen's one timer: the meters move at every tick, the rest at their shares of it. */
    static constexpr int ticksPerSecond = 30;
    static constexpr int statusPerSecond = 4;
    static constexpr int playerPerSecond = 5;

    /** Reads the settings file (applying the engine's part), starts the screen's timer and signs
        in with the saved code when there is one; otherwise shows the sign-in screen. */
    Booth (Engine& engine, const juce::File& settingsFile);
    /** Stops the timer, closes the editor and the sound check, and saves the settings. */
    ~Booth() override;

    void signIn (const juce::String& code);
    void showSignIn();
    void showMain();
    void goLive();
    /** The hold-to-end button's action: ends the broadcast and waits for the upload. */
    void endBroadcast();
    void saveNameLive();
    /** Shows a sentence in the status line for 12 s and logs it. */
    void showMessage (const juce::String& text, ui::LcdTone tone);
    void noticeMissedSound();
    void openEq (int stripIndex);
    void openSoundCheck();
    void openRecordings();
    void openReport();
    void closePanels();
    void pollChat();
    /** Writes the settings file: the code, the stream name and the engine's state. */
    void saveSettings();
    /** Writes the settings file shortly, once for a burst of changes (many songs added at once). */
    void saveSettingsSoon();
    bool isSaveWaiting() const;

    //==============================================================================
    // What the screen shows, for tests and for the window's close question
    bool isSigningIn() const { return signingIn; }
    bool isFinishing() const { return finishing; }
    /** The saved code could not be confirmed yet (no answer from the service); retrying. */
    bool isWaitingForService() const { return waitingForService; }
    booth::StatusText shownStatus() const { return shown; }
    /** The church signed in, its service and its broadcast as listeners see it. */
    ChurchSession& session() { return churchSession; }
    SignInCard& signInCard() { return signInCardComponent; }
    BroadcastCard& broadcastCard() { return card; }
    ui::OnAirSign& onAirSign() { return sign; }
    /** The broadcast's loudness and what listeners hear, beside the on-air time. */
    ui::OnAirLoudness& onAirLoudness() { return loudnessAside; }
    bool isDeadAirAlarmed() const { return deadAir.raised(); }
    /** The status line shown above a covering panel (the card's own is beneath it). */
    ui::LcdStrip& coverStatusLine() { return coverStatus; }
    juce::TextButton& reportButton() { return report; }
    /** The side panel's tabs: the song player and the chat. */
    ui::LitButton& songsTabButton() { return songsTab; }
    ui::LitButton& chatTabButton() { return chatTab; }
    juce::Component* sidePanel() const;
    PlayerView* playerView() const { return player.get(); }
    ConsoleView* consoleView() const { return console.get(); }
    /** The open EQ editor, if any. */
    ui::EqEditor* eqEditor() const;
    /** Opens the plugin panel of a strip in a call-out box beside its PLUGINS button. */
    void openPlugins (int stripIndex);
    void closePlugins();
    PluginPanel* openPluginPanel() const { return pluginPanel.get(); }
    ui::ChatView* chatView() const { return chat.get(); }
    /** The open earlier-services panel, if any. */
    ui::RecordingsPanel* recordingsPanel() const;
    juce::Component* overlay() const { return panel.get(); }

    /** A clock for tests (milliseconds, wrapping); the system's by default. */
    void setClockForTest (std::function<juce::uint32()> clock);
    /** Runs one status tick now (tests step the screen instead of waiting for the timer). */
    void tickForTest();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** One tick of the screen: one look at the engine, handed to every view that shows it. */
    void timerCallback() override;
    void churchChanged() override;
    /** The status line, the sign's texts and the chat poll, four times a second. */
    void statusTick (const StripLevels& out);
    /** Asks the service about a code; savedCode: the code saved on this computer, confirmed in
        the background while the main screen shows. */
    void requestSignIn (const juce::String& normalCode, bool savedCode);
    void signInAnswered (const SignInReply& reply, const juce::String& normalCode, bool savedCode);
    void updateStatus (juce::uint32 now);
    void updateSign();
    void refreshNameTexts();
    void commitStreamName();
    void chooseSidePanel();
    void setRecording (bool on);
    void layoutMain (juce::Rectangle<int> inner);
    /** A dialog of the screen's, centred on it, shown without blocking. */
    juce::DialogWindow* openDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                    bool resizable);

    Engine& engine;
    const juce::File settingsFile;
    ChurchSession churchSession; ///< before every view that listens to it
    BoothSettings settingsRead;
    juce::String baselineWrite; ///< what a write would hold right after an unusable file was read

    juce::String message;
    ui::LcdTone messageTone = ui::LcdTone::info;
    juce::uint32 messageUntil = 0;
    juce::uint32 lastSound = 0;
    bool heardSound = false;        ///< TO LISTENERS has shown sound since the screen opened
    bool waitingForService = false; ///< the saved code got no answer yet; retried in the background
    bool signInRunning = false;
    juce::uint32 lastSignInTry = 0;
    bool messageWhileCovered = false; ///< the message came while a panel covered the screen
    int ticks = 0;
    int missedShown = 0; // seconds listeners missed, as last told; follows the uploader's session
    bool finishing = false, savingName = false, signingIn = false;
    booth::StatusText shown;
    std::function<juce::uint32()> clock;
    ui::TickShare stripShare{ StripView::pollHz, ticksPerSecond }, playerShare{ playerPerSecond, ticksPerSecond },
        pulseShare{ ui::OnAirSign::pulseHz, ticksPerSecond }, statusShare{ statusPerSecond, ticksPerSecond };

    // Sign-in screen
    SignInCard signInCardComponent;

    // Main screen
    juce::Label churchLabel;
    ui::OnAirSign sign;
    ui::OnAirLoudness loudnessAside; ///< a child of the sign, in its title line
    booth::DeadAirAlarm deadAir;
    void updateDeadAir (juce::uint32 now);
    ui::LitButton songsTab{ "SONGS", look::colour (look::accent), look::colour (look::textOnAccent) },
        chatTab{ "CHAT", look::colour (look::accent), look::colour (look::textOnAccent) };
    BroadcastCard card;
    juce::TextButton report;
    juce::TooltipWindow tooltips{ this, 600 };
    std::unique_ptr<ConsoleView> console;
    std::unique_ptr<PlayerView> player;
    std::unique_ptr<PluginPanel> pluginPanel; ///< declared before its box: the box goes first
    std::unique_ptr<juce::CallOutBox> pluginBox;
    std::unique_ptr<ui::ChatView> chat;
    std::unique_ptr<ui::ChatLink> chatLink;
    juce::Component::SafePointer<juce::DialogWindow> recordingsDialog, reportDialog;
    std::unique_ptr<juce::Component> panel; ///< the EQ editor or the sound check, over everything
    /** Removes the covering panel once the call that asked for it has returned. */
    void closePanelSoon();
    /** Shows a panel over the whole screen, the screen beneath it still. */
    void cover (std::unique_ptr<juce::Component> newPanel);
    juce::Image backdrop; ///< the screen as it was when a covering panel opened
    /** Where a covering panel goes: all but the header, whose sign and status stay live. */
    juce::Rectangle<int> coveredArea() const;
    ui::LcdStrip coverStatus;
    class SaveLater;
    std::unique_ptr<SaveLater> saveLater;
    juce::Array<juce::Component::SafePointer<juce::Component>> hiddenUnderPanel;
    /** Service calls: sign-in, going live, renaming, and the dialogs' work (earlier services,
        downloads, problem reports), which goes on after a dialog closes. Stopped and waited for
        before the engine goes, so none is still inside the network library at the program's end. */
    BackgroundCalls calls;

    juce::Rectangle<int> logoArea, captionArea, sideArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Booth)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Booth)
};
