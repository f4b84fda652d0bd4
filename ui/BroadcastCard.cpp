/*
 * Builds and lays out the broadcast card's children; the main screen reaches them through public
 * members and wires them itself. The constructor styles each child once. resized stacks the rows
 * under the status line, scaling every height and gap by one factor when the card is short, and
 * records where the caption and the report button go. paint draws the panel and the caption into
 * the place resized recorded, so it relies on resized having run.
 */
#include "ui/BroadcastCard.h"

#include "ui/BoothLook.h"

BroadcastCard::BroadcastCard()
{
    nameHint.setFont (look::font (13.0f));
    nameHint.setJustificationType (juce::Justification::centredRight);
    nameHint.setColour (juce::Label::textColourId, look::colour (look::textDim));
    nameHint.setMinimumHorizontalScale (0.8f);

    nameBox.setFont (look::font (19.0f));
    nameBox.setIndents (9, 6);
    nameBox.setColour (juce::TextEditor::backgroundColourId, look::colour (look::nameFill));
    nameBox.setColour (juce::TextEditor::textColourId, look::colour (look::nameText));
    nameBox.setColour (juce::TextEditor::highlightedTextColourId, look::colour (look::nameText));
    nameBox.setColour (juce::CaretComponent::caretColourId, look::colour (look::nameText));
    nameBox.setColour (juce::TextEditor::highlightColourId, look::colour (look::nameHighlight));
    nameBox.setTextToShowWhenEmpty ("Like Sunday morning service (optional)", look::colour (look::namePrompt));
    // A name goes to listeners' pages and into the log: it never holds a control character.
    nameBox.setInputFilter (&nameFilter, false);
    nameBox.setTitle ("Stream name");

    look::styleButton (nameButton, "Edit", look::colour (look::buttonFill), 15.0f);

    look::styleButton (goLive, "GO LIVE", look::colour (look::goLiveFill), 0.0f);
    // The look's rule for a tall button sizes its text from the button's height, so GO LIVE
    // reads from across the booth and shrinks with the card.
    goLive.getProperties().remove ("font");
    goLive.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    goLive.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    goLive.setTooltip ("Start broadcasting to your listeners.");

    look::styleButton (soundCheck, "SOUND CHECK", look::colour (look::selectionFill), 14.5f);
    soundCheck.setTooltip ("Sound check: records 12 seconds, then plays it back so you hear what listeners will hear.");

    // Item IDs are the labels' numbers times 1000 (128000 for 128), which keeps them non-zero as
    // ComboBox requires.
    quality.addItem ("Low quality (128)", 128000);
    quality.addItem ("Standard (160)", 160000);
    quality.addItem ("High quality (192)", 192000);
    quality.setTooltip ("Sound quality for listeners. High is best. Pick a lower one only if the internet here is "
                        "slow. It applies the next time you go live.");
    quality.setTitle ("Sound quality");

    look::styleButton (rec, "REC", look::colour (look::buttonFill), 13.5f);
    // With toggling on, REC stays down after a click and shows the alert fill while it is on.
    rec.setClickingTogglesState (true);
    rec.setColour (juce::TextButton::buttonOnColourId, look::colour (look::alert));
    rec.setTooltip ("Save a high-quality copy on this computer, in Music/Lumenhall.");

    look::styleButton (differentChurch, "Use a different church", look::colour (look::buttonFill), 13.5f);
    look::styleButton (earlier, "Earlier services", look::colour (look::buttonFill), 13.5f);
    earlier.setTooltip ("See past broadcasts: rename, hide, keep forever, download or delete them.");

    for (auto* c : std::initializer_list<juce::Component*>{ &status, &nameHint, &nameBox, &nameButton, &goLive,
                                                            &soundCheck, &quality, &rec, &earlier, &differentChurch })
        addAndMakeVisible (c);
    // The hold-to-end button starts hidden, and resized lays it over the whole GO LIVE and SOUND
    // CHECK row.
    addChildComponent (endButton);
}

void BroadcastCard::resized()
{
    // Each row keeps its design height while the card is tall enough; a lower card shrinks every
    // row and gap alike, so the buttons stay in the same order and proportion.
    constexpr int designRows = 271;
    // designRows is the sum of the rows and gaps below (12+46+8+16+3+36+9+66+9+30+6+30), so at the
    // full height of 281, k is 1. At a height of 146, k = 136/271, about 0.50, and the status line
    // gets 23 pixels instead of 46.
    const auto k = juce::jmin (1.0f, static_cast<float> (juce::jmax (0, getHeight() - 10)) / designRows);
    const auto px = [k] (int n) { return juce::roundToInt (static_cast<float> (n) * k); };

    auto area = getLocalBounds().reduced (10, 0);
    // Only heights go through px; widths and the 6- and 8-pixel side gaps stay fixed. Each fixed
    // width is capped at the inner width v, so a narrow card cannot push a control past its edge.
    const auto v = area.getWidth();
    area.removeFromTop (px (12));
    status.setBounds (area.removeFromTop (px (46)));
    area.removeFromTop (px (8));

    auto row = area.removeFromTop (px (16));
    captionArea = row.removeFromLeft (juce::jmin (v, 92));
    nameHint.setBounds (row);
    area.removeFromTop (px (3));

    row = area.removeFromTop (px (36));
    nameButton.setBounds (row.removeFromRight (juce::jmin (v, 100)));
    row.removeFromRight (6);
    nameBox.setBounds (row);
    area.removeFromTop (px (9));

    row = area.removeFromTop (px (66));
    endButton.setBounds (row);
    soundCheck.setBounds (row.removeFromRight (juce::jmin (v, 126)));
    row.removeFromRight (8);
    goLive.setBounds (row);
    area.removeFromTop (px (9));

    row = area.removeFromTop (px (30));
    quality.setBounds (row.removeFromLeft (juce::jmin (v, 158)));
    row.removeFromLeft (6);
    // REC is capped by what is left of the row after the quality box, not by v.
    rec.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 54)));
    row.removeFromLeft (6);
    // What remains of the row is kept for "Report a problem" and read back through reportArea.
    reportSlot = row;
    area.removeFromTop (px (6));

    row = area.removeFromTop (px (30));
    // The church button takes 40% of the width, at most 160 pixels, and Earlier services fills the
    // rest.
    differentChurch.setBounds (row.removeFromRight (juce::jmin (juce::roundToInt (0.4f * v), 160)));
    row.removeFromRight (6);
    earlier.setBounds (row);
}

void BroadcastCard::paint (juce::Graphics& g)
{
    look::drawPanel (g, getLocalBounds().toFloat(), 8.0f, look::colour (look::panelTop),
                     look::colour (look::panelBottom));
    auto caption = look::font (9.5f, true);
    caption.setExtraKerningFactor (0.07f);
    g.setFont (caption);
    g.setColour (look::colour (look::textDim));
    // The caption goes into captionArea, the left 92 pixels of the hint row, where no child sits.
    g.drawText ("STREAM NAME", captionArea, juce::Justification::centredLeft, true);
}
