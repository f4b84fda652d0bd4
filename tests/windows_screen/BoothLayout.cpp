// Prints where the booth screen's controls lie at a window size, as the screen lays itself out in
// this build: one line per control, "NAME X Y WIDTH HEIGHT" in the window's own pixels. The
// whole-service script clicks there with xdotool.
//   windows_booth_layout WIDTHxHEIGHT SCRATCH_FOLDER
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "ui/Booth.h"
#include "ui/MainWin.h"
#include "ui/PlayerView.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: windows_booth_layout WIDTHxHEIGHT SCRATCH_FOLDER\n";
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
    print ("sign", b.onAirSign().getBounds());
    if (auto* player = b.playerView())
        print ("play", player->playControl().getBounds() + player->getPosition());
    return 0;
}
