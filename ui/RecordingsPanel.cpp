/*
 * Shows a church's earlier services as a scrolling list of rows, each offering rename, hide, keep,
 * download, copy link and delete. Every service call runs through BackgroundCalls, and its result
 * is posted back to the message thread. load fetches the list in the background; rebuild turns
 * each usable reply item into a Rec through makeRec and then into a Row, up to maxRows. Row edits
 * go through change, which on success starts a short timer whose callback reloads the whole list,
 * so the rows always show the service's latest reply rather than local edits. Downloads go through
 * a file chooser and then saveTo, whose progress reaches the button only while the shared alive
 * flag holds and the button still exists.
 */
#include "ui/RecordingsPanel.h"

#include "base/BoothLog.h"
#include "base/Folders.h"
#include "base/Json.h"
#include "ui/BoothLook.h"
#include "ui/LoudnessReadout.h"

#include <cmath>
#include <optional>

namespace ui
{
namespace
{
// layoutRows uses this both for each row's bounds and for the content's total height.
constexpr int rowHeight = 112;
constexpr int scrollBarThickness = 12;
// downloadName cuts the cleaned name to this many characters.
constexpr int maxFileNameLength = 90;

// Values the service could not mean are shown as unknown rather than as they come: dates from
// 2000 to 2100, services up to a week long, counts up to a billion.
constexpr double earliestDateMs = 946684800000.0;
constexpr double latestDateMs = 4102444800000.0;
// 604800 seconds; lengthText shows anything longer as "length unknown".
constexpr double longestServiceSeconds = 7 * 24 * 3600.0;
// The upper bound count passes to json::wholeNumber; anything it rejects shows as "?".
constexpr juce::int64 largestCount = 1000000000;

/** A number of the reply, when it is one and finite. */
std::optional<double> numberOf (const juce::var& value)
{
    // Strings, booleans and objects are refused, so a length sent as the text "60" shows as
    // unknown rather than one minute.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    const auto d = static_cast<double> (value);
    // A double reply can still be NaN or infinite; those count as no number.
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

/** A date of the reply (milliseconds since 1970), when it is one the service could mean. */
std::optional<double> dateOf (const juce::var& value)
{
    const auto ms = numberOf (value);
    // Both bounds are inclusive; anything outside them, and any non-number, becomes "Date unknown"
    // or no expiry line.
    return ms.has_value() && *ms >= earliestDateMs && *ms <= latestDateMs ? ms : std::nullopt;
}

/** A local date in the given form, with the leading zero of a day or hour dropped
    ("Sunday, March 3, 9:30 AM"). */
juce::String localDate (double msSince1970, const char* format)
{
    // Every " 0" loses its zero, so "Sunday, March 03, 09:30 AM" becomes "Sunday, March 3, 9:30
    // AM". The cast drops any fraction of a millisecond.
    return juce::Time ((juce::int64) msSince1970).formatted (format).replace (" 0", " ");
}

/** A count as a whole number (0 when missing), or "?" when it is not one a service could have. */
juce::String count (const juce::var& number)
{
    // A missing field counts as 0, but a present field that cannot be read shows "?", so the two
    // cases stay apart.
    if (number.isVoid())
        return "0";
    const auto n = json::wholeNumber (number, 0, largestCount);
    return n.has_value() ? juce::String (*n) : juce::String ("?");
}

/** The length in whole minutes (halves to even), "under 1 min" below half a minute, or
    "length unknown". */
juce::String lengthText (const juce::var& value)
{
    const auto seconds = numberOf (value);
    if (! seconds.has_value() || *seconds < 0.0 || *seconds > longestServiceSeconds)
        return "length unknown";
    // 29 s gives 0.48, which rounds to 0 and reads "under 1 min"; 89 s rounds to 1; 90 s (1.5)
    // rounds to 2, and 150 s (2.5) also rounds to 2.
    const auto minutes = (juce::int64) std::nearbyint (*seconds / 60.0); // the default rounding: halves to even
    return minutes == 0 ? juce::String ("under 1 min") : juce::String (minutes) + " min";
}
} // namespace

//==============================================================================
RecordingsPanel::Row::Row (RecordingsPanel& owner, const Rec& shown)
    : panel (owner)
    , rec (shown)
{
    // These labels are among the texts buttonWidths measures, so each button is wide enough for
    // any of its states.
    look::styleButton (renameButton(), "Rename", look::colour (look::buttonFill), buttonFontSize);
    look::styleButton (hideButton(), rec.hidden ? "Show to listeners" : "Hide from listeners",
                       look::colour (look::buttonFill), buttonFontSize);
    look::styleButton (keepButton(), rec.keep ? "Kept forever (undo)" : "Keep forever",
                       rec.keep ? look::colour (look::keptFill) : look::colour (look::buttonFill), buttonFontSize);
    keepButton().setTooltip ("Services delete themselves after one year. Keep forever stops that.");
    look::styleButton (downloadButton(), "Download", look::colour (look::buttonFill), buttonFontSize);
    downloadButton().setTooltip ("Save this service on this computer as one sound file.");
    look::styleButton (copyLinkButton(), "Copy link", look::colour (look::buttonFill), buttonFontSize);
    copyLinkButton().setTooltip ("Copy a link to this service, to text or post.");
    look::styleButton (deleteButton(), "Delete", look::colour (look::buttonFill), buttonFontSize);
    deleteButton().setTooltip ("Delete this service for good. Press twice.");

    renameButton().onClick = [this] { rename(); };
    // The id and the opposite of the shown state are captured at click time. The row itself is not
    // changed; the reload after a successful change rebuilds it with the new state.
    hideButton().onClick = [this]
    { panel.change ([id = rec.id, hide = ! rec.hidden] (const ServiceApi& s) { return s.hideRecording (id, hide); }); };
    keepButton().onClick = [this]
    { panel.change ([id = rec.id, keep = ! rec.keep] (const ServiceApi& s) { return s.keepRecording (id, keep); }); };
    // The SafePointer lets the download steps notice that a reload has deleted this row and its
    // button.
    downloadButton().onClick = [this]
    { panel.download (rec, juce::Component::SafePointer<juce::TextButton> (&downloadButton())); };
    copyLinkButton().onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (panel.linkTo (rec));
        // "Copied!" stays until a reload replaces the row.
        copyLinkButton().setButtonText ("Copied!");
    };
    deleteButton().onClick = [this] { pressDelete(); };

