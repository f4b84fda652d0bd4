// What the console hands to Windows itself: a copied link other programs can paste, and a
// problem report that could not be sent, saved on the user's own Desktop.
#include "base/Folders.h"
#include "support/WaitUntil.h"
#include "ui/ProblemReport.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
/** The clipboard's text as another Windows program pastes it (Unicode text). */
juce::String clipboardAsOthersSeeIt()
{
    juce::String text;
    if (! OpenClipboard (nullptr))
        return "(the clipboard would not open)";
    if (auto data = GetClipboardData (CF_UNICODETEXT))
    {
        if (auto* chars = static_cast<const wchar_t*> (GlobalLock (data)))
        {
            text = juce::String (chars);
            GlobalUnlock (data);
        }
    }
    CloseClipboard();
    return text;
}
} // namespace

TEST (WindowsShell, ACopiedLinkPastesIntoOtherPrograms)
{
    // A link as "Copy link" makes it, and a church name that is not plain ASCII.
    for (const juce::String& link :
         { juce::String ("https://listen.lumenhall.invalid/c/demo?r=7f3a"),
           juce::String::fromUTF8 ("https://listen.lumenhall.invalid/c/sankt-j\xc3\xbcrgen?r=1") })
    {
        juce::SystemClipboard::copyTextToClipboard (link);
        EXPECT_EQ (clipboardAsOthersSeeIt(), link);
    }
}

TEST (WindowsShell, AReportThatCannotBeSentLandsOnTheUsersDesktop)
{
    const auto before =
        desktopFolder().findChildFiles (juce::File::findDirectories, false, "Lumenhall problem report *");
    juce::Image screen (juce::Image::RGB, 120, 80, true);
    bool finished = false, sent = true;
    juce::String message;
    {
        BackgroundCalls calls;
        ui::sendProblemReport (calls, ServiceApi (ServiceClient ("http://127.0.0.1:9"), { "", "", "Grace Church" }),
                               screen, "The meters stopped.",
                               [&] (bool s, const juce::String& m)
                               {
                                   finished = true;
                                   sent = s;
                                   message = m;
                               });
        ASSERT_TRUE (waitUntil ([&] { return finished; }, 30000));
    }
    EXPECT_FALSE (sent);
    auto after = desktopFolder().findChildFiles (juce::File::findDirectories, false, "Lumenhall problem report *");
    for (const auto& old : before)
        after.removeFirstMatchingValue (old);
    ASSERT_EQ (after.size(), 1) << message;
    const auto folder = after[0];
    EXPECT_EQ (message, "Not signed in, so it was saved on the Desktop: " + folder.getFileName());
    EXPECT_EQ (folder.getChildFile ("note.txt").loadFileAsString(), "The meters stopped.\r\nChurch: Grace Church");
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("screen.png")).isValid());
    EXPECT_TRUE (folder.getChildFile ("log.txt").existsAsFile());
    folder.deleteRecursively();
}
