/*
 * Builds the widget gallery. Each page is a Component on a shared Page base; its panels and
 * captions are painted once into a BackgroundCache and then only copied, while live widgets redraw
 * above them. Gallery::showScene maps a scene name to a freshly built page, closing any open EQ
 * editor first, and two names also set engine state or open an editor. Pages other than the
 * console feed their faders and meters from small holder structs whose gain and peak are set by
 * hand. Every layout calls clearGroups before group, so the recorded panels and the cached picture
 * are rebuilt together.
 */
#include "ui/demo/Gallery.h"

#include "BoothLogo.h"
#include "engine/Engine.h"
#include "ui/BoothLook.h"
#include "ui/BoothStatus.h"
#include "ui/ConsoleView.h"
#include "ui/EqEditor.h"
#include "ui/LoudnessReadout.h"
#include "ui/MainWin.h"
#include "ui/OnAirLoudness.h"

namespace
{
// Strip captions by strip index. Faders past the fourth reuse the last name, and openEq indexes
// this only after clamping to the strip count.
const char* const stripNames[] = { "MICROPHONE", "SOUND BOARD", "SONGS", "TO LISTENERS" };

constexpr float panelRadius = 8.0f;

/** A caption in the console's small engraved style. */
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                  juce::Justification just = juce::Justification::centredLeft)
{
    auto f = look::font (11.0f, true);
    f.setExtraKerningFactor (0.07f);
    g.setFont (f);
    g.setColour (look::colour (look::textDim));
    g.drawText (text, area, just, true);
}

/** A gain the pictures set by hand, standing in for a strip's. */
struct HeldGain
{
    std::atomic<float> value{ 1.0f };
    ui::Fader::Gain access()
    {
        // Both lambdas capture this, so the HeldGain must outlive its fader. FadersPage keeps them
        // behind unique_ptr so the address holds as the vector grows, and declares gains before
        // faders so the faders are destroyed first.
        return { [this] { return value.load(); }, [this] (float g) { value = g; } };
    }
};

/** A meter input that keeps sending one peak and a clip latch. */
struct SteadyPeaks
{
    float peak = 0.0f;
    std::atomic<bool> clip{ false };
    ui::LedMeter::Source source()
    {
        // The same peak feeds both of the source's peak readers, and the fourth lambda clears the
        // clip latch when called. peak is plain and is set before the meter is built.
        return { [this] { return peak; }, [this] { return peak; }, [this] { return clip.load(); },
                 [this] { clip = false; } };
    }
};

/** The page every other one is laid out on: a raised panel with a caption over each group. */
class Page : public juce::Component
{
public:
    void paint (juce::Graphics& g) final
    {
        // Only the still parts go through the cache. Child widgets paint themselves on top, so a
        // moving meter never causes the panels to be drawn again.
        background.draw (g, *this, [this] (juce::Graphics& bg) { paintBackground (bg); });
    }

protected:
    /** The page's still parts: its panels and captions. */
    virtual void paintBackground (juce::Graphics& g)
    {
        // One raised panel for each group recorded since the last clearGroups, with its caption in
        // the top 30 px and a groove at y + 30.
        for (const auto& [area, caption] : groups)
        {
            look::drawPanel (g, area.toFloat(), panelRadius, look::colour (look::panelTop),
                             look::colour (look::panelBottom));
            drawCaption (g, caption, area.withHeight (30).reduced (14, 0));
            look::drawGroove (g, static_cast<float> (area.getX() + 10), static_cast<float> (area.getRight() - 10),
                              static_cast<float> (area.getY() + 30));
        }
    }

    /** A group's panel; its inner area below the caption is returned. */
    juce::Rectangle<int> group (juce::Rectangle<int> area, const juce::String& caption)
    {
        groups.push_back ({ area, caption });
        // Skips 38 px of caption and groove, then insets 14 px sideways and 8 px vertically. A 400
        // by 200 group gives 400 by 162, then 372 by 146.
        return area.withTrimmedTop (38).reduced (14, 8);
    }
    /** Called at the start of each layout: the groups are made again and drawn afresh. */
    void clearGroups()
    {
        groups.clear();
        // The cache repaints by itself only on a change of size or scale, so a new layout at the
        // same size would otherwise keep panels at their old places.
        background.invalidate();
    }

private:
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> groups;
    BackgroundCache background;
};

