/*
 * Shows the chat: an on/off switch with a state line, a list of listener messages and a box for
 * the booth's own messages. It is the ListBox's model, and rows are painted straight from the
 * messages array, with text wrapped and cut by textLines. Clicks at a row's right end become
 * Remove or a two-click Block. It never calls the service: requests leave through onToggle, onSend
 * and onRemove, and results return through setChatOn, addMessages, clearMessages and
 * setSendStatus.
 */
#include "ui/ChatView.h"

#include "ui/BoothLook.h"

#include <unordered_map>
#include <unordered_set>

namespace ui
{
namespace
{
// Painting and hit-testing share these offsets. Each label is drawn 62 pixels wide from its
// offset, and textBox reserves removeRight on listener rows.
constexpr int removeRight = 134; // "Remove" starts this far from the row's right edge
constexpr int blockRight = 70;   // "Block" likewise

/** A text for one line: control characters (line breaks, tabs) become spaces. A message is
    text from strangers, drawn as it stands and never read as markup. */
juce::String oneLine (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Characters below 0x20 and 0x7f become spaces; everything else, markup characters
        // included, is kept.
        result += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;
    }
    return result;
}

juce::Font senderFont()
{
    return look::font (13.0f, true);
}
juce::Font textFont()
{
    return look::font (15.0f);
}
juce::Font smallFont()
{
    return look::font (13.0f);
}
} // namespace

ChatView::ChatView()
{
    look::styleButton (switchButton, "Turn chat on", look::colour (look::buttonFill), 14.0f);
    switchButton.onClick = [this]
    {
        // The click only asks for the opposite state; chatOn changes when setChatOn reports the
        // service's answer.
        if (onToggle)
            onToggle (! chatOn);
    };
    addAndMakeVisible (switchButton);

    state.setFont (look::font (14.5f));
    state.setColour (juce::Label::textColourId, look::colour (look::textDim));
    state.setText ("Chat is off. Listeners can't send messages.", juce::dontSendNotification);
    addAndMakeVisible (state);

    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (listBox);

    box.setFont (look::font (15.5f));
    box.setTextToShowWhenEmpty ("Send a message to listeners", look::colour (look::textDim).withAlpha (0.7f));
    box.setInputRestrictions (300);
    box.setJustification (juce::Justification::centredLeft);
    box.onReturnKey = [this] { sendTyped(); };
    addAndMakeVisible (box);

    look::styleButton (send, "Send", look::colour (look::accent), 15.0f);
    send.setColour (juce::TextButton::textColourOffId, look::colour (look::textOnAccent));
    send.setColour (juce::TextButton::textColourOnId, look::colour (look::textOnAccent));
    send.onClick = [this] { sendTyped(); };
    addAndMakeVisible (send);

    sendStatus.setFont (look::font (14.0f));
    sendStatus.setColour (juce::Label::textColourId, look::colour (look::errorText));
    addAndMakeVisible (sendStatus);
}

ChatView::~ChatView()
{
    // The list box is destroyed after this body, so it is detached first to keep it from calling
    // back into a half-destroyed model.
    listBox.setModel (nullptr);
}

void ChatView::setChatOn (bool on)
{
    chatOn = on;
    switchButton.setButtonText (on ? "Turn chat off" : "Turn chat on");
    showState();
}

void ChatView::setLive (bool live)
{
    if (live == onAir)
        return;
    onAir = live;
    showState();
}

void ChatView::showState()
{
    const auto text = ! chatOn ? "Chat is off. Listeners can't send messages."
                      : onAir  ? "Chat is on while you're live."
                               : "Chat opens when you go live.";
    state.setText (text, juce::dontSendNotification);
}

void ChatView::addMessages (const juce::Array<ChatMessage>& added, const juce::Array<int>& gone)
{
    messages.addArray (added);
    // The oldest messages are dropped first to stay within maxMessages; removals from gone are
    // applied after this cap.
    if (messages.size() > maxMessages)
        messages.removeRange (0, messages.size() - maxMessages);
    if (! gone.isEmpty())
    {
        // A set: a long list of removed numbers costs one look-up per message, not a pass each.
        const std::unordered_set<int> removed (gone.begin(), gone.end());
        messages.removeIf ([&removed] (const ChatMessage& m) { return removed.count (m.n) > 0; });
    }

    // updateContent must come before scrolling so the list knows the new row count. A removal
    // alone leaves the scroll where it is.
    listBox.updateContent();
    if (! added.isEmpty() && ! messages.isEmpty())
        listBox.scrollToEnsureRowIsOnscreen (messages.size() - 1);
    listBox.repaint();
    repaint();
}

