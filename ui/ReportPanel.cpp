/*
 * Builds the problem-report dialog and sends its report. The constructor styles the title,
 * explanation, note box, Send and Cancel. send disables Send, shows "Sending...", and hands the
 * screenshot, the note and the session's service to sendProblemReport with a callback. The
 * callback holds only a SafePointer, so a reply that arrives after the panel is gone does nothing.
 * resized fills from the top and from the bottom, and the note box gets the height left in
 * between.
 */
#include "ui/ReportPanel.h"

#include "ui/BoothLook.h"
#include "ui/ProblemReport.h"

namespace ui
{
namespace
{
// The outcome label's height, taken from the bottom in resized.
constexpr int resultHeight = 42;
}

ReportPanel::ReportPanel (BackgroundCalls& callsToUse, const ChurchSession& churchSession, const juce::Image& picture)
    : calls (callsToUse)
    , session (churchSession)
    , screenshot (picture)
{
    title.setText ("Report a problem", juce::dontSendNotification);
    title.setFont (look::font (22.0f, true));
    title.setColour (juce::Label::textColourId, look::colour (look::text));
    addAndMakeVisible (title);

    explanation.setText ("We'll get a picture of this window and the program's behind-the-scenes log. Tell us what "
                         "happened (optional):",
                         juce::dontSendNotification);
    explanation.setFont (look::font (15.0f));
    explanation.setColour (juce::Label::textColourId, look::colour (look::text));
    explanation.setJustificationType (juce::Justification::topLeft);
    explanation.setMinimumHorizontalScale (1.0f); // two lines rather than squeezed letters
    addAndMakeVisible (explanation);

    note.setMultiLine (true, true);
    note.setReturnKeyStartsNewLine (true);
    // False leaves ownership with the panel: noteFilter is a member. It is declared before note,
    // so note is destroyed first and never points at a filter that is gone.
    note.setInputFilter (&noteFilter, false);
    note.setFont (look::font (16.0f));
    note.setTextToShowWhenEmpty ("Example: the sound cut in and out and the meters stayed at the top",
                                 look::colour (look::textDim).withAlpha (0.7f));
    addAndMakeVisible (note);

    sendBtn.setButtonText ("Send report");
    look::stylePrimary (sendBtn);
    sendBtn.onClick = [this] { send(); };
    addAndMakeVisible (sendBtn);

    cancel.setButtonText ("Cancel");
    cancel.setColour (juce::TextButton::buttonColourId, look::colour (look::buttonFill));
    cancel.setColour (juce::TextButton::textColourOffId, look::colour (look::text));
    cancel.setColour (juce::TextButton::textColourOnId, look::colour (look::text));
    cancel.onClick = [this]
    {
        // When the panel is not inside a DialogWindow, Cancel does nothing.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (cancel);

    result.setFont (look::font (15.0f));
    result.setColour (juce::Label::textColourId, look::colour (look::resultText));
    result.setJustificationType (juce::Justification::topLeft);
    result.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (result);

    setSize (560, 330);
}

void ReportPanel::send()
{
    sendBtn.setEnabled (false);
    result.setText ("Sending...", juce::dontSendNotification);
    // Becomes null if the panel is deleted before sendProblemReport calls back.
    juce::Component::SafePointer<ReportPanel> self (this);
    sendProblemReport (calls, session.service(), screenshot, note.getText(),
                       [self] (bool sent, const juce::String& message)
                       {
                           if (self == nullptr)
                               return;
                           self->result.setText (message, juce::dontSendNotification);
                           self->cancel.setButtonText ("Close");
                           // Send comes back only after a failure so the operator can try again.
                           // After a success it stays off, so the same report is not sent twice.
                           if (! sent)
                               self->sendBtn.setEnabled (true);
                       });
}

void ReportPanel::paint (juce::Graphics& g)
{
    g.fillAll (look::colour (look::dialogFill));
}

void ReportPanel::resized()
{
    // At the default 560 x 330 the inner area is 528 x 298. Title 30, explanation 44, buttons 44,
    // two gaps of 6 and the result's 42 leave 126 pixels for the note.
    auto r = getLocalBounds().reduced (16);
    const auto w = r.getWidth();
    title.setBounds (r.removeFromTop (30));
    explanation.setBounds (r.removeFromTop (44));

    auto buttons = r.removeFromBottom (44);
    // Send is at most 180 wide and Cancel at most 110. In a narrow panel Send takes the whole row
    // and Cancel gets whatever is left, which may be nothing.
    sendBtn.setBounds (buttons.removeFromRight (juce::jmin (w, 180)));
    buttons.removeFromRight (8);
    cancel.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 110)));

    r.removeFromBottom (6);
    // Two lines: the outcome names a folder, and when even the Desktop failed, why.
    result.setBounds (r.removeFromBottom (resultHeight));
    r.removeFromBottom (6);
    note.setBounds (r);
}
} // namespace ui