    // resized places buttons[i] at the i-th width from buttonWidths, so the array order must match
    // the order of its text groups.
    for (auto& b : buttons)
        addAndMakeVisible (b);
}

void RecordingsPanel::Row::pressDelete()
{
    // The first press only arms and recolours the button. deleteArmed is never reset here, so the
    // row stays armed until a reload makes a new Row.
    if (! deleteArmed)
    {
        deleteArmed = true;
        auto& b = deleteButton();
        b.setButtonText ("Really delete? Press again");
        b.setColour (juce::TextButton::buttonColourId, look::colour (look::alert));
        b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        return;
    }
    // Disabling the button stops a third press from sending the delete twice.
    deleteButton().setEnabled (false);
    deleteButton().setButtonText ("Deleting...");
    panel.change ([id = rec.id] (const ServiceApi& s) { return s.deleteRecording (id); });
}

void RecordingsPanel::Row::rename()
{
    // The window is made with new and owned by the callback's unique_ptr; the false passed to
    // enterModalState keeps the window from deleting itself.
    auto* dialog = new juce::AlertWindow ("Rename", "Name this service:", juce::MessageBoxIconType::NoIcon);
    // An untitled service starts with an empty field rather than with the date shown as its title.
    dialog->addTextEditor ("t", rec.untitled ? juce::String() : rec.title);
    dialog->addButton ("Save name", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The dialog is not a child of the row, so a reload can delete the row while the dialog is
    // open; self then reads null.
    juce::Component::SafePointer<Row> self (this);
    // The dialog is deleted here, after its text was read.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [self, dialog] (int result)
                                 {
                                     const std::unique_ptr<juce::AlertWindow> owned (dialog);
                                     // Result 1 comes from Save name or Return, and 0 from Cancel
                                     // or Escape. Whatever was typed, even nothing, goes to
                                     // renameRecording.
                                     if (result == 1 && self != nullptr)
                                         self->renameTo (owned->getTextEditorContents ("t"));
                                 }),
                             false);
}

void RecordingsPanel::Row::renameTo (const juce::String& typed)
{
    panel.change ([id = rec.id, typed] (const ServiceApi& s) { return s.renameRecording (id, typed); });
}