/** The console: the engine's four strips in the console view (meters moving, faders, knobs and
    pickers live), and beside it the main screen's other widgets in their quiet state, laid out
    as the main screen will lay them out. */
class ConsolePage : public Page, private juce::Timer
{
public:
    // Each strip's onOpenEq gets a copy of openEq; Gallery passes a lambda guarded by a
    // SafePointer.
    ConsolePage (Engine& engine, const std::function<void (int)>& openEq)
        : console (engine)
    {
        for (int i = 0; i < Engine::numStrips; ++i)
            console.strip (i).onOpenEq = openEq;
        addAndMakeVisible (console);
        // The texts and buttons are the main screen's own, as it shows them before going live.
        sign.set (false, {}, "Ready when you are.");
        status.set ("No sound coming in yet. Pick a source and check the board and cable.", ui::LcdTone::warning);
        look::styleButton (goLive, "GO LIVE", look::colour (look::goLiveFill), 0.0f);
        goLive.getProperties().remove ("font");
        look::styleButton (rec, "REC", look::colour (look::buttonFill), 13.5f);
        rec.setColour (juce::TextButton::buttonOnColourId, look::colour (look::alert));
        // Clicking REC toggles it, and while it is on it fills with the alert colour set just
        // above.
        rec.setClickingTogglesState (true);
        streamName.setFont (look::font (17.0f));
        streamName.setIndents (10, 10);
        streamName.setText ("Sunday Morning Service");
        keepRecording.setToggleState (true, juce::dontSendNotification);
        for (juce::Component* c : std::initializer_list<juce::Component*>{ &sign, &status, &hold, &goLive, &rec, &play,
                                                                           &stop, &next, &streamName, &keepRecording })
            addAndMakeVisible (c);
        startTimerHz (30); // the page's one tick, as the main screen's
    }
    // Stops ticking before console and the other members are destroyed; the Timer base itself is
    // destroyed after them.
    ~ConsolePage() override { stopTimer(); }

    ConsoleView& consoleView() { return console; }

    void timerCallback() override
    {
        // Each tick polls every strip, so meters and controls follow the engine 30 times a second.
        for (int i = 0; i < Engine::numStrips; ++i)
            console.strip (i).poll();
    }

    void resized() override
    {
        clearGroups();
        auto area = getLocalBounds().reduced (16);
        // The sign takes the right 560 px of the top 64 px band. The left of that band stays clear
        // for the logo and title that Gallery paints beneath this page.
        sign.setBounds (area.removeFromTop (64).removeFromRight (560));
        area.removeFromTop (8);

        // The main screen's split: the console on the right, the player and broadcast card left.
        const int w = area.getWidth();
        // The left column's share is clamped to 380 to 560 px. At w = 1600, 0.355 * 1600 = 568
        // becomes 560, and the console gets min(1600 - 560 - 10, 896) = 896. The left side then
        // keeps 1600 - 896 - 10 = 694 px, not just m.
        const int m = juce::jlimit (380, 560, juce::roundToInt (0.355 * w));
        const int consoleWidth = juce::jmin (w - m - 10, 896);
        console.setBounds (area.removeFromRight (consoleWidth));
        area.removeFromRight (10);

        // Play, stop and next are 110 px each with 10 px gaps, so the row needs 350 px of the 150
        // px high group.
        auto player = group (area.removeFromTop (150), "SONGS");
        auto row = player.removeFromTop (44);
        for (auto* b : { &play, &stop, &next })
        {
            b->setBounds (row.removeFromLeft (110));
            row.removeFromLeft (10);
        }

        area.removeFromTop (12);
        // The broadcast card takes all of what remains. Its rows stack down it: name 40, gap 12,
        // status 62, gap 14, buttons 64, gap 14 and the REC row 36.
        auto broadcast = group (area, "BROADCAST");
        streamName.setBounds (broadcast.removeFromTop (40));
        broadcast.removeFromTop (12);
        status.setBounds (broadcast.removeFromTop (62));
        broadcast.removeFromTop (14);
        row = broadcast.removeFromTop (64);
        goLive.setBounds (row.removeFromLeft (160));
        row.removeFromLeft (12);
        // Hold gets whatever the row has left to the right of GO LIVE and its 12 px gap.
        hold.setBounds (row);
        broadcast.removeFromTop (14);
        row = broadcast.removeFromTop (36);
        rec.setBounds (row.removeFromLeft (90));
        row.removeFromLeft (10);
        keepRecording.setBounds (row);
    }

private:
    ConsoleView console;
    ui::OnAirSign sign;
    ui::LcdStrip status;
    HoldButton hold;
    juce::TextButton goLive;
    juce::TextButton rec;
    ui::IconButton play{ "Play", ui::IconKind::play };
    ui::IconButton stop{ "Stop", ui::IconKind::stop };
    ui::IconButton next{ "Next", ui::IconKind::next };
    juce::TextEditor streamName;
    juce::ToggleButton keepRecording{ "Play next automatically" };
};

