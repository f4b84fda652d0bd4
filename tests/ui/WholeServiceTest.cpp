// A whole service driven as a volunteer drives it: the real program in its window under a virtual
// display, our local listening service, the virtual devices, and real mouse and key events sent
// with xdotool. Where to click comes from the screen's own layout, built here at the same size.
#include "base/BoothSettings.h"
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "support/AudioFiles.h"
#include "support/ChildProgram.h"
#include "support/ListeningService.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/X11Windows.h"
#include "support/XdoTool.h"
#include "ui/Booth.h"
#include "ui/MainWin.h"
#include "ui/PlayerView.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>

namespace
{
class WholeService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        x11windows::createWindowManagerAtoms();
        ASSERT_EQ (chooseAudioSystem ("virtual"), "");
    }

    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", home.get().getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() },
                 { "LUMENHALL_AUDIO_SYSTEM", "virtual" } };
    }

    std::unique_ptr<ChildProgram> startBooth()
    {
        // One song for the player: two seconds of a tone.
        const auto song = home / "Hymn.wav";
        if (! song.existsAsFile())
            audiofiles::writeWav (song, audiofiles::sine (2, 96000, 440.0, 0.3), 48000.0);
        return ChildProgram::booth (
            { "--settings", settings.getFullPathName(), "--data-dir", (home / "booth").getFullPathName(), "--base",
              service.baseUrl(), "--size", "1240x780", "--test-input",
              juce::String (LUMENHALL_SOURCE_DIR) + "/media/service-sample.ogg", "--songs", song.getFullPathName() },
            environment());
    }

    juce::String log() const
    {
        const auto logs =
            (home / "booth").getChildFile ("logs").findChildFiles (juce::File::findFiles, false, "booth-*.log");
        juce::String all;
        for (const auto& f : logs)
            all << f.loadFileAsString();
        return all;
    }

    bool logged (const juce::String& text, int timeoutMs = 30000)
    {
        return waitUntil ([&] { return log().contains (text); }, timeoutMs);
    }

    /** Clicks the middle of a rectangle of the screen (its coordinates in the window). */
    bool clickAt (juce::Rectangle<int> r)
    {
        return xdotool ({ "mousemove", "--window", juce::String (window), juce::String (r.getCentreX()),
                          juce::String (r.getCentreY()), "click", "1" });
    }

    /** The colour of one pixel of the program's window as the X server shows it (a picture of
        the window taken with ImageMagick's import). */
    juce::Colour pixelOfWindow (juce::Point<int> p)
    {
        const auto file = home / "window.png";
        file.deleteFile();
        juce::ChildProcess import;
        if (! import.start (juce::StringArray{ "import", "-window", juce::String (window), file.getFullPathName() }) ||
            ! import.waitForProcessToFinish (20000))
            return {};
        return juce::ImageFileFormat::loadFrom (file).getPixelAt (p.x, p.y);
    }

    bool type (const juce::String& text) { return xdotool ({ "type", "--delay", "30", text }); }
    bool key (const juce::String& name) { return xdotool ({ "key", name }); }

    /** The screen as it lays itself out at the program's size: a booth of our own, not signed in
        to anything, tells where each control is. */
    struct Layout
    {
        juce::Rectangle<int> codeBox, nameBox, nameButton, goLive, endButton, rec, sign, play;
    };
    Layout layout()
    {
        Engine engine;
        BoothHolder holder (engine, home / "probe-settings.json");
        holder.setSize (1240, 780);
        auto& b = holder.booth();
        Layout l;
        const auto card = b.signInCard().getBounds();
        l.codeBox = b.signInCard().codeEditor().getBounds() + card.getPosition();
        b.showMain();
        auto& bc = b.broadcastCard();
        const auto at = bc.getPosition();
        l.nameBox = bc.nameBox.getBounds() + at;
        l.nameButton = bc.nameButton.getBounds() + at;
        l.goLive = bc.goLive.getBounds() + at;
        l.endButton = bc.endButton.getBounds() + at;
        l.rec = bc.rec.getBounds() + at;
        l.sign = b.onAirSign().getBounds();
        auto& player = *b.playerView();
        l.play = player.playControl().getBounds() + player.getPosition();
        return l;
    }

    /** Waits for the program's window and screen, then types the code into the sign-in screen as
        a volunteer does and presses Return; succeeds once the booth has signed in. */
    ::testing::AssertionResult signInThroughTheScreen (ChildProgram& booth, const Layout& at, const juce::String& typed)
    {
        const auto windows = x11windows::waitForWindowsOf (booth.processId(), 30000);
        if (windows.size() != 1)
            return ::testing::AssertionFailure() << "no window: " << booth.standardError();
        window = windows[0].id;
        if (! logged ("Status line: ")) // the screen is up and its timer runs
            return ::testing::AssertionFailure() << "no screen: " << log();
        if (! clickAt (at.codeBox) || ! type (typed) || ! key ("Return"))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (! logged ("Signed in for Demo Church."))
            return ::testing::AssertionFailure() << "not signed in: " << log();
        return ::testing::AssertionSuccess();
    }

    ListeningService service;
    TempFolder home;
    juce::File settings = home / "settings.json";
    unsigned long window = 0;
};
} // namespace