void RecordingsPanel::Row::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (look::colour (look::recordingRowFill));
    // jmax keeps the rounded rectangle from getting a negative size when the row is tiny.
    g.fillRoundedRectangle (4.0f, 3.0f, (float) juce::jmax (w - 8, 0), (float) juce::jmax (h - 6, 0), 6.0f);

    const auto textWidth = juce::jmax (0, w - 20);
    g.setColour (look::colour (look::text));
    g.setFont (look::font (titleFontSize, true));
    // Three text lines at y 6, 30 and 50 sit above the 32-pixel button line at the bottom of the
    // 112-pixel row; true adds an ellipsis to text that does not fit.
    g.drawText (rec.title, 10, 6, textWidth, 24, juce::Justification::centredLeft, true);
    g.setColour (look::colour (look::textDim));
    g.setFont (look::font (14.0f));
    g.drawText (rec.details, 10, 30, textWidth, 20, juce::Justification::centredLeft, true);
    // A kept service shows its expiry line in the accent colour.
    g.setColour (rec.keep ? look::colour (look::accentLight) : look::colour (look::textDim).withAlpha (0.85f));
    g.drawText (rec.expiry, 10, 50, textWidth, 20, juce::Justification::centredLeft, true);
}

juce::Array<int> RecordingsPanel::Row::buttonWidths (int rowWidth)
{
    // Every text a button may show, so that a button keeps its width whatever state it is in
    // (the row does not shift under the pointer when Delete asks again).
    static const juce::StringArray texts[6] = {
        { "Rename" },
        { "Hide from listeners", "Show to listeners" },
        { "Keep forever", "Kept forever (undo)" },
        { "Download", "Saving... 100%", "Saved" },
        { "Copy link", "Copied!" },
        { "Delete", "Really delete? Press again", "Deleting..." },
    };
    // Widths are measured in the same bold font the buttons use, plus buttonPadding.
    const auto font = look::font (buttonFontSize, true);
    juce::Array<int> needs;
    int needed = 0;
    for (const auto& options : texts)
    {
        float widest = 0.0f;
        for (const auto& t : options)
            widest = juce::jmax (widest, font.getStringWidthFloat (t));
        needs.add ((int) std::ceil (widest) + buttonPadding);
        needed += needs.getLast();
    }

    // The room is shared out by need: spare room in equal parts, too little in proportion.
    const auto room = juce::jmax (0, rowWidth - 20 - 5 * buttonGap);
    juce::Array<int> widths;
    int given = 0;
    for (int i = 0; i < 6; ++i)
    {
        // With needs summing to 600 and a room of 660, each button gets its need plus 10. With a
        // room of 300, each gets half its need, so a need of 100 becomes 50. The last button takes
        // whatever is left, so the widths always add up to exactly room.
        const auto w = i == 5           ? room - given
                       : needed <= room ? needs[i] + (room - needed) / 6
                                        : (int) ((juce::int64) needs[i] * room / juce::jmax (1, needed));
        widths.add (juce::jmax (0, w));
        given += widths.getLast();
    }
    return widths;
}

void RecordingsPanel::Row::resized()
{
    const auto area = getLocalBounds().reduced (10, 6);
    auto line = area.withTop (area.getBottom() - 32);
    // buttonWidths takes the full row width and removes the same 20 pixels this area loses to
    // reduced (10, 6).
    const auto widths = buttonWidths (getWidth());
    for (int i = 0; i < 6; ++i)
    {
        buttons[i].setBounds (line.removeFromLeft (widths[i]));
        line.removeFromLeft (buttonGap);
    }
}