/** Faders at several levels, the master's red knob last. */
class FadersPage : public Page
{
public:
    FadersPage()
    {
        // The caption in resized lists these levels in the same order, so the two must change
        // together. The last entry is the master's.
        const float levels[] = { 10.0f, 0.0f, -6.0f, -20.0f, -45.0f, -200.0f, 0.0f };
        for (size_t i = 0; i < std::size (levels); ++i)
        {
            auto& gain = gains.emplace_back (std::make_unique<HeldGain>());
            // The second argument is true only for the last fader, the master. Names past index 3
            // reuse the last strip's name.
            auto& fader = faders.emplace_back (std::make_unique<ui::Fader> (gain->access(), i + 1 == std::size (levels),
                                                                            stripNames[juce::jmin<size_t> (i, 3)]));
            fader->setDb (levels[i]);
            addAndMakeVisible (*fader);
        }
    }
    void resized() override
    {
        clearGroups();
        auto area = group (getLocalBounds().reduced (16), "FADERS: +10, 0, -6, -20, -45 dB, OFF, AND THE MASTER AT 0");
        // Equal columns by integer division, with any leftover pixels at the right. With 7 faders
        // in 1000 px each column is 142 px, and a fader inset 30 px on each side is 82 px wide.
        const auto w = area.getWidth() / static_cast<int> (faders.size());
        for (auto& f : faders)
            f->setBounds (area.removeFromLeft (w).reduced (30, 10));
    }

private:
    std::vector<std::unique_ptr<HeldGain>> gains;
    std::vector<std::unique_ptr<ui::Fader>> faders;
};

