// The console view: its cheeks and strip widths, its wooden grain, and the strips it holds.
#include "ui/ConsoleView.h"

#include "ConsoleTestSupport.h"
#include "ui/BoothStatus.h"
#include "ui/EqEditor.h"
#include "ui/LcdStrip.h"
#include "ui/LitButton.h"
#include "ui/OnAirSign.h"
#include "ui/demo/Gallery.h"

#include <gtest/gtest.h>

namespace
{
// Renders the component and its children at scale 1 into an image, so pixel checks see the painted
// result without a window on screen.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace

// Checks the rail width and how the strips share what is left: the rail is width / 44 held within
// 14 to 22, and the strips fill the rest between a 1-pixel border on each side.
TEST (ConsoleView, CheekAndStripWidths)
{
    struct Case
    {
        int width, rail;
        int strip, master;
    };
    // A is the width minus both rails and both borders. For example, 616 − 2·14 − 2 = 586, which
    // three strips of 135 and a master of 181 fill exactly (3·135 + 181 = 586).
    const Case cases[] = {
        { 616, 14, 135, 181 },  // 616 / 44 = 14; A = 586, s = 135
        { 880, 20, 193, 259 },  // A = 838
        { 1000, 22, 220, 294 }, // A = 954
        { 1100, 22, 243, 325 }, // 25 is capped at 22; A = 1054
        { 400, 14, 85, 115 },   // 9 is raised to 14; A = 370
    };
    QuietEngine rig;
    ConsoleView console (*rig.engine);
    for (const auto& c : cases)
    {
        console.setSize (c.width, 600);
        EXPECT_EQ (console.railWidth(), c.rail) << c.width;
        // The first strip begins one pixel inside the left rail. Each strip sits at y 1 with
        // height 598, which leaves a 1-pixel border inside the 600-high view.
        int x = c.rail + 1;
        for (int i = 0; i < 4; ++i)
        {
            const auto b = console.strip (i).getBounds();
            EXPECT_EQ (b, juce::Rectangle<int> (x, 1, i < 3 ? c.strip : c.master, 598)) << c.width << " strip " << i;
            // Each strip must begin where the one before it ended. After the four strips, x must
            // land one pixel before the right rail, for example 1000 − 22 − 1 = 977, so there is
            // no gap and no overlap.
            x = b.getRight();
        }
        EXPECT_EQ (x, c.width - c.rail - 1) << c.width;
    }
}

// Child order is strip order: child i is strip i. Only index 3, "TO LISTENERS", is the master.
TEST (ConsoleView, HoldsTheFourStripsInOrderWithTheMasterLast)
{
    QuietEngine rig;
    ConsoleView console (*rig.engine);
    const char* names[] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };
    ASSERT_EQ (console.getNumChildComponents(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (console.getChildComponent (i), &console.strip (i));
        EXPECT_EQ (console.strip (i).index(), i);
        EXPECT_EQ (console.strip (i).name(), names[i]);
        EXPECT_EQ (console.strip (i).isMaster(), i == 3);
    }
}

// drawCheek is static and draws with no component. Passing true draws the left cheek and false the
// right one, each into a 22 × 400 image of the widest rail.
TEST (ConsoleView, GrainIsTheSameAtEveryRepaintAndDiffersBetweenTheCheeks)
{
    juce::Image first (juce::Image::ARGB, 22, 400, true), second (juce::Image::ARGB, 22, 400, true),
        right (juce::Image::ARGB, 22, 400, true);
    {
        juce::Graphics g (first);
        ConsoleView::drawCheek (g, { 0.0f, 0.0f, 22.0f, 400.0f }, true);
    }
    {
        juce::Graphics g (second);
        ConsoleView::drawCheek (g, { 0.0f, 0.0f, 22.0f, 400.0f }, true);
    }
    {
        juce::Graphics g (right);
        ConsoleView::drawCheek (g, { 0.0f, 0.0f, 22.0f, 400.0f }, false);
    }
    // same counts pixels that are identical between the two left-cheek renders. differentFromRight
    // counts pixels whose brightness differs by more than 0.04 from the mirrored right cheek.
    int same = 0, differentFromRight = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 22; ++x)
        {
            same += first.getPixelAt (x, y) == second.getPixelAt (x, y) ? 1 : 0;
            // The right cheek mirrored: the gradient matches roughly, the grain does not.
            const auto a = first.getPixelAt (x, y), b = right.getPixelAt (21 - x, y);
            differentFromRight += std::abs (a.getBrightness() - b.getBrightness()) > 0.04f ? 1 : 0;
        }
    // Every one of the 22 · 400 = 8800 pixels must match, so the grain may not vary from one paint
    // to the next.
    EXPECT_EQ (same, 22 * 400);
    // More than 200 of the 8800 mirrored pixels must differ clearly, so the two cheeks cannot
    // carry the same grain.
    EXPECT_GT (differentFromRight, 200);