//==============================================================================
RecordingsPanel::RecordingsPanel (BackgroundCalls& callsToUse, const ChurchSession& churchSession)
    : calls (callsToUse)
    , session (churchSession)
{
    title.setText ("Earlier services", juce::dontSendNotification);
    title.setFont (look::font (24.0f, true));
    title.setColour (juce::Label::textColourId, look::colour (look::text));
    addAndMakeVisible (title);

    status.setFont (look::font (15.0f));
    status.setColour (juce::Label::textColourId, look::colour (look::textDim));
    addAndMakeVisible (status);

    look::styleButton (refresh, "Refresh", look::colour (look::buttonFill), 14.5f);
    refresh.onClick = [this] { load(); };
    addAndMakeVisible (refresh);

    look::styleButton (webPage, "Service times + website player (opens browser)", look::colour (look::buttonFill),
                       14.0f);
    webPage.setTooltip (
        "Service times, adding an old recording, and the player for your church's website are on the web page.");
    // Without an openInBrowser handler the button does nothing.
    webPage.onClick = [this]
    {
        if (openInBrowser)
            openInBrowser (juce::URL (session.service().churchPage()));
    };
    addAndMakeVisible (webPage);

    look::styleButton (close, "Close", look::colour (look::selectionFill), 15.0f);
    close.onClick = [this]
    {
        // Outside a DialogWindow, Close does nothing.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (close);

    // false leaves ownership of content with this panel, where it is a member.
    viewport.setViewedComponent (&content, false);
    // Vertical scrolling only: layoutRows sizes the content to the viewport's width.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    // setSize lays out the viewport before load, so the first rows get a real width.
    setSize (900, 640);
    load();
}

RecordingsPanel::~RecordingsPanel()
{
    // The flag is shared with posted download updates; clearing it first makes any update still
    // queued do nothing. Stopping the timer drops a reload that is still pending.
    alive->exchange (false);
    stopTimer();
}

void RecordingsPanel::load()
{
    loaded = false;
    status.setText ("Loading...", juce::dontSendNotification);
    // Refresh stays disabled until a reply or a failed launch enables it again.
    refresh.setEnabled (false);

    juce::Component::SafePointer<RecordingsPanel> self (this);
    const auto launched = calls.run ("Earlier services",
                                     [self, service = session.service()]
                                     {
                                         // Held in a shared_ptr so that the reply is cheap to copy
                                         // into the posted callback.
                                         auto list = std::make_shared<RecordingList> (service.listRecordings());
                                         juce::MessageManager::callAsync (
                                             [self, list]
                                             {
                                                 // The panel may have been closed while the list was
                                                 // loading.
                                                 if (self == nullptr)
                                                     return;
                                                 self->refresh.setEnabled (true);
                                                 if (list->loaded)
                                                     self->rebuild (list->recordings);
                                                 else
                                                     self->status.setText (list->problem, juce::dontSendNotification);
                                             });
                                     });
    // run reports false when it cannot start the call; the list is then shown as not loaded.
    if (! launched)
    {
        refresh.setEnabled (true);
        status.setText (ServiceApi::couldNotLoadList, juce::dontSendNotification);
    }
}

RecordingsPanel::Rec RecordingsPanel::makeRec (const juce::var& item)
{
    Rec rec;
    rec.id = replyText (item, "id");
    // A missing flag reads as false.
    rec.hidden = (bool) item["hidden"];
    rec.keep = (bool) item["keep"];
    rec.file = (bool) item["file"];
    const auto name = replyText (item, "title");
    rec.untitled = name.isEmpty();

    const auto started = dateOf (item["startedAt"]);
    // An untitled service is titled by its start, for example "Sunday, March 3, 9:30 AM".
    const auto date = started.has_value() ? localDate (*started, "%A, %B %d, %I:%M %p") : juce::String ("Date unknown");
    rec.title = rec.untitled ? date : name;

    const auto length = lengthText (item["seconds"]);
    const juce::String hiddenNote = rec.hidden ? "  -  hidden from listeners" : "";
    // How loud the broadcast was, as its booth measured it; a service that keeps no such
    // figure (an uploaded file, an older broadcast) shows none.
    const auto& lufs = item["lufs"];
    // Only a number from -100 to 30 inclusive is shown; text and anything outside that range show
    // no loudness.
    const bool lufsMeant =
        (lufs.isDouble() || lufs.isInt() || lufs.isInt64()) && (double) lufs >= -100.0 && (double) lufs <= 30.0;
    const juce::String loudnessNote =
        lufsMeant ? "  -  " + ui::LoudnessReadout::textFor (static_cast<float> ((double) lufs)) : juce::String();
    // Uploaded files and broadcasts get different detail lines. A broadcast reads like "Sunday,
    // March 3, 9:30 AM  -  72 min  -  40 listeners  -  25 at once  -  3 hearts".
    if (rec.file)
    {
        const auto when = replyText (item, "when");
        rec.details = length + "  -  uploaded" + (when.isNotEmpty() ? "  -  recorded " + when : juce::String()) +
                      loudnessNote + hiddenNote;
    }
    else
    {
        rec.details = date + "  -  " + length + "  -  " + count (item["unique"]) + " listeners  -  " +
                      count (item["peak"]) + " at once  -  " + count (item["hearts"]) + " hearts" + loudnessNote +
                      hiddenNote;
    }

    // With neither keep nor a usable deletesAt, expiry stays empty and the third line is blank.
    if (rec.keep)
        rec.expiry = "Kept forever.";
    else if (const auto deletesAt = dateOf (item["deletesAt"]))
        rec.expiry = "Deletes itself " + localDate (*deletesAt, "%B %d, %Y") + ". Press Keep forever to save it.";
    return rec;
}

void RecordingsPanel::rebuild (const juce::var& recordings)
{
    // rebuild runs only from a posted reply, never inside a row's click, so the old rows can be
    // deleted at once.
    rows.clear();
    int listed = 0;
    if (const auto* list = recordings.getArray())
    {
        for (const auto& item : *list)
        {
            // Skipped items count neither as listed nor as shown.
            if (! item.isObject() || replyText (item, "id").isEmpty())
                continue; // not a service that could be named: nothing to show or press
            ++listed;
            // listed counts every usable item, while rows holds only the first maxRows, so "Newest
            // first" relies on the reply's order.
            if (rows.size() < maxRows)
                content.addAndMakeVisible (rows.add (new Row (*this, makeRec (item))));
        }
    }
    loaded = true;
    const auto n = rows.size();
    // With 12 services listed and 10 rows shown, the text reads "12 services. The newest 10 are
    // shown here, newest first; the church's web page lists the other 2."
    status.setText (n == 0        ? juce::String ("Services will show up here after you broadcast.")
                    : n == 1      ? juce::String ("1 service. Newest first.")
                    : listed == n ? juce::String (n) + " services. Newest first."
                                  : juce::String (listed) + " services. The newest " + juce::String (n) +
                                        " are shown here, newest first; the church's web page lists the other " +
                                        juce::String (listed - n) + ".",
                    juce::dontSendNotification);
    layoutRows();
}

void RecordingsPanel::layoutRows()
{
    // Rows stay clear of the vertical scroll bar, with at least 200 pixels of width.
    const auto width = juce::jmax (viewport.getWidth() - scrollBarThickness - 2, 200);
    // Content keeps a height of at least 1 even with no rows.
    content.setSize (width, juce::jmax (rowHeight * rows.size(), 1));
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, width, rowHeight);
}