void ChatView::clearMessages()
{
    messages.clear();
    // Any Block armed on an earlier message is disarmed.
    pendingBlock = 0;
    listBox.updateContent();
    listBox.repaint();
    repaint();
}

void ChatView::setSendStatus (const juce::String& text)
{
    sendStatus.setText (text, juce::dontSendNotification);
}

void ChatView::sendTyped()
{
    const auto text = box.getText().trim();
    if (text.isEmpty())
        return;
    // The box is cleared before the callback, so a second Return cannot send the same text again.
    // Whether the text went out is shown later through setSendStatus.
    box.clear();
    if (onSend)
        onSend (text);
}

int ChatView::getNumRows()
{
    return messages.size();
}

juce::Rectangle<float> ChatView::textBox (const ChatMessage& m, int rowWidth)
{
    // Listener rows leave room on the right for Remove and Block, and the text starts under the
    // 16-pixel sender line.
    const auto reserved = m.booth ? 0 : removeRight;
    return { 8.0f, 18.0f, (float) juce::jmax (0, rowWidth - 16 - reserved), (float) (rowHeight - 20) };
}

juce::StringArray ChatView::textLines (const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    juce::StringArray lines;
    if (maxLines <= 0 || width <= 0.0f)
        return lines;

    std::unordered_map<juce::juce_wchar, float> widths;
    // Each distinct character is measured once per call and then read from the map.
    const auto charWidth = [&] (juce::juce_wchar c)
    {
        const auto found = widths.find (c);
        if (found != widths.end())
            return found->second;
        const auto w = font.getStringWidthFloat (juce::String::charToString (c));
        widths.emplace (c, w);
        return w;
    };

    // Only as much of the text is measured as the lines can show: a message of thousands of
    // characters costs no more to draw than one that fills its two lines.
    bool more = false;
    for (const auto& raw : juce::StringArray::fromLines (text))
    {
        const auto paragraph = oneLine (raw).trim();
        if (paragraph.isEmpty())
            continue;
        // If the line limit is reached while another non-empty paragraph remains, the text is
        // marked as cut.
        if (lines.size() == maxLines)
        {
            more = true;
            break;
        }

        juce::String line;
        float lineWidth = 0.0f;
        int lastSpace = -1;
        for (auto p = paragraph.getCharPointer(); ! p.isEmpty() && ! more;)
        {
            const auto c = p.getAndAdvance();
            const auto w = charWidth (c);
            // A break happens only when the character would overflow a line that already holds
            // something, so a single character wider than the line still goes on. With 10-pixel
            // characters in a 100-pixel line, "hello world again" overflows at the d, breaks at
            // the space after "hello", and carries "worl" over.
            if (lineWidth + w > width && line.isNotEmpty())
            {
                if (c == ' ')
                {
                    lines.add (line.trimEnd());
                    line.clear();
                }
                else if (lastSpace > 0)
                {
                    lines.add (line.substring (0, lastSpace).trimEnd());
                    line = line.substring (lastSpace + 1);
                }
                else
                {
                    // A word longer than the line is cut where the line ends.
                    lines.add (line);
                    line.clear();
                }
                lastSpace = -1;
                lineWidth = font.getStringWidthFloat (line);
                if (lines.size() == maxLines)
                {
                    more = true;
                    break;
                }
                // A space that caused the break is dropped rather than starting the next line.
                if (c == ' ')
                    continue;
            }
            // Leading spaces are skipped, so a line never starts with a space and lastSpace is
            // never 0.
            if (line.isEmpty() && c == ' ')
                continue;
            line += c;
            lineWidth += w;
            if (c == ' ')
                lastSpace = line.length() - 1;
        }
        if (more)
            break;
        if (line.isNotEmpty())
            lines.add (line.trimEnd());
    }

    // Widths of single characters add up to a little less or more than the line's (kerning):
    // the line's own width has the last word.
    for (int i = 0; i < lines.size(); ++i)
    {
        auto line = lines[i];
        // Each line loses characters one at a time until its real width fits, keeping at least one
        // character.
        while (line.length() > 1 && font.getStringWidthFloat (line) > width)
            line = line.dropLastCharacters (1);
        lines.set (i, line);
    }
    if (more && ! lines.isEmpty())
    {
        const auto ellipsis = juce::String::charToString (0x2026);
        auto last = lines[lines.size() - 1];
        // Continuing the example with two lines allowed, the lines are "hello" and "world", and
        // the second gets the ellipsis if "world" plus the ellipsis still fits.
        while (last.isNotEmpty() && font.getStringWidthFloat (last + ellipsis) > width)
            last = last.dropLastCharacters (1);
        lines.set (lines.size() - 1, last.trimEnd() + ellipsis);
    }
    return lines;
}

