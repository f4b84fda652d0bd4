#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
/** One message of the chat, as the service numbered it. */
struct ChatMessage
{
    int n = 0;
    juce::String name, text;
    bool booth = false; ///< sent from this booth
};

/** The chat panel: listeners' messages and the booth's own, the box to answer, remove and
    block on each listener's row, and the switch for listener messages. It only shows and asks:
    its owner talks to the service (see ChatLink) and hands it the results. Messages are shown
    as plain text, whatever they hold (markup, very long words, line breaks), each within its
    row. Message thread only. */
class ChatView : public juce::Component, public juce::ListBoxModel
{
public:
    ChatView();
    ~ChatView() override;

    /** Asks to switch listener messages on (true) or off; the view changes only when told. */
    std::function<void (bool on)> onToggle;
    /** Sends a message text (trimmed, never empty). */
    std::function<void (const juce::String& text)> onSend;
    /** Removes a message (block false) or blocks its sender (block true). */
    std::function<void (int n, bool block)> onRemove;

    void setChatOn (bool on);
    bool isChatOn() const { return chatOn; }
    /** Whether the booth is on the air: listener messages come and go only then, so while it is
        not, the state line says when chat opens. */
    void setLive (bool live);

    /** The most messages the list keeps: the newest. A broadcast's chat is a few dozen; a
        flood (or a faulty service) must not grow the list without end. */
    static constexpr int maxMessages = 500;

    /** Appends the new messages in order, keeps the newest maxMessages, then deletes every
        message whose number is in gone. */
    void addMessages (const juce::Array<ChatMessage>& added, const juce::Array<int>& gone);
    /** Empties the list (a new broadcast starts). */
    void clearMessages();
    const juce::Array<ChatMessage>& getMessages() const { return messages; }

    /** The line under the message box: empty after a send went out, else why it did not. */
    void setSendStatus (const juce::String& text);
    juce::String getSendStatus() const { return sendStatus.getText(); }

    /** The message whose Block was clicked once and now asks "Sure?"; 0 for none. */
    int getPendingBlock() const { return pendingBlock; }

    static constexpr int rowHeight = 52;

    /** Where a row draws its message text, for a row of width rowWidth. */
    static juce::Rectangle<float> textBox (const ChatMessage& m, int rowWidth);
    /** The lines a message's text is drawn in within a box of width: at most two, none wider
        than the box; text that does not fit ends in an ellipsis. Line breaks in the text start
        new lines; a word wider than the box is cut where the line ends. */
    static juce::StringArray textLines (const juce::String& text, const juce::Font& font, float width,
                                        int maxLines = 2);

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** A click at x on a row of visible width rowWidth (what listBoxItemClicked does). */
    void clickRow (int row, int x, int rowWidth);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The parts, for the owner's tests and key handling.
    juce::TextButton& chatSwitch() { return switchButton; }
    juce::Label& stateLabel() { return state; }
    juce::TextEditor& messageBox() { return box; }
    juce::TextButton& sendButton() { return send; }
    juce::ListBox& list() { return listBox; }
    juce::Rectangle<int> getListArea() const { return listArea; }

private:
    void sendTyped();
    void showState();

    juce::Array<ChatMessage> messages;
    bool chatOn = false;
    bool onAir = false;
    int pendingBlock = 0;

    juce::TextButton switchButton, send;
    juce::Label state, sendStatus;
    juce::ListBox listBox;
    juce::TextEditor box;
    juce::Rectangle<int> listArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatView)
};
} // namespace ui