void RecordingsPanel::change (std::function<juce::String (const ServiceApi&)> call)
{
    // "Saving..." stays until the reload writes its own status or the call's problem replaces it.
    status.setText ("Saving...", juce::dontSendNotification);

    juce::Component::SafePointer<RecordingsPanel> self (this);
    const auto launched =
        calls.run ("Earlier services",
                   [self, service = session.service(), call = std::move (call)]
                   {
                       const auto problem = call (service);
                       juce::MessageManager::callAsync (
                           [self, problem]
                           {
                               if (self == nullptr)
                                   return;
                               // Success writes no status of its own; load sets "Loading..." and
                               // then the new count.
                               if (problem.isEmpty())
                                   self->startTimer (10); // reloads from the timer, outside the button's click
                               else
                                   self->status.setText (problem, juce::dontSendNotification);
                           });
                   });
    if (! launched)
        status.setText (ServiceApi::didNotSave, juce::dontSendNotification);
}

void RecordingsPanel::timerCallback()
{
    // The timer is stopped first, so the 10 ms timer reloads only once.
    stopTimer();
    load();
}

juce::String RecordingsPanel::downloadName (const juce::String& church, const juce::String& name)
{
    const auto joined = church + " - " + name;
    juce::String cleaned;
    for (auto p = joined.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Control characters, DEL and characters that file names on common systems refuse are
        // dropped, so "9:30 AM" becomes "930 AM".
        if (c >= 0x20 && c != 0x7f && ! juce::String ("\\/:*?\"<>|").containsChar (c))
            cleaned += c;
    }
    // The second trim removes a space the cut may leave at the end.
    return cleaned.trim().substring (0, maxFileNameLength).trim();
}

juce::File RecordingsPanel::defaultDownloadFile (const Rec& rec) const
{
    // Uploaded files are offered as .m4a and broadcasts as .aac.
    return downloadsFolder().getChildFile (downloadName (session.church().name, rec.title) +
                                           (rec.file ? ".m4a" : ".aac"));
}

juce::String RecordingsPanel::linkTo (const Rec& rec) const
{
    return session.service().linkToRecording (rec.id);
}

