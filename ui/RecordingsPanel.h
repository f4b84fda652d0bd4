#pragma once

#include "ui/BackgroundCalls.h"
#include "ui/ChurchSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ui
{
/** The church's earlier services as the listening service keeps them, one row each: rename,
    hide from listeners or show again, keep forever, download as one sound file, copy a link,
    delete; and a button to the church's web page. Every call to the service runs on a thread
    of its own with copies of what it needs; results come back to the message thread and are
    dropped when the panel (or the button they are for) is gone. Message thread only. */
class RecordingsPanel : public juce::Component, private juce::Timer
{
public:
    /** One service as shown. */
    struct Rec
    {
        juce::String id;
        juce::String title;   ///< its name, or its start date when it has none
        juce::String details; ///< length, listeners, hearts; or how it was uploaded
        juce::String expiry;  ///< when it deletes itself, "Kept forever." or empty
        bool hidden = false, keep = false, file = false, untitled = false;
    };

    /** One service's row: its three lines of text and six buttons. */
    class Row : public juce::Component
    {
    public:
        Row (RecordingsPanel& owner, const Rec& rec);

        const Rec& getRec() const { return rec; }
        bool isDeleteArmed() const { return deleteArmed; }

        /** Asks for a new name in a small dialog (then renameTo). */
        void rename();
        /** Sends a new name: trimmed and cut to 80 characters; empty takes the name away. */
        void renameTo (const juce::String& typed);

        juce::TextButton& renameButton() { return buttons[0]; }
        juce::TextButton& hideButton() { return buttons[1]; }
        juce::TextButton& keepButton() { return buttons[2]; }
        juce::TextButton& downloadButton() { return buttons[3]; }
        juce::TextButton& copyLinkButton() { return buttons[4]; }
        juce::TextButton& deleteButton() { return buttons[5]; }

        void paint (juce::Graphics&) override;
        void resized() override;

        /** The widths of the six buttons, left to right, in a row of rowWidth: each as wide as
            the longest text it may show, with the room left over shared out equally. */
        static juce::Array<int> buttonWidths (int rowWidth);
        static constexpr float titleFontSize = 17.0f; ///< the service's name, bold
        static constexpr float buttonFontSize = 14.0f;
        static constexpr int buttonPadding = 18; ///< beside the text, both sides together
        static constexpr int buttonGap = 6;

    private:
        void pressDelete();

        RecordingsPanel& panel;
        const Rec rec;
        bool deleteArmed = false;
        juce::TextButton buttons[6];

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    /** The most services shown as rows: the newest (the service lists the newest first). A
        church keeps a few hundred at most; a list of many thousands (a fault, or a hostile
        reply) would build a row of six buttons for each and hold the program for minutes. The
        church's web page lists them all. */
    static constexpr int maxRows = 500;

    /** The services of the session's church. Its service calls run on threads of calls, which
        must outlive the panel, as must the session: a download goes on after the panel closes,
        until it ends or calls stops it. */
    RecordingsPanel (BackgroundCalls& calls, const ChurchSession& session);
    ~RecordingsPanel() override;

    /** Fetches the list and rebuilds the rows. */
    void load();
    /** Makes one change to one service (a call that gives the sentence for the operator, empty
        on success), then reloads. */
    void change (std::function<juce::String (const ServiceApi&)> call);
    /** Asks where to save one service (a file chooser), then saves it there. */
    void download (const Rec& rec, juce::Component::SafePointer<juce::TextButton> button);
    /** Saves one service to file on a background thread, with its progress on the button. */
    void saveTo (const Rec& rec, const juce::File& file, juce::Component::SafePointer<juce::TextButton> button);

    /** A service of the list reply as shown. */
    static Rec makeRec (const juce::var& recording);
    /** The file name (without extension) a service is offered under: the church's name, " - "
        and the service's name, without the characters no file name may hold, at most 90
        characters. */
    static juce::String downloadName (const juce::String& churchName, const juce::String& title);
    /** Where the chooser first offers to save a service. */
    juce::File defaultDownloadFile (const Rec& rec) const;

    /** What shows a saved file, and what opens the web page. Both go through xdg-open; tests
        replace them. */
    std::function<void (const juce::File&)> reveal = [] (const juce::File& f) { f.revealToUser(); };
    std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& u) { u.launchInDefaultBrowser(); };

    bool isLoaded() const { return loaded; }
    juce::String getStatus() const { return status.getText(); }
    int getNumRows() const { return rows.size(); }
    Row* getRow (int index) const { return rows[index]; }
    juce::TextButton& refreshButton() { return refresh; }
    juce::TextButton& webPageButton() { return webPage; }
    juce::TextButton& closeButton() { return close; }
    juce::Viewport& getViewport() { return viewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void rebuild (const juce::var& recordings);
    void layoutRows();
    juce::String linkTo (const Rec& rec) const;

    BackgroundCalls& calls;
    const ChurchSession& session;
    juce::Label title, status;
    juce::TextButton refresh, webPage, close;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<Row> rows;
    bool loaded = false;
    std::unique_ptr<juce::FileChooser> chooser;
    /** True while the panel exists; a download thread's updates look at it first. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingsPanel)
};
} // namespace ui
