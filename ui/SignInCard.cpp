/*
 * Shows the sign-in card and passes the typed booth code on. Return in the code box and Continue
 * both hand the box's text to onSignIn, and only when it is set. Typed input goes through
 * CodeFilter, and setCode applies the same normalising and length limit to a code given from
 * outside, so the box never holds more than booth::maxCodeLength characters. A FocusWhenShown
 * helper watches global focus changes. When the window or any other ancestor of the card takes
 * focus, it passes the focus to the code box. The layout is fixed to the card's width and height.
 */
#include "ui/SignInCard.h"

#include "ui/BoothLook.h"
#include "ui/BoothStatus.h"
#include "ui/Logo.h"

namespace
{
/** Lets through letters and digits only, upper-cased, and no more than the code can hold. */
class CodeFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
    {
        // Typed or pasted text replaces the selection, so only the unselected characters count.
        // With 5 characters in the box and 2 selected, 3 are kept and the new text may add up to
        // booth::maxCodeLength minus 3.
        const auto kept = editor.getTotalNumChars() - editor.getHighlightedRegion().getLength();
        // jmax keeps the length from going negative when the box already holds the maximum.
        return booth::normaliseCode (newInput).substring (0, juce::jmax (0, booth::maxCodeLength - kept));
    }
};
} // namespace

/** The window opens on the sign-in card and the operator types the code straight away. A window
    that becomes active takes the keyboard focus for itself; while the card shows, it is passed
    on to the code box, so typing needs no click in the box first. */
class SignInCard::FocusWhenShown : private juce::FocusChangeListener
{
public:
    explicit FocusWhenShown (SignInCard& c)
        : card (c)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }
    ~FocusWhenShown() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

private:
    void globalFocusChanged (juce::Component* focused) override
    {
        // The code box is inside the card, not an ancestor of it. Its own focus gain therefore
        // does not come back here and start a loop.
        if (focused != nullptr && focused->isParentOf (&card))
            card.focusCode();
    }

    SignInCard& card;
};

SignInCard::SignInCard()
{
    title.setText ("Lumenhall Sound Booth", juce::dontSendNotification);
    title.setFont (look::font (30.0f, true));
    title.setJustificationType (juce::Justification::centred);
    instruction.setText ("Type your church's booth code. You only do this once on this computer.",
                         juce::dontSendNotification);
    instruction.setFont (look::font (15.5f));
    instruction.setJustificationType (juce::Justification::centred);
    instruction.setColour (juce::Label::textColourId, look::colour (look::textDim));
    errorLabel.setJustificationType (juce::Justification::centred);
    errorLabel.setColour (juce::Label::textColourId, look::colour (look::errorText));
    errorLabel.setFont (look::font (15.0f));

    codeBox.setFont (look::font (28.0f));
    codeBox.setJustification (juce::Justification::centred);
    // True gives the editor ownership of the filter, so it is deleted with the box.
    codeBox.setInputFilter (new CodeFilter(), true);
    codeBox.setTextToShowWhenEmpty ("HOPE2024", look::colour (look::textDim).withAlpha (0.5f));
    codeBox.setTitle ("Booth code");
    codeBox.onReturnKey = [this]
    {
        if (onSignIn)
            onSignIn (codeBox.getText());
    };

    continueBtn.setButtonText ("Continue");
    look::stylePrimary (continueBtn);
    continueBtn.onClick = [this]
    {
        if (onSignIn)
            onSignIn (codeBox.getText());
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &title, &instruction, &errorLabel, &codeBox, &continueBtn })
        addAndMakeVisible (c);
    setSize (width, height);
    // Registered last, so a focus change that arrives at once finds the code box fully set up.
    focusWhenShown = std::make_unique<FocusWhenShown> (*this);
}

// Defined here, where FocusWhenShown is a complete type, because unique_ptr needs that to delete
// it.
SignInCard::~SignInCard() = default;

void SignInCard::setError (const juce::String& text)
{
    errorLabel.setText (text, juce::dontSendNotification);
}

void SignInCard::setCode (const juce::String& code)
{
    // False sends no change notification.
    codeBox.setText (booth::normaliseCode (code).substring (0, booth::maxCodeLength), false);
}

void SignInCard::focusCode()
{
    // While another screen shows instead of the card, the window's focus is left where it is.
    if (isShowing())
        codeBox.grabKeyboardFocus();
}

void SignInCard::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    look::drawPanel (g, b, 14.0f, look::colour (look::signInTop), look::colour (look::signInBottom));
    g.setColour (look::colour (look::accent));
    // A 4-pixel accent strip along the top edge, inset 60 pixels at each side.
    g.fillRoundedRectangle (b.getX() + 60.0f, b.getY(), b.getWidth() - 120.0f, 4.0f, 2.0f);
    // At x 248, the 104-pixel logo is centred on the 600-wide card: (600 - 104) / 2.
    drawBoothLogo (g, { 248.0f, 30.0f, 104.0f, 104.0f });
}

void SignInCard::resized()
{
    // Fixed positions for the 600 x 470 card. The text lines span 520 pixels with 40-pixel
    // margins. The box and button are 400 wide at x 100, so they are centred too.
    title.setBounds (40, 148, 520, 46);
    instruction.setBounds (40, 194, 520, 34);
    codeBox.setBounds (100, 238, 400, 58);
    continueBtn.setBounds (100, 310, 400, 64);
    errorLabel.setBounds (40, 380, 520, 28);
}