TEST_F (WholeService, AVolunteerSignsInGoesLiveRenamesRecordsAndEndsTheBroadcast)
{
    const auto at = layout();
    auto booth = startBooth();
    // The sign-in screen: type the code as printed, in lower case, and press Return.
    ASSERT_TRUE (signInThroughTheScreen (*booth, at, "demo2024"));
    EXPECT_EQ (BoothSettings::read (settings).code, "DEMO2024") << "saved at once";

    // GO LIVE.
    ASSERT_TRUE (clickAt (at.goLive));
    ASSERT_TRUE (logged ("GO LIVE (")) << log();
    ASSERT_TRUE (waitUntil ([&] { return service.requestsOf ("PUT", "/api/booth/demo/seg").size() >= 1; }, 20000));
    const auto signFace = at.sign.getTopLeft() + juce::Point<int> (12, at.sign.getHeight() / 2);
    const auto live = pixelOfWindow (signFace);
    EXPECT_GT (live.getRed(), 150) << "the on-air sign is lit red: " << live.toDisplayString (false);
    EXPECT_LT (live.getGreen(), 90);

    // A new stream name, saved on the air.
    ASSERT_TRUE (clickAt (at.nameBox));
    ASSERT_TRUE (key ("ctrl+a"));
    ASSERT_TRUE (type ("Easter morning"));
    ASSERT_TRUE (clickAt (at.nameButton));
    ASSERT_TRUE (logged ("Stream name changed on the air to \"Easter morning\"")) << log();
    EXPECT_EQ (service.requestsOf ("POST", "/api/booth/demo/title").size(), 1);
    EXPECT_EQ (BoothSettings::read (settings).streamName, "Easter morning");

    // A song from the player.
    ASSERT_TRUE (clickAt (at.play));
    ASSERT_TRUE (logged ("SONGS: playing Hymn.wav")) << log();

    // REC on, then off: the status line says where the copy is.
    ASSERT_TRUE (clickAt (at.rec));
    juce::Thread::sleep (2500);
    ASSERT_TRUE (clickAt (at.rec));
    ASSERT_TRUE (logged ("Shown to operator: Saved to ")) << log();
    const auto saved = log()
                           .fromFirstOccurrenceOf ("Shown to operator: Saved to ", false, false)
                           .upToFirstOccurrenceOf ("\n", false, false);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> wav (formats.createReaderFor (juce::File (saved.trim())));
    ASSERT_NE (wav, nullptr) << saved;
    EXPECT_EQ (wav->sampleRate, 48000.0);
    EXPECT_GT (wav->lengthInSamples, 48000) << "about two seconds were recorded";

    // Hold the end button for its two seconds.
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", juce::String (window), juce::String (at.endButton.getCentreX()),
                            juce::String (at.endButton.getCentreY()), "mousedown", "1" }));
    juce::Thread::sleep (2600);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (logged ("END BROADCAST after")) << log();
    ASSERT_TRUE (logged ("Shown to operator: Broadcast ended. The replay is saved.", 60000)) << log();
    ASSERT_EQ (service.requestsOf ("POST", "/api/booth/demo/stop").size(), 1);
    const auto off = pixelOfWindow (signFace);
    EXPECT_LT (std::abs (off.getRed() - off.getBlue()), 20) << "and grey again: " << off.toDisplayString (false);

    // The service got every segment, in order.
    const auto segments = service.requestsOf ("PUT", "/api/booth/demo/seg");
    ASSERT_GE (segments.size(), 2);
    for (int k = 0; k < segments.size(); ++k)
        EXPECT_TRUE (segments[k]["path"].toString().contains ("&seq=" + juce::String (k) + "&"))
            << segments[k]["path"].toString();

    booth->sendSignal (SIGTERM);
    EXPECT_EQ (booth->waitForExit (30000), std::optional<int> (0));
}