void ChatView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, messages.size()))
        return;
    const auto& m = messages.getReference (row);

    g.setFont (senderFont());
    g.setColour (m.booth ? look::colour (look::accent) : look::colour (look::textDim));
    // The booth's own messages show "You". A listener's name goes through oneLine, and its width
    // leaves the right 150 pixels to the buttons.
    g.drawText (m.booth ? juce::String ("You") : oneLine (m.name), 8, 2, juce::jmax (0, width - 150), 16,
                juce::Justification::centredLeft, true);

    const auto font = textFont();
    const auto area = textBox (m, width);
    g.setFont (font);
    g.setColour (look::colour (look::text));
    auto y = area.getY();
    for (const auto& line : textLines (m.text, font, area.getWidth()))
    {
        g.drawText (line, juce::Rectangle<float> (area.getX(), y, area.getWidth(), font.getHeight()),
                    juce::Justification::topLeft, false);
        y += font.getHeight();
    }

    if (! m.booth)
    {
        g.setFont (smallFont());
        g.setColour (look::colour (look::textDim));
        g.drawText ("Remove", width - removeRight, 0, 62, height, juce::Justification::centred, false);
        g.setColour (look::colour (look::errorText));
        // Only the armed message reads "Sure?".
        g.drawText (pendingBlock == m.n ? "Sure?" : "Block", width - blockRight, 0, 62, height,
                    juce::Justification::centred, false);
    }
}

void ChatView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    clickRow (row, e.x, listBox.getVisibleRowWidth());
}

void ChatView::clickRow (int row, int x, int rowWidth)
{
    if (! juce::isPositiveAndBelow (row, messages.size()))
        return;
    const auto m = messages[row];
    // The booth's own rows have no buttons and ignore clicks.
    if (m.booth)
        return;

    // Remove answers from removeRight to 72 pixels from the edge, and Block from blockRight to the
    // edge; clicks between them or further left do nothing. In a 500-pixel row, x = 400 removes
    // and x = 440 arms Block.
    if (x >= rowWidth - removeRight && x < rowWidth - 72)
    {
        if (onRemove)
            onRemove (m.n, false);
    }
    else if (x >= rowWidth - blockRight)
    {
        // Block needs two clicks on the same message: the first arms it, and the second sends the
        // block and disarms. Clicking Block on another message moves the arm there.
        if (pendingBlock == m.n)
        {
            pendingBlock = 0;
            listBox.repaint();
            if (onRemove)
                onRemove (m.n, true);
        }
        else
        {
            pendingBlock = m.n;
            listBox.repaint();
        }
    }
}

void ChatView::paint (juce::Graphics& g)
{
    look::drawWell (g, listArea.toFloat(), 5.0f, look::colour (look::fieldFill));
    if (messages.isEmpty())
    {
        g.setColour (look::colour (look::textDim));
        g.setFont (look::font (15.0f));
        g.drawFittedText ("Messages from listeners show up here while you are live.", listArea.reduced (20),
                          juce::Justification::centred, 3, 1.0f);
    }
}

void ChatView::resized()
{
    auto r = getLocalBounds().reduced (10, 8);
    const auto w = r.getWidth();

    auto top = r.removeFromTop (30);
    switchButton.setBounds (top.removeFromRight (juce::jmin (w, 120)));
    state.setBounds (top);

    // The send status line and the send row are taken from the bottom first, so the list gets all
    // the height that is left.
    sendStatus.setBounds (r.removeFromBottom (20));
    auto sendRow = r.removeFromBottom (34);
    send.setBounds (sendRow.removeFromRight (juce::jmin (w, 76)));
    sendRow.removeFromRight (6);
    box.setBounds (sendRow);

    r.removeFromTop (8);
    r.removeFromBottom (7);
    listArea = r;
    listBox.setBounds (r.reduced (2));
}
} // namespace ui