    // The wood is brown and lighter at the outer edge (left of the left cheek), darker inside.
    const auto outer = first.getPixelAt (3, 200), inner = first.getPixelAt (19, 200);
    // Brown is taken here to mean red exceeds blue by more than 40 out of 255.
    EXPECT_GT (outer.getRed(), outer.getBlue() + 40);
    EXPECT_GT (outer.getBrightness(), inner.getBrightness());
}

// At width 1000 the rail is 22, so x 5 and x 994 both fall inside the cheeks (994 > 1000 − 22). x
// 100 lies inside the first strip, which starts at 23.
TEST (ConsoleView, PaintsTheCheeksAndTheShadowAlongTheTop)
{
    QuietEngine rig;
    ConsoleView console (*rig.engine);
    console.setSize (1000, 600);
    const auto image = snapshot (console);
    // Brown wood at both sides.
    for (const int x : { 5, 994 })
    {
        const auto c = image.getPixelAt (x, 300);
        EXPECT_GT (c.getRed(), c.getBlue() + 40) << x;
    }
    // The strip's background under the shadow is darker at the very top than a few pixels down.
    const auto top = image.getPixelAt (100, 2), below = image.getPixelAt (100, 8);
    EXPECT_LT (top.getBrightness(), below.getBrightness());
}

namespace
{
// Depth-first search in child order that tests a child before its descendants. It returns the
// first match found, or nullptr when there is none.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (c))
            return found;
        if (auto* deeper = findChild<Type> (*c))
            return deeper;
    }
    return nullptr;
}
} // namespace

TEST (GalleryConsole, TheEqPictureOpensTheEditorAndEscapeClosesIt)
{
    QuietEngine rig;
    auto& engine = *rig.engine;
    Gallery gallery (engine);
    ASSERT_EQ (gallery.currentScene(), "console");
    auto* console = findChild<ConsoleView> (gallery);
    ASSERT_NE (console, nullptr);
    EXPECT_EQ (gallery.eqEditor(), nullptr);

    // A mouse-up at the press point counts as a click on the picture. The gallery answers the
    // click by opening the editor for that strip over its whole area.
    auto& thumb = console->strip (Engine::soundBoard).thumb();
    const juce::Point<float> at (10.0f, 10.0f);
    thumb.mouseUp (mouseOn (thumb, at, at));
    auto* editor = gallery.eqEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->stripIndex(), Engine::soundBoard);
    EXPECT_EQ (editor->getBounds(), gallery.getLocalBounds());
    // The buffer holds more than one block. While an editor is open, one processBlock must put
    // exactly one block of frames into the tap.
    std::vector<float> tap (4096);
    engine.processBlock();
    EXPECT_EQ (engine.readTap (tap.data(), 4096), Engine::blockFrames);

    // Another strip's picture replaces it; Escape closes it after its handler has returned.
    auto& masterThumb = console->strip (Engine::toListeners).thumb();
    masterThumb.mouseUp (mouseOn (masterThumb, at, at));
    ASSERT_NE (gallery.eqEditor(), nullptr);
    EXPECT_EQ (gallery.eqEditor()->stripIndex(), Engine::toListeners);
    // Escape is accepted, yet the editor is still there right after the call. The gallery removes
    // it later, and waitUntil gives that up to 5000 ms.
    EXPECT_TRUE (gallery.eqEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (gallery.eqEditor(), nullptr);
    ASSERT_TRUE (waitUntil ([&gallery] { return gallery.eqEditor() == nullptr; }, 5000));
    // Once the editor has closed, a processed block adds nothing to the tap.
    engine.processBlock();
    EXPECT_EQ (engine.readTap (tap.data(), 4096), 0);
}