TEST_F (WholeService, AKilledBoothStartsAgainSignedInWithTheNewName)
{
    const auto at = layout();
    {
        auto booth = startBooth();
        ASSERT_TRUE (signInThroughTheScreen (*booth, at, "DEMO2024"));
        ASSERT_TRUE (clickAt (at.nameBox));
        ASSERT_TRUE (type ("Vespers"));
        ASSERT_TRUE (clickAt (at.nameButton)); // not live: the name is kept as the box loses the focus
        ASSERT_TRUE (clickAt (at.codeBox.withPosition (20, 400))); // somewhere else
        ASSERT_TRUE (waitUntil ([&] { return BoothSettings::read (settings).streamName == "Vespers"; }, 10000));
        booth->sendSignal (SIGKILL);
        booth->waitForExit (10000);
    }
    auto again = startBooth();
    const auto signIns = [this]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (log()))
            n += line.endsWith ("Signed in for Demo Church.") ? 1 : 0;
        return n;
    };
    ASSERT_TRUE (waitUntil ([&] { return signIns() == 2; }, 30000)) << "signed in again without a question" << log();
    EXPECT_FALSE (log().contains ("Sign-in failed"));
    const auto saved = BoothSettings::read (settings);
    EXPECT_EQ (saved.code, "DEMO2024");
    EXPECT_EQ (saved.streamName, "Vespers");
    again->sendSignal (SIGTERM);
    EXPECT_EQ (again->waitForExit (30000), std::optional<int> (0));
}

TEST_F (WholeService, ABoothFrozenForFortySecondsWhileLiveEndsItsBroadcastCleanly)
{
    // A laptop that sleeps in the middle of a service: every thread of the program stops for
    // 40 s at once, then all go on together; the volunteer ends the broadcast and closes.
    const auto at = layout();
    auto booth = startBooth();
    ASSERT_TRUE (signInThroughTheScreen (*booth, at, "DEMO2024"));
    ASSERT_TRUE (clickAt (at.goLive));
    ASSERT_TRUE (waitUntil ([&] { return service.requestsOf ("PUT", "/api/booth/demo/seg").size() >= 1; }, 20000));

    booth->sendSignal (SIGSTOP);
    juce::Thread::sleep (40000);
    booth->sendSignal (SIGCONT);
    ASSERT_TRUE (waitUntil ([&] { return service.requestsOf ("PUT", "/api/booth/demo/seg").size() >= 3; }, 30000));

    ASSERT_TRUE (xdotool ({ "mousemove", "--window", juce::String (window), juce::String (at.endButton.getCentreX()),
                            juce::String (at.endButton.getCentreY()), "mousedown", "1" }));
    juce::Thread::sleep (2600);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (logged ("Shown to operator: Broadcast ended. The replay is saved.", 60000)) << log();
    const auto lufs = log().fromFirstOccurrenceOf ("Broadcast loudness: ", false, false).getDoubleValue();
    EXPECT_LT (lufs, -5.0) << "measured to the end of the broadcast: " << log();
    EXPECT_GT (lufs, -40.0) << log();

    booth->sendSignal (SIGTERM);
    EXPECT_EQ (booth->waitForExit (30000), std::optional<int> (0)) << booth->standardError();
    EXPECT_FALSE (booth->standardError().contains ("killing thread")) << booth->standardError();
    EXPECT_TRUE (log().contains ("  closing")) << log();

    // In order and none missing. A call under way when the booth froze may have been answered
    // while nobody listened: that segment is sent again, and taken again, right after.
    juce::StringArray sent;
    for (const auto& r : service.requestsOf ("PUT", "/api/booth/demo/seg"))
        if (const auto seq = r["path"]
                                 .toString()
                                 .fromFirstOccurrenceOf ("&seq=", false, false)
                                 .upToFirstOccurrenceOf ("&", false, false);
            sent.isEmpty() || sent[sent.size() - 1] != seq)
            sent.add (seq);
    ASSERT_GE (sent.size(), 3);
    for (int k = 0; k < sent.size(); ++k)
        EXPECT_EQ (sent[k], juce::String (k)) << sent.joinIntoString (",");
}
