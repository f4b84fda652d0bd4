#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The sign-in card: the logo, the title, what to do, the booth-code box, Continue and the
    error line. 600 x 470; the screen centres it and draws its shadow. Message thread. */
class SignInCard : public juce::Component
{
public:
    static constexpr int width = 600, height = 470;

    SignInCard();
    ~SignInCard() override;

    /** Asked to sign in with the typed code (Return in the box, or Continue). */
    std::function<void (const juce::String& code)> onSignIn;

    void setError (const juce::String& text);
    juce::String error() const { return errorLabel.getText(); }
    void setCode (const juce::String& code);
    juce::String code() const { return codeBox.getText(); }
    void focusCode();

    juce::TextEditor& codeEditor() { return codeBox; }
    juce::TextButton& continueButton() { return continueBtn; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label title, instruction, errorLabel;
    juce::TextEditor codeBox;
    juce::TextButton continueBtn;
    /** Passes the keyboard focus on to the code box when the window takes it. */
    class FocusWhenShown;
    std::unique_ptr<FocusWhenShown> focusWhenShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignInCard)
};