// The "eq1" page opens the microphone strip's editor with HI MID (dot 2) picked. Moving to
// "mixing" closes it, and the sound board strip is then expected to be listening.
TEST (GalleryConsole, TheEqPageOpensMicrophonesEditorWithADotPicked)
{
    QuietEngine rig;
    Gallery gallery (*rig.engine);
    ASSERT_TRUE (gallery.showScene ("eq1"));
    ASSERT_NE (gallery.eqEditor(), nullptr);
    EXPECT_EQ (gallery.eqEditor()->stripIndex(), Engine::microphone);
    EXPECT_EQ (gallery.eqEditor()->selectedDot(), 2);
    ASSERT_TRUE (gallery.showScene ("mixing"));
    EXPECT_EQ (gallery.eqEditor(), nullptr);
    EXPECT_TRUE (rig.engine->strip (Engine::soundBoard).isListening());
}

namespace
{
// Unlike findChild, this keeps every match at any depth and also searches inside a match's own
// children.
template <typename Type>
void collect (juce::Component& parent, std::vector<Type*>& found)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<Type*> (c))
            found.push_back (t);
        collect (*c, found);
    }
}
} // namespace

TEST (GalleryConsole, ThePagesShowOnlyWhatTheScreenShows)
{
    // Every status sentence the main screen can choose without a message.
    juce::StringArray statuses;
    // Bits 0 to 5 of k set the six flags, so the 64 values cover every combination. Each is tried
    // at 0 and at 30000 ms since sound, which gives 128 inputs whose distinct texts are kept.
    for (int k = 0; k < 64; ++k)
    {
        booth::StatusInputs in;
        in.live = (k & 1) != 0;
        in.conflict = (k & 2) != 0;
        in.outputMuted = (k & 4) != 0;
        in.micClipGlow = (k & 8) != 0 ? 1.0f : 0.0f;
        in.heardSound = (k & 16) != 0;
        in.waitingForService = (k & 32) != 0;
        for (const auto since : { 0u, 30000u })
        {
            in.sinceSoundMs = since;
            statuses.addIfNotAlreadyThere (booth::statusFor (in).text);
        }
    }
    // These are the only detail lines allowed on a sign that is not live.
    const juce::StringArray signDetails{ "Ready when you are.", "Finishing up. Please wait...",
                                         "Another computer is broadcasting for this church." };

    QuietEngine rig;
    Gallery gallery (*rig.engine);
    for (const auto* page : { "console", "signs", "tones", "buttons" })
    {
        ASSERT_TRUE (gallery.showScene (page));
        std::vector<ui::LcdStrip*> strips;
        collect (gallery, strips);
        for (auto* strip : strips)
            EXPECT_TRUE (statuses.contains (strip->text())) << page << ": " << strip->text();
        std::vector<ui::OnAirSign*> signs;
        collect (gallery, signs);
        for (auto* sign : signs)
        {
            if (! sign->isLive())
                EXPECT_TRUE (signDetails.contains (sign->detailText())) << page << ": " << sign->detailText();
            else
            {
                EXPECT_TRUE (sign->titleText().matchesWildcard ("*:??:??", false)) << sign->titleText();
                EXPECT_TRUE (
                    sign->detailText().matchesWildcard ("* listening   |   * most at once   |   * hearts", false))
                    << sign->detailText();
            }
        }
        std::vector<ui::LitButton*> lit;
        collect (gallery, lit);
        // The check covers every lit button on every page, at any depth.
        for (auto* button : lit)
            EXPECT_NE (button->getButtonText(), "REC") << page << ": REC is a text button on the broadcast card";
    }
}
