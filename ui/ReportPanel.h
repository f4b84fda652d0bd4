#pragma once

#include "ui/BackgroundCalls.h"
#include "ui/ChurchSession.h"
#include "ui/PlainTextFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
/** The "Report a problem" dialog's content: a note from the operator, then the report (the
    screenshot taken before the dialog opened, the log, the note) goes to the service or, failing
    that, onto the Desktop; the outcome shows in plain words. Message thread only. */
class ReportPanel : public juce::Component
{
public:
    /** The report goes for the session's church at the time it is sent, on a thread of calls;
        both must outlive the panel. */
    ReportPanel (BackgroundCalls& calls, const ChurchSession& session, const juce::Image& screenshot);

    /** The send button's action. */
    void send();

    juce::TextEditor& noteBox() { return note; }
    juce::TextButton& sendButton() { return sendBtn; }
    juce::TextButton& cancelButton() { return cancel; }
    juce::String getResult() const { return result.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    BackgroundCalls& calls;
    const ChurchSession& session;
    const juce::Image screenshot;
    juce::Label title, explanation, result;
    PlainTextFilter noteFilter{ 0, true }; ///< line breaks stay; other control characters do not
    juce::TextEditor note;
    juce::TextButton sendBtn, cancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPanel)
};
} // namespace ui
