// Pictures of the chat, earlier-services and problem-report panels as an operator sees them,
// written to build/screenshots/panel-*.png for a person to look at; the tests also check that
// every button's text fits the button.
#include "broadcast/RecordedServices.h"
#include "support/WaitUntil.h"
#include "ui/BoothLook.h"
#include "ui/ChatView.h"
#include "ui/RecordingsPanel.h"
#include "ui/ReportPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::File pictureFile (const juce::String& name)
{
    // BOOTH_SCREENSHOT_DIR is supplied at build time; the folder is created if missing, and each
    // picture's name takes the panel- prefix.
    const juce::File folder (BOOTH_SCREENSHOT_DIR);
    folder.createDirectory();
    return folder.getChildFile ("panel-" + name + ".png");
}

/** The component drawn on the console's background, as a PNG file. */
void writePicture (juce::Component& c, const juce::String& name)
{
    // The image has no alpha channel and is cleared to black, so it is filled with the console's
    // background first; whatever the component leaves unpainted then shows that colour, not black.
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (look::colour (look::disabledBlend));
        // The true argument makes painting ignore the component's own alpha level, so it is drawn
        // at full strength.
        c.paintEntireComponent (g, true);
    }
    const auto file = pictureFile (name);
    // JUCE's FileOutputStream writes at the end of a file that already exists, so the old picture
    // is deleted first; otherwise the new PNG would be tacked onto it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // An ASSERT inside this void helper only returns from the helper; the calling test goes on
    // running.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** Every visible text button below c whose text does not fit on its lines. */
void expectButtonTextsFit (juce::Component& c)
{
    // The walk recurses into every child, buttons included, so a button at any depth is checked.
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->isVisible() && b->getWidth() > 0)
        {
            const auto font = b->getLookAndFeel().getTextButtonFont (*b, b->getHeight());
            // Lines are the number of whole font heights that fit in the height less 4, held
            // between 1 and 2: a 40-high button with a 16-high font gets 36 / 16, truncated to 2,
            // while a 24-high one gets 1.
            const auto lines = juce::jmax (1, juce::jmin (2, (int) ((b->getHeight() - 4) / font.getHeight())));
            // The room counts every line as fully usable across the width less 8, so wrapped text
            // passes as long as its total width fits.
            const auto room = (float) (b->getWidth() - 8) * (float) lines;
            EXPECT_LE (font.getStringWidthFloat (b->getButtonText()), room)
                << "\"" << b->getButtonText() << "\" in " << b->getWidth() << " x " << b->getHeight();
        }
        expectButtonTextsFit (*child);
    }
}
} // namespace

TEST (PanelPictures, Chat)
{
    look::BoothLook::installed();
    ui::ChatView view;
    view.setSize (420, 560);
    writePicture (view, "chat-empty");

    // m builds one ChatMessage; the rows below cover markup and script tags in text, an empty name
    // with booth set, a very long name with unbroken text, several lines, and a long repeated
    // phrase.
    auto m = [] (int n, const char* name, const juce::String& text, bool booth = false)
    {
        ui::ChatMessage message;
        message.n = n;
        message.name = name;
        message.text = text;
        message.booth = booth;
        return message;
    };
    view.setChatOn (true);
    view.addMessages (
        { m (1, "Ann from Leeds", "Good morning! We can hear you well."),
          m (2, "Bob", "<b>Is</b> the sound <i>cutting</i> out for anyone else? &nbsp; <script>x</script>"),
          m (3, "", "Yes, we fixed it. Thank you for telling us!", true),
          m (4, juce::String::repeatedString ("VeryLongName", 8).toRawUTF8(), juce::String::repeatedString ("W", 5000)),
          m (5, "Sam", "first line\nsecond line\nthird line\nfourth line"),
          m (6, "Dana", juce::String::repeatedString ("Amen ", 200)) },
        {});
    view.clickRow (1, 400, 400);
    view.setSendStatus ("Messages go out while you are live.");
    writePicture (view, "chat");
    expectButtonTextsFit (view);
}

TEST (PanelPictures, EarlierServices)
{
    look::BoothLook::installed();
    ListeningService service;
    const ServiceClient client (service.baseUrl());
    // One 7-second set of frames is sent as three broadcasts, and a one-byte upload claiming 3725
    // s makes a fourth entry, which is why four rows are expected.
    const auto frames = recorded::aacFrames (7.0);
    recorded::broadcastFrames (client, "Easter: 9 AM", frames);
    recorded::uploadFile (client, juce::MemoryBlock ("x", 1), "", "Christmas 1998", 3725.0);
    const auto kept = recorded::broadcastFrames (client, "", frames);
    // Marks the broadcast with no name as one to keep before the panel loads, so that state
    // appears in the picture.
    client.postJson ("/api/booth/demo/recording", recorded::code, jsonObject ({ { "id", kept }, { "keep", true } }));
    recorded::broadcastFrames (client, juce::String::repeatedString ("A very long name for a service ", 3), frames);

    ChurchSession session (client);
    session.setChurch ({ recorded::code, recorded::slug, "Grace Church" });
    BackgroundCalls calls;
    ui::RecordingsPanel panel (calls, session);
    ASSERT_TRUE (waitUntil ([&] { return panel.isLoaded(); }, 30000));
    ASSERT_EQ (panel.getNumRows(), 4);
    // Rows 1, 2 and 3 are each put in a different state before the picture (delete clicked, copy
    // link clicked, a download progress text), so the fit check also measures the texts those
    // states bring.
    panel.getRow (1)->deleteButton().onClick();
    panel.getRow (2)->copyLinkButton().onClick();
    panel.getRow (3)->downloadButton().setButtonText ("Saving... 37%");
    writePicture (panel, "recordings");
    expectButtonTextsFit (panel);
}

TEST (PanelPictures, ProblemReport)
{
    look::BoothLook::installed();
    // The report falls back to a Desktop of the test's own: a plain file, so that the panel
    // shows its longest outcome (the Desktop could not take it either).
    TempFolder home;
    ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DESKTOP_DIR", (home / "Desktop").getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE ((home / "Desktop").replaceWithText ("not a folder"));
    BackgroundCalls calls;
    // No ListeningService is started in this test; the session points at a plain local address
    // instead.
    ChurchSession session (ServiceClient ("http://127.0.0.1:9"));
    session.setChurch ({ "X", "demo", "Grace Church" });
    ui::ReportPanel panel (calls, session, juce::Image (juce::Image::RGB, 10, 10, true));
    writePicture (panel, "report-empty");
    panel.noteBox().setText ("The sound cut in and out during the second song.\nThe meters stayed at the top.");
    // Send is disabled and Cancel renamed to Close before send() runs, so the picture and the fit
    // check use those texts.
    panel.sendButton().setEnabled (false);
    panel.cancelButton().setButtonText ("Close");
    panel.send();
    // The picture is taken only once the result has moved past "Sending...", so it shows the final
    // outcome.
    ASSERT_TRUE (waitUntil ([&] { return panel.getResult() != "Sending..."; }, 30000));
    writePicture (panel, "report");
    expectButtonTextsFit (panel);
}
