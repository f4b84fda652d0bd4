// Prints where the booth screen's controls lie at a window size, as the screen lays itself out in
// this build: one line per control, "NAME X Y WIDTH HEIGHT" in the window's own pixels. The
// whole-service script clicks there with xdotool. Then the close question's buttons, "closeIt" and
// "keepBroadcasting", in the question's own pixels (the question is a window of its own, so this
// needs a display). Each NAME given after the folder adds a line "titleWidth PIXELS NAME": how
// wide the earlier services' row draws that name.
//   windows_booth_layout WIDTHxHEIGHT SCRATCH_FOLDER [NAME...]
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "ui/Booth.h"
#include "ui/BoothLook.h"
#include "ui/MainWin.h"
#include "ui/PlayerView.h"
#include "ui/RecordingsPanel.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: windows_booth_layout WIDTHxHEIGHT SCRATCH_FOLDER [NAME...]\n";
        return 2;
    }
    const auto size = juce::StringArray::fromTokens (argv[1], "x", "");
    const juce::File scratch (juce::String::fromUTF8 (argv[2]));
    juce::ScopedJuceInitialiser_GUI juce;
    if (const auto error = chooseAudioSystem ("virtual"); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    // A booth of its own, signed in to nothing: only its layout is wanted.
    Engine engine;
    BoothHolder holder (engine, scratch.getChildFile ("layout-settings.json"));
    holder.setSize (size[0].getIntValue(), size[1].getIntValue());
    auto& b = holder.booth();
    const auto scale = b.getTransform().mat00;
    const auto print = [scale] (const char* name, juce::Rectangle<int> r)
    {
        const auto s = r.toFloat() * scale;
        std::cout << name << " " << juce::roundToInt (s.getX()) << " " << juce::roundToInt (s.getY()) << " "
                  << juce::roundToInt (s.getWidth()) << " " << juce::roundToInt (s.getHeight()) << "\n";
    };
    print ("codeBox", b.signInCard().codeEditor().getBounds() + b.signInCard().getPosition());
    b.showMain();
    auto& card = b.broadcastCard();
    const auto at = card.getPosition();
    print ("nameBox", card.nameBox.getBounds() + at);
    print ("nameButton", card.nameButton.getBounds() + at);
    print ("goLive", card.goLive.getBounds() + at);
    print ("endButton", card.endButton.getBounds() + at);
    print ("rec", card.rec.getBounds() + at);
    print ("earlier", card.earlier.getBounds() + at);
    print ("sign", b.onAirSign().getBounds());
    if (auto* player = b.playerView())
        print ("play", player->playControl().getBounds() + player->getPosition());
    // The close question's buttons, in its own window's pixels, laid out as the question shows
    // itself over the window (dialogs are not scaled with the screen).
    const auto question = MainWin::closeQuestion();
    const std::unique_ptr<juce::AlertWindow> alert (holder.getLookAndFeel().createAlertWindow (
        question.getTitle(), question.getMessage(), question.getButtonText (0), question.getButtonText (1), {},
        question.getIconType(), question.getNumButtons(), nullptr));
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            const auto r = button->getBounds();
            std::cout << (button->getButtonText() == "Close it" ? "closeIt" : "keepBroadcasting") << " " << r.getX()
                      << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight() << "\n";
        }
    const auto titleFont = look::font (ui::RecordingsPanel::Row::titleFontSize, true);
    for (int i = 3; i < argc; ++i)
    {
        const auto name = juce::String::fromUTF8 (argv[i]);
        std::cout << "titleWidth " << juce::roundToInt (titleFont.getStringWidthFloat (name)) << " " << name << "\n";
    }
    return 0;
}