/** Meters quiet, at -6 dB, clipping, and the output meter limiting. */
class MetersPage : public Page
{
public:
    MetersPage()
    {
        struct Case
        {
            float peak;
            bool clip, output;
            float reduction;
            const char* caption;
        };
        // Each case gives a linear peak (0.5 is about -6 dB), whether the clip latch is set,
        // whether the meter is an output meter, and that meter's reduction in dB. The first three
        // are inputs and the last three outputs, an order resized relies on.
        const Case cases[] = {
            { 0.0f, false, false, 0.0f, "QUIET" },         { 0.5f, false, false, 0.0f, "-6 dB" },
            { 1.0f, true, false, 0.0f, "CLIPPING" },       { 0.7f, false, true, 0.0f, "OUTPUT, -3 dB" },
            { 0.89f, false, true, 2.0f, "LIMITING 2 dB" }, { 0.95f, false, true, 6.0f, "LIMITING 6 dB" }
        };
        for (const auto& c : cases)
        {
            auto& input = inputs.emplace_back (std::make_unique<SteadyPeaks>());
            input->peak = c.peak;
            input->clip = c.clip;
            auto& meter = meters.emplace_back (std::make_unique<ui::LedMeter> (input->source(), c.output, c.caption));
            // Only output meters get a reduction source. The lambda copies the number, so it does
            // not depend on cases, which ends with the constructor.
            if (c.output)
                meter->reductionSource = [r = c.reduction] { return r; };
            meter->update();
            addAndMakeVisible (*meter);
            captions.add (c.caption);
        }
    }
    void resized() override
    {
        clearGroups();
        auto area = group (getLocalBounds().reduced (16), "METERS");
        // Kept for paintBackground, because the captions are painted into the cached background
        // rather than by the meters.
        captionRow = area.removeFromBottom (30);
        const auto w = area.getWidth() / static_cast<int> (meters.size());
        for (size_t i = 0; i < meters.size(); ++i)
            meters[i]->setBounds (area.removeFromLeft (w).withSizeKeepingCentre (i >= 3 ? 64 : 44, area.getHeight()));
    }
    void paintBackground (juce::Graphics& g) override
    {
        Page::paintBackground (g);
        auto row = captionRow;
        // captionRow was cut from the same area as the meter columns, so dividing it by the
        // caption count puts each caption under its meter.
        const auto w = row.getWidth() / captions.size();
        for (const auto& c : captions)
            drawCaption (g, c, row.removeFromLeft (w), juce::Justification::centred);
    }

private:
    std::vector<std::unique_ptr<SteadyPeaks>> inputs;
    std::vector<std::unique_ptr<ui::LedMeter>> meters;
    juce::StringArray captions;
    juce::Rectangle<int> captionRow;
};

class SignsPage : public Page
{
public:
    SignsPage()
    {
        off.set (false, {}, "Ready when you are.");
        live.set (true, "0:42:17", "12 listening   |   15 most at once   |   3 hearts");
        alarmed.set (true, "0:43:02", "12 listening   |   15 most at once   |   3 hearts");
        alarmed.setAlarm (true); // a picture: caught in the bright half of its flash
        liveLoudness.set (-17.2f, -3.0f, { true, false, false, -17.4 });
        alarmedLoudness.set (-17.6f, -3.0f, { true, true, false, -100.0 });
        live.addAndMakeVisible (liveLoudness);
        alarmed.addAndMakeVisible (alarmedLoudness);
        for (auto* sign : { &off, &live, &alarmed })
            addAndMakeVisible (sign);
    }
    void resized() override
    {
        clearGroups();
        auto area = getLocalBounds().reduced (16);
        // Three equal bands between two 16 px gaps; the last band also takes the pixels the
        // division leaves over.
        const int h = (area.getHeight() - 32) / 3;
        off.setBounds (group (area.removeFromTop (h), "NOT LIVE").withSizeKeepingCentre (900, 64));
        area.removeFromTop (16);
        live.setBounds (group (area.removeFromTop (h), "LIVE").withSizeKeepingCentre (900, 64));
        area.removeFromTop (16);
        alarmed.setBounds (group (area, "LIVE, DEAD AIR").withSizeKeepingCentre (900, 64));
        // As the main screen lays it: beside the on-air time.
        liveLoudness.setBounds (live.titleArea().withTrimmedLeft (110));
        alarmedLoudness.setBounds (alarmed.titleArea().withTrimmedLeft (110));
    }

private:
    ui::OnAirSign off, live, alarmed;
    ui::OnAirLoudness liveLoudness, alarmedLoudness;
};

/** The loudness readout under the TO LISTENERS meter, in each of its verdicts. */
class LoudnessPage : public Page
{
public:
    LoudnessPage()
    {
        // Pairs of loudness and peak, one for each caption in resized and in the same order.
        // captions[k] has no bound check, so the two lists must stay the same length.
        const std::pair<float, float> readings[]{
            { -100.0f, -100.0f }, { -16.4f, -4.0f }, { -24.6f, -12.0f }, { -9.2f, -1.5f }, { -14.0f, 0.4f }
        };
        for (const auto& [lufs, peak] : readings)
        {
            auto readout = std::make_unique<ui::LoudnessReadout>();
            readout->setReading (lufs, peak);
            addAndMakeVisible (*readout);
            readouts.push_back (std::move (readout));
        }
    }
    void resized() override
    {
        clearGroups();
        static const char* const captions[]{ "SILENCE", "RIGHT", "QUIET", "LOUD", "PEAKS TOO HIGH" };
        auto area = getLocalBounds().reduced (16);
        // Five columns share four 16 px gaps. 1000 px gives (1000 - 64) / 5 = 187 px for each.
        const int w = (area.getWidth() - 4 * 16) / 5;
        for (size_t k = 0; k < readouts.size(); ++k)
        {
            auto column = area.removeFromLeft (w);
            area.removeFromLeft (16);
            readouts[k]->setBounds (
                group (column.withSizeKeepingCentre (w, 140), captions[k]).withSizeKeepingCentre (78, 20));
        }
    }

private:
    std::vector<std::unique_ptr<ui::LoudnessReadout>> readouts;
};