void RecordingsPanel::download (const Rec& rec, juce::Component::SafePointer<juce::TextButton> button)
{
    // saveTo disables the button while it saves, so a press on a disabled button starts nothing.
    if (button == nullptr || ! button->isEnabled())
        return;
    const auto extension = juce::String (rec.file ? ".m4a" : ".aac");
    chooser =
        std::make_unique<juce::FileChooser> ("Save the service", defaultDownloadFile (rec), "*" + extension, true);
    juce::Component::SafePointer<RecordingsPanel> self (this);
    // The chooser asks before it replaces an existing file.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [self, rec, button] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();
                              // A cancelled chooser gives an empty File, and the panel or row may
                              // have gone while it was open.
                              if (self != nullptr && button != nullptr && file != juce::File())
                                  self->saveTo (rec, file, button);
                          });
}

void RecordingsPanel::saveTo (const Rec& rec, const juce::File& file,
                              juce::Component::SafePointer<juce::TextButton> button)
{
    if (button == nullptr)
        return;
    // The button stays disabled until the download ends, which is what download checks.
    button->setEnabled (false);
    button->setButtonText ("Saving...");

    // Updates for the button, posted from the download thread: dropped once the panel or the
    // button is gone.
    const auto post = [alive = alive, button] (std::function<void (juce::TextButton&)> update)
    {
        juce::MessageManager::callAsync (
            [alive, button, update = std::move (update)]
            {
                if (alive->load() && button != nullptr)
                    update (*button);
            });
    };
    juce::Component::SafePointer<RecordingsPanel> self (this);
    const auto launched =
        calls.run ("Download",
                   [post, self, service = session.service(), rec, file]
                   {
                       // post is captured by reference, which holds for progress calls made while
                       // downloadRecording runs.
                       const auto why = service.downloadRecording (
                           rec.id, rec.file, file,
                           [&post] (int percent) {
                               post ([percent] (juce::TextButton& b)
                                     { b.setButtonText ("Saving... " + juce::String (percent) + "%"); });
                           });
                       const bool saved = why.isEmpty();
                       logLine ("Earlier services: download " + rec.id +
                                (saved ? " saved to " + file.getFullPathName() : " FAILED"));
                       if (! saved)
                           logLine ("Earlier services: the download of " + rec.id + " did not save: " + why);
                       post (
                           [saved, self, file] (juce::TextButton& b)
                           {
                               b.setButtonText (saved ? "Saved" : "Did not save. Try again.");
                               b.setEnabled (true);
                               // self is checked here because reveal belongs to the panel, not to
                               // the button.
                               if (saved && self != nullptr && self->reveal)
                                   self->reveal (file);
                           });
                   });
    // When no call can be started, the button is enabled again with the failure text.
    if (! launched)
    {
        button->setButtonText ("Did not save. Try again.");
        button->setEnabled (true);
    }
}

void RecordingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (look::colour (look::dialogFill));
    // The well is drawn 2 pixels around the viewport, which resized insets by the same 2 pixels.
    look::drawWell (g, viewport.getBounds().expanded (2).toFloat(), 5.0f, look::colour (look::fieldFill));
}

void RecordingsPanel::resized()
{
    // At 900 by 640 the inner width is 868. Refresh takes 100 on the right of the top row, Close
    // takes 120 at the bottom, and the web page button takes min(868 - 120, 380) = 380.
    auto r = getLocalBounds().reduced (16);
    const auto cw = r.getWidth();

    auto top = r.removeFromTop (34);
    refresh.setBounds (top.removeFromRight (juce::jmin (100, top.getWidth())));
    title.setBounds (top);
    status.setBounds (r.removeFromTop (26));

    auto bottom = r.removeFromBottom (40);
    close.setBounds (bottom.removeFromRight (juce::jmin (120, bottom.getWidth())));
    webPage.setBounds (bottom.getX(), bottom.getY(), juce::jmax (0, juce::jmin (cw - 120, 380)), bottom.getHeight());

    r.removeFromTop (2);
    r.removeFromBottom (12);
    // This leaves the viewport 864 wide and 494 high: 608 minus 34, 26, 40, 2 and 12.
    viewport.setBounds (r.getX() + 2, r.getY(), juce::jmax (0, cw - 4), r.getHeight());
    // Rows follow the viewport's new width.
    layoutRows();
}
} // namespace ui