class TonesPage : public Page
{
public:
    TonesPage()
    {
        info.set ("Sound is good.", ui::LcdTone::info);
        warning.set ("No sound coming in yet. Pick a source and check the board and cable.", ui::LcdTone::warning);
        error.set ("Too loud. Turn the feed down a little, or lower that channel.", ui::LcdTone::error);
        for (auto* s : { &info, &warning, &error })
            addAndMakeVisible (s);
    }
    void resized() override
    {
        clearGroups();
        auto area = group (getLocalBounds().reduced (16), "STATUS: INFORMATION, WARNING, ERROR");
        const auto third = area.getHeight() / 3;
        for (auto* s : { &info, &warning, &error })
            s->setBounds (area.removeFromTop (third).withSizeKeepingCentre (620, 62));
    }

private:
    ui::LcdStrip info, warning, error;
};

class HoldPage : public Page
{
public:
    HoldPage()
    {
        const float fills[] = { 0.0f, 0.5f, 1.0f };
        for (size_t i = 0; i < 3; ++i)
        {
            // The fills 0, 0.5 and 1 match the 0, 50 and 100 % in the group caption.
            buttons[i].showProgressForPicture (fills[i]);
            addAndMakeVisible (buttons[i]);
        }
    }
    void resized() override
    {
        clearGroups();
        auto area = group (getLocalBounds().reduced (16), "HOLD TO END: 0, 50 AND 100 %");
        const auto third = area.getHeight() / 3;
        for (auto& b : buttons)
            b.setBounds (area.removeFromTop (third).withSizeKeepingCentre (460, 64));
    }

private:
    HoldButton buttons[3];
};

class ButtonsPage : public Page
{
public:
    ButtonsPage()
    {
        // Each On button starts toggled while its Off twin stays untoggled, so every pair shows
        // both states side by side.
        for (auto* b : { &muteOn, &listenOn, &eqOn })
            b->setToggleState (true, juce::dontSendNotification);
        // REC is a text button on the broadcast card, red while recording.
        look::styleButton (rec, "REC", look::colour (look::buttonFill), 13.5f);
        rec.setColour (juce::TextButton::buttonOnColourId, look::colour (look::alert));
        rec.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        look::stylePrimary (primary);
        primary.setButtonText ("Continue");
        look::styleButton (plain, "Report a problem", look::colour (look::buttonFill), 14.0f);
        tick.setToggleState (true, juce::dontSendNotification);
        for (juce::Component* c : std::initializer_list<juce::Component*>{
                 &muteOn, &muteOff, &listenOn, &listenOff, &eqOn, &eqOff, &disabled, &play, &stop, &next, &rec,
                 &primary, &plain, &tick, &untick })
            addAndMakeVisible (c);
    }
    void resized() override
    {
        clearGroups();
        auto area = getLocalBounds().reduced (16);
        auto lit = group (area.removeFromTop (area.getHeight() / 2 - 8), "LIT BUTTONS: ON AND OFF");
        auto row = lit.removeFromTop (40);
        for (auto* b : { &muteOn, &muteOff, &listenOn, &listenOff, &eqOn, &eqOff, &disabled })
        {
            b->setBounds (row.removeFromLeft (120));
            row.removeFromLeft (16);
        }
        area.removeFromTop (16);
        auto other = group (area, "ICON AND TEXT BUTTONS");
        row = other.removeFromTop (44);
        for (juce::Component* b :
             std::initializer_list<juce::Component*>{ &play, &stop, &next, &rec, &primary, &plain })
        {
            // The text buttons are sized to their labels: 200 px for the report button, 90 for
            // REC, and 140 for the icon buttons and Continue.
            b->setBounds (row.removeFromLeft (b == &plain ? 200 : b == &rec ? 90 : 140));
            row.removeFromLeft (16);
        }
        other.removeFromTop (20);
        row = other.removeFromTop (30);
        tick.setBounds (row.removeFromLeft (200));
        untick.setBounds (row.removeFromLeft (200));
    }

private:
    ui::LitButton muteOn{ "MUTE", look::colour (look::alert), juce::Colours::white },
        muteOff{ "MUTE", look::colour (look::alert), juce::Colours::white };
    ui::LitButton listenOn{ "LISTEN", look::colour (look::warning), look::colour (look::textOnAccent) },
        listenOff{ "LISTEN", look::colour (look::warning), look::colour (look::textOnAccent) };
    ui::LitButton eqOn{ "EQ", look::colour (look::information), look::colour (look::textOnAccent) },
        eqOff{ "EQ", look::colour (look::information), look::colour (look::textOnAccent) };
    ui::LitButton disabled{ "LOW CUT", look::colour (look::information), look::colour (look::textOnAccent) };
    ui::IconButton play{ "Play", ui::IconKind::play }, stop{ "Stop", ui::IconKind::stop },
        next{ "Next", ui::IconKind::next };
    juce::TextButton rec, primary, plain;
    juce::ToggleButton tick{ "Repeat the list" }, untick{ "Play next automatically" };
};
} // namespace

void BackgroundCache::draw (juce::Graphics& g, const juce::Component& c,
                            const std::function<void (juce::Graphics&)>& paint)
{
    // Paints at physical pixels. On a 2x screen an 800 by 600 component gets a 1600 by 1200 image,
    // drawn back at 1 / scale so it covers 800 by 600 again.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // jmax keeps an empty component from asking for a zero-sized image.
    const auto w = juce::jmax (1, juce::roundToInt (static_cast<float> (c.getWidth()) * scale));
    const auto h = juce::jmax (1, juce::roundToInt (static_cast<float> (c.getHeight()) * scale));
    // A null image means invalidate was called. A change of scale also changes w or h, so it
    // repaints here too.
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        paint (ig);
    }
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

// Every name here is handled by showScene, so the list and that chain of names must be kept in
// step.
const juce::StringArray& Gallery::sceneNames()
{
    static const juce::StringArray names{ "console", "mixing", "eq1",  "faders",  "meters",
                                          "signs",   "tones",  "hold", "buttons", "loudness" };
    return names;
}

Gallery::Gallery (Engine& e)
    : engine (e)
    , logo (boothLogo())
{
    look::BoothLook::installed();
    setOpaque (true);
    // Pages are laid out at this fixed design size; the console page's split is worked out from
    // the width it gets here.
    setSize (booth::designWidth, booth::designHeight);
    showScene ("console");
}

Gallery::~Gallery() = default;

bool Gallery::showScene (const juce::String& name)
{
    std::unique_ptr<juce::Component> next;
    // Holds a SafePointer, so an EQ button that fires after the Gallery has gone does nothing.
    const auto openEditor = [safe = juce::Component::SafePointer<Gallery> (this)] (int index)
    {
        if (safe != nullptr)
            safe->openEq (index);
    };
    // These three names share the console page; only the steps after the swap differ.
    if (name == "console" || name == "mixing" || name == "eq1")
        next = std::make_unique<ConsolePage> (engine, openEditor);
    else if (name == "faders")
        next = std::make_unique<FadersPage>();
    else if (name == "meters")
        next = std::make_unique<MetersPage>();
    else if (name == "signs")
        next = std::make_unique<SignsPage>();
    else if (name == "tones")
        next = std::make_unique<TonesPage>();
    else if (name == "hold")
        next = std::make_unique<HoldPage>();
    else if (name == "buttons")
        next = std::make_unique<ButtonsPage>();
    else if (name == "loudness")
        next = std::make_unique<LoudnessPage>();
    else
        return false;

    // Any open editor is closed, then the move assignment destroys the old page, which removes it
    // from this component.
    editor.reset();
    page = std::move (next);
    scene = name;
    // The title painted into the cache includes the scene name, so a new scene must repaint it
    // even at the same size.
    background.invalidate();
    addAndMakeVisible (*page);
    resized();
    repaint();

    // "mixing": the operator listening to SOUND BOARD alone; the levels, mutes and EQs come from
    // the settings and the command line. "eq1": fine tuning MICROPHONE with HI MID picked.
    if (name == "mixing")
        engine.setStripListen (Engine::soundBoard, true);
    if (name == "eq1")
    {
        // openEq always leaves an editor open, so editor is not null for the selectDot that
        // follows.
        openEq (Engine::microphone);
        editor->selectDot (2);
    }
    return true;
}

void Gallery::openEq (int stripIndex)
{
    // Clamps into the strip range, so -1 opens the first strip and any number past the last opens
    // the last.
    const int index = juce::jlimit (0, Engine::numStrips - 1, stripIndex);
    editor.reset(); // the engine taps one strip at a time
    editor = std::make_unique<ui::EqEditor> (engine, index, stripNames[index]);
    // The editor asks to close from inside its own handlers: it is deleted after they return.
    editor->onDone = [safe = juce::Component::SafePointer<Gallery> (this), e = editor.get()]
    {
        // Runs later on the message thread, after the editor's handler that called onDone has
        // returned.
        juce::MessageManager::callAsync (
            [safe, e]
            {
                // Closes only the editor that asked. If another editor replaced it before this
                // ran, e no longer matches and the new one stays open.
                if (safe != nullptr && safe->editor.get() == e)
                    safe->editor.reset();
            });
    };
    addAndMakeVisible (*editor);
    editor->setBounds (getLocalBounds());
    // Keyboard focus can only go to a showing component. A Gallery built off screen still opens
    // the editor, just without focus.
    if (isShowing())
        editor->grabKeyboardFocus();
}

void Gallery::paint (juce::Graphics& g)
{
    background.draw (g, *this, [this] (juce::Graphics& bg) { paintStill (bg); });
}

void Gallery::paintStill (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (
        look::colour (look::windowTopFill), 0.0f, look::colour (look::windowFill), static_cast<float> (getHeight())));
    g.fillAll();

    const juce::Rectangle<float> logoArea (16.0f, 16.0f, 64.0f, 64.0f);
    juce::Path rounded;
    // The logo's corners are rounded by 22% of its width: 0.22 * 64 gives about 14 px.
    rounded.addRoundedRectangle (logoArea, 0.22f * logoArea.getWidth());
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rounded);
        g.drawImage (logo, logoArea, juce::RectanglePlacement::stretchToFit);
    }
    g.setColour (look::colour (look::text));
    g.setFont (look::font (26.0f, true));
    g.drawText ("Lumenhall Sound Booth", juce::Rectangle<int> (96, 16, 520, 38), juce::Justification::centredLeft);
    auto caption = look::font (10.5f, true);
    caption.setExtraKerningFactor (0.07f);
    g.setFont (caption);
    g.setColour (look::colour (look::textDim));
    // The scene name is part of this cached picture, which is why showScene invalidates the cache.
    g.drawText ("CONSOLE WIDGETS  -  " + scene.toUpperCase(), juce::Rectangle<int> (97, 54, 520, 20),
                juce::Justification::centredLeft);
}

void Gallery::resized()
{
    background.invalidate();
    // setSize in the constructor runs this before the first page exists.
    if (page == nullptr)
        return;
    // The console page leaves the header's left for the logo and title and puts its sign at
    // the right; the other pages start below the header.
    if (scene == "console" || scene == "mixing" || scene == "eq1")
        page->setBounds (getLocalBounds());
    else
        page->setBounds (getLocalBounds().withTrimmedTop (80));
    // The editor covers the whole gallery, header included, in front of the page.
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}
