/*
 * Builds one console strip, hands each control's change to an engine call, and pulls the engine's
 * state back into the controls. The constructor creates the parts, some of them only for certain
 * strips, and ends with a first show so the view starts current. The owner calls show and
 * showLevels each tick; both compare against cached values such as shownGain, shownMute,
 * shownTitle, the knobs' seen fields and thumbSignature, and repaint only what differs. resized
 * lays the parts out with Column, and paintBackground serves both paint and the meter's backdrop.
 */
#include "ui/StripView.h"

#include "engine/Engine.h"
#include "engine/LoudnessMeter.h"
#include "ui/BoothLook.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace
{
// These tips read the same on every strip. The MUTE, LISTEN, fader, meter and picker tips depend
// on master or SONGS and are built in the constructor.
const juce::String eqTip ("EQ: lit means the four tone knobs are working. Press it to hear the sound without them, "
                          "and again to bring them back.");
const juce::String lowCutTip ("LOW CUT: takes out low rumble like handling noise, wind and hum. Good on microphones.");
const juce::String pluginsTip ("PLUGINS: add extra sound tools (VST3) to this channel. It lights when one is in use.");

/** The strip's column, handed out top to bottom: every gap and height is limited by what is
    left. */
struct Column
{
    // x and width never change; top is the next free y, and left is how many pixels remain below
    // it.
    int x, width, top, left;
    // The request is clamped to 0..left, so the column never runs past its foot. For example, with
    // left 10, skip (16) moves top by 10 and leaves 0; a negative request moves nothing.
    void skip (int want)
    {
        const auto v = juce::jlimit (0, left, want);
        top += v;
        left -= v;
    }
    // The height is clamped the same way skip clamps it, so once left reaches 0, each further row
    // comes back zero-high at the bottom.
    juce::Rectangle<int> row (int want)
    {
        const juce::Rectangle<int> r (x, top, width, juce::jlimit (0, left, want));
        skip (want);
        return r;
    }
};
} // namespace

// The index is clamped, so an out-of-range one lands on the first or last strip. master, eqThumb,
// faderControl and meterControl all use the clamped stripIndex, which works only because it is
// declared before them.
StripView::StripView (Engine& e, int index, const juce::String& name)
    : engine (e)
    , stripIndex (juce::jlimit (0, Engine::numStrips - 1, index))
    , master (stripIndex == Engine::toListeners)
    , stripName (name)
    , eqThumb (e, stripIndex)
    , eqSwitch ("EQ", look::colour (look::information), look::colour (look::textOnAccent))
    , lowCutSwitch ("LOW CUT", look::colour (look::information), look::colour (look::textOnAccent))
    , muteSwitch ("MUTE", look::colour (look::alert), juce::Colours::white)
    , pluginsSwitch ("PLUGINS", look::colour (look::text), look::colour (look::textOnAccent))
    , faderControl (e, stripIndex, master, name)
    , meterControl (e, stripIndex, master, name)
{
    setTitle (name);
    setOpaque (true); // what changes in it redraws without the console under it
    for (int d = 0; d < StripEqSettings::numDots; ++d)
    {
        knobs[static_cast<size_t> (d)] = std::make_unique<ui::EqKnob> (e, stripIndex, d);
        addAndMakeVisible (*knobs[static_cast<size_t> (d)]);
    }
    addAndMakeVisible (eqThumb);
    for (auto* b : { &eqSwitch, &lowCutSwitch, &muteSwitch, &pluginsSwitch })
        addAndMakeVisible (b);
    addAndMakeVisible (faderControl);
    addAndMakeVisible (meterControl);
    // Only the master gets a loudness readout and only the other strips get LISTEN, so both are
    // null-checked wherever they are used.
    if (master)
    {
        loudness = std::make_unique<ui::LoudnessReadout>();
        addAndMakeVisible (*loudness);
    }
    if (! master)
    {
        listenSwitch =
            std::make_unique<ui::LitButton> ("LISTEN", look::colour (look::warning), look::colour (look::textOnAccent));
        listenSwitch->setClickingTogglesState (true);
        listenSwitch->setTooltip ("LISTEN: hear only this channel in your headphones. Listeners are not affected.");
        // Clicking toggles the state before onClick runs, so the engine receives the new state.
        listenSwitch->onClick = [this] { engine.setStripListen (stripIndex, listenSwitch->getToggleState()); };
        addAndMakeVisible (*listenSwitch);
    }
    // SONGS has no picker. The master's picker chooses an output for the headphones; every other
    // strip's picker chooses an input.
    if (stripIndex != Engine::songs)
    {
        devicePicker = std::make_unique<juce::ComboBox> (name + " source");
        devicePicker->setTextWhenNothingSelected (master ? "No headphones picked" : "Pick sound input");
        devicePicker->setTooltip (master ? "Pick where your headphones are plugged in. You hear exactly what "
                                           "listeners hear, with the EQ."
                                         : "Pick where this channel's sound comes from.");
        devicePicker->onChange = [this] { pickerChanged(); };
        addAndMakeVisible (*devicePicker);
    }

    eqSwitch.setTooltip (eqTip);
    lowCutSwitch.setTooltip (lowCutTip);
    muteSwitch.setTooltip (master ? "MUTE: silences everything listeners hear. Red means it is muted."
                                  : "MUTE: silences this channel for listeners. Red means it is muted.");
    pluginsSwitch.setTooltip (pluginsTip);
    // PLUGINS does not toggle: its lit look comes only from forceLit, which follows the strip's
    // plugin count.
    for (auto* b : { &eqSwitch, &lowCutSwitch, &muteSwitch })
        b->setClickingTogglesState (true);
    eqSwitch.setTitle (name + " EQ");
    lowCutSwitch.setTitle (name + " low cut");
    muteSwitch.setTitle (name + " mute");
    pluginsSwitch.setTitle (name + " plugins");
    eqSwitch.onClick = [this] { engine.setEqIn (stripIndex, eqSwitch.getToggleState()); };
    lowCutSwitch.onClick = [this] { engine.setLowCut (stripIndex, lowCutSwitch.getToggleState()); };
    muteSwitch.onClick = [this] { engine.setStripMute (stripIndex, muteSwitch.getToggleState()); };
    pluginsSwitch.onClick = [this]
    {
        if (onOpenPlugins)
            onOpenPlugins (stripIndex);
    };

    faderControl.setTooltip (master ? "The main volume of everything listeners hear. Double-click to go to 0, the "
                                      "normal level. Mouse wheel for small steps."
                                    : "Volume for this channel. Double-click to go to 0, the normal level. Mouse "
                                      "wheel for small steps.");
    faderControl.onChange = [this]
    {
        // The readout follows a drag at once instead of waiting for the next tick; show then finds
        // state.gain equal to shownGain and skips a second repaint.
        shownGain = faderControl.shownGain();
        repaint (readout);
    };
    meterControl.setTooltip (master ? "How loud the sound going to listeners is. Green is good, amber is strong, red "
                                      "is too loud. LIMIT glows when the safety limiter is holding the sound back."
                                    : "How loud this channel is going out. Green is good, amber is strong, red is too "
                                      "loud. CLIP stays lit until you click it.");
    // The meter's pictures hold the strip beneath it, so a tick redraws the meter alone.
    meterControl.setBackdrop (
        [this] (juce::Graphics& g)
        {
            // paintBackground draws in strip coordinates, so the origin is moved to the meter's
            // corner to put the strip's own pixels beneath the meter.
            g.addTransform (juce::AffineTransform::translation (static_cast<float> (-meterControl.getX()),
                                                                static_cast<float> (-meterControl.getY())));
            paintBackground (g);
        });

    eqThumb.onClick = [this]
    {
        if (onOpenEq)
            onOpenEq (stripIndex);
    };

    // The chain reports on the message thread; a problem it reports (a crash, a stall, a plugin
    // that would not open) goes to the operator at once.
    pluginWatch = engine.watchPlugins (stripIndex, [this] { pluginsChanged(); });

    // The picker and controls start filled rather than waiting for the owner's first tick.
    refreshDevices();
    show (engine.stripState (stripIndex), currentSongTitle());
}

StripView::~StripView()
{
    // The watch holds a callback that captures this, and resetting it here drops it before any
    // member is destroyed.
    pluginWatch.reset();
}

void StripView::pluginsChanged()
{
    // The problem is taken from the engine only when someone can be told. Without onNotice it is
    // left there.
    if (onNotice)
        if (const auto problem = engine.takePluginProblem (stripIndex); problem.isNotEmpty())
            onNotice (problem);
    // The lit state is updated here as well as in show, so the button follows a chain change
    // without waiting for the next tick.
    const bool lit = engine.stripState (stripIndex).pluginCount > 0;
    if (lit != pluginsSwitch.forceLit)
    {
        pluginsSwitch.forceLit = lit;
        pluginsSwitch.repaint();
    }
    if (onPluginsChanged)
        onPluginsChanged();
}

void StripView::refreshDevices()
{
    if (devicePicker == nullptr)
        return;
    // Refilling without notification keeps pickerChanged from running and re-applying the device.
    // Id 1 is the "none" entry, and devices start at id 2.
    devicePicker->clear (juce::dontSendNotification);
    devicePicker->addItem (master ? "No headphones" : "Nothing", 1);
    devicePicker->addItemList (master ? Engine::outputDeviceNames() : Engine::inputDeviceNames(), 2);
    const auto current = master ? engine.headphonesName() : engine.sourceName (stripIndex);
    // An empty name leaves nothing selected, so the textWhenNothingSelected prompt shows.
    if (current.isNotEmpty())
        devicePicker->setText (current, juce::dontSendNotification);
}

void StripView::pickerChanged()
{
    // Id 1 means "none" and is sent as an empty name; any other choice is sent by its text.
    const auto name = devicePicker->getSelectedId() == 1 ? juce::String() : devicePicker->getText();
    const auto message = master ? engine.setHeadphones (name) : engine.setSource (stripIndex, name);
    // onSourcePicked fires whether or not the engine reported a problem, because the choice itself
    // is what the settings keep.
    if (message.isNotEmpty() && onNotice)
        onNotice (message);
    if (onSourcePicked)
        onSourcePicked();
}

juce::String StripView::currentSongTitle() const
{
    const auto songs = engine.getSongs();
    const auto current = engine.currentSong();
    // A current index outside the list, such as a negative one, gives an empty title, which paint
    // shows as "No song playing".
    return juce::isPositiveAndBelow (current, static_cast<int> (songs.size()))
               ? songs[static_cast<size_t> (current)].title
               : juce::String();
}

void StripView::poll()
{
    show (engine.stripState (stripIndex), currentSongTitle());
    // Only the master takes the limiter reduction; the other strips pass 0 and leave it untaken.
    showLevels (engine.levels (stripIndex), master ? engine.takeLimiterReductionDb() : 0.0f);
}

void StripView::showLevels (const StripLevels& levels, float reductionDb)
{
    // The reading starts from what meterControl.take returns; only the clip latch and the limiter
    // reduction are overwritten before it is shown.
    auto reading = meterControl.take();
    reading.clipLatched = levels.clipLatched;
    reading.reductionDb = reductionDb;
    meterControl.show (reading);
    if (loudness != nullptr)
    {
        const auto& meter = engine.loudness();
        loudness->setReading (meter.shortTermLufs(), meter.recentTruePeakDbtp());
    }
}

void StripView::show (const StripState& state, const juce::String& songTitle)
{
    const auto& eq = state.eq;
    const bool eqIn = eq.eqIn;
    for (size_t d = 0; d < StripEqSettings::numDots; ++d)
    {
        auto& k = *knobs[d];
        bool changed = false;
        const auto freq = eq.freqHz[d];
        // Each knob caches the frequency and the EQ state it last drew, so it repaints only when
        // one of them changes.
        if (freq != k.seenFreq || eqIn != k.seenEqIn)
        {
            k.seenFreq = freq;
            k.seenEqIn = eqIn;
            changed = true;
        }
        // A knob being dragged keeps the operator's value; the mixer follows it anyway.
        const auto gain = eq.gainDb[d];
        // The 0.001 tolerance keeps float noise from resetting the knob each tick. A knob under
        // the mouse keeps the operator's value.
        if (! k.isMouseButtonDown() && std::abs (gain - k.getValue()) > 0.001)
        {
            k.setValue (gain, juce::dontSendNotification);
            changed = true;
        }
        if (changed)
            k.repaint();
    }

    // The thumb repaints only when its signature differs from the one last seen.
    if (const auto s = ui::EqThumb::signatureOf (eq); s != thumbSignature)
    {
        thumbSignature = s;
        eqThumb.repaint();
    }

    // Setting toggles without notification keeps onClick from firing and sending the same value
    // back to the engine.
    eqSwitch.setToggleState (eqIn, juce::dontSendNotification);
    lowCutSwitch.setToggleState (eq.lowCut, juce::dontSendNotification);
    muteSwitch.setToggleState (state.muted, juce::dontSendNotification);
    if (listenSwitch != nullptr)
        listenSwitch->setToggleState (state.listening, juce::dontSendNotification);

    if (const bool lit = state.pluginCount > 0; lit != pluginsSwitch.forceLit)
    {
        pluginsSwitch.forceLit = lit;
        pluginsSwitch.repaint();
    }

    faderControl.showGain (state.gain);
    if (state.gain != shownGain || state.muted != shownMute)
    {
        shownGain = state.gain;
        shownMute = state.muted;
        repaint (readout);
    }
    // Only SONGS shows a title; on other strips it stays empty, so their picker row never repaints
    // from here.
    const auto title = stripIndex == Engine::songs ? songTitle : juce::String();
    if (title != shownTitle)
    {
        shownTitle = title;
        repaint (pickerRow);
    }
}

// Mute is checked first, so a muted strip reads MUTED at any gain. For example, gain 0.5 gives
// 20·log10 0.5 ≈ -6.02, shown as "-6.0 dB"; gain 1.5 gives about +3.52, shown as "+3.5 dB". Any
// gain at or below 0.00004 reads "off".
juce::String StripView::readoutText (float gain, bool muted)
{
    if (muted)
        return "MUTED";
    if (gain <= 0.00004f)
        return "off";
    const auto db = juce::jmax (20.0f * std::log10 (gain), -100.0f);
    // Values within 0.05 dB of zero are shown as "0.0 dB", so rounding never shows "-0.0 dB".
    if (std::abs (db) < 0.05f)
        return "0.0 dB";
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

void StripView::resized()
{
    // A 7-pixel margin sits on each side, and the width is floored at 0 for very narrow strips.
    const int cx = 7, cw = juce::jmax (getWidth() - 14, 0);
    Column c{ cx, cw, 0, getHeight() };

    c.skip (6);
    header = c.row (26);
    c.skip (5);
    caption = c.row (11);
    c.skip (2);
    pickerRow = c.row (24);
    c.skip (5);
    // The upper groove sits 3 pixels above the first knob.
    grooveTopY = c.top - 3;

    // From the foot: 5 pixels empty, the readout, and a 4-pixel gap above it.
    c.left -= juce::jmin (5, c.left);
    // The readout is carved from the foot before anything else, so the knobs, buttons and fader
    // share only what remains. It is centred and at most 96 pixels wide.
    const int readoutHeight = juce::jmin (20, c.left);
    c.left -= readoutHeight;
    const int readoutWidth = juce::jmin (cw, 96);
    readout = { cx + (cw - readoutWidth) / 2, c.top + c.left, readoutWidth, readoutHeight };
    c.left -= juce::jmin (4, c.left);

    const int u = c.left;
    // For example, with u = 600, bh = 600/21 = 28, clamped to 27, and kh = (600 − 81 − 222)/4 =
    // 74, clamped to 58. With u = 420, bh = 20, raised to 22, and kh = 33, raised to 40.
    const int bh = juce::jlimit (22, 27, u / 21);
    const int kh = juce::jlimit (40, 58, (u - 3 * bh - 222) / 4);

    // Dots are placed from the last index down, so the highest index sits at the top.
    for (int d = StripEqSettings::numDots - 1; d >= 0; --d) // HIGH at the top
        knobs[static_cast<size_t> (d)]->setBounds (c.row (kh));
    c.skip (4);
    eqThumb.setBounds (c.row (24));
    c.skip (6);

    // Two buttons side by side: the left one half the width less 2, the right one the rest
    // after a 4-pixel gap.
    const int halfWidth = juce::jmin (cw, cw / 2 - 2);
    // For example, with cw = 86, halfWidth = 41: the left button gets 41, the gap 4, and the right
    // button the remaining 41.
    const auto pair = [halfWidth] (juce::Rectangle<int> row, juce::Component& left, juce::Component& right)
    {
        left.setBounds (row.removeFromLeft (juce::jmax (0, halfWidth)));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
        right.setBounds (row);
    };
    pair (c.row (bh), eqSwitch, lowCutSwitch);
    c.skip (4);
    if (listenSwitch != nullptr)
        pair (c.row (bh), muteSwitch, *listenSwitch);
    else
        muteSwitch.setBounds (c.row (bh));
    c.skip (4);
    pluginsSwitch.setBounds (c.row (bh));
    c.skip (5);
    // The lower groove sits 2 pixels above where the fader area begins after the last skip.
    grooveBottomY = c.top - 2;
    c.skip (4);

    const auto area = c.row (c.left);
    // Worked for a non-master with cw = 86: mw = 17, raised to 22; fw = min (96, 56) = 56; s = 2.
    // The fader then sits at cx + 2 and is 56 wide, and the meter sits at cx + 62 and is 22 wide.
    const int mw = master ? juce::jlimit (48, 70, 2 * cw / 5) : juce::jlimit (22, 30, cw / 5);
    const int fw = juce::jmin (master ? 120 : 96, cw - mw - 8);
    const int s = (cw - fw - mw) / 3;
    faderControl.setBounds (cx + s, area.getY(), juce::jmax (0, juce::jmin (cw - 2 * s - mw, fw)), area.getHeight());
    if (loudness != nullptr)
    {
        // The loudness readout stands under the meter, as wide as it.
        const int lh = juce::jmin (20, area.getHeight() / 4);
        meterControl.setBounds (cx + cw - s - mw, area.getY(), mw, area.getHeight() - lh - 4);
        loudness->setBounds (cx + cw - s - mw - 4, area.getBottom() - lh, mw + 8, lh);
    }
    else
        meterControl.setBounds (cx + cw - s - mw, area.getY(), mw, area.getHeight());
    // This must follow the meter's new bounds, because its stored backdrop was drawn for the old
    // size.
    meterControl.backdropChanged(); // the strip's gradient beneath it spans the new height

    if (devicePicker != nullptr)
        devicePicker->setBounds (pickerRow);
}

void StripView::paint (juce::Graphics& g)
{
    paintBackground (g);

    // The picker row is free on SONGS because that strip has no picker, so the song title is drawn
    // there instead.
    if (stripIndex == Engine::songs && ! pickerRow.isEmpty())
    {
        look::drawWell (g, pickerRow.toFloat(), 4.0f, look::colour (look::fieldFill));
        const bool playing = shownTitle.isNotEmpty();
        g.setColour (playing ? look::colour (look::accentLight) : look::colour (look::textDim));
        g.setFont (look::font (13.0f));
        g.drawText (playing ? shownTitle : juce::String ("No song playing"), pickerRow.reduced (7, 0),
                    juce::Justification::centredLeft, true);
    }

    if (! readout.isEmpty())
    {
        look::drawWell (g, readout.toFloat(), 3.0f, look::colour (look::readoutFill));
        // A muted readout is drawn in the meter's high colour.
        g.setColour (shownMute ? look::colour (look::meterHigh) : look::colour (look::text));
        g.setFont (look::font (13.0f, true));
        g.drawText (readoutText (shownGain, shownMute), readout, juce::Justification::centred, false);
    }
}

void StripView::paintBackground (juce::Graphics& g) const
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setGradientFill (
        juce::ColourGradient::vertical (look::colour (look::stripTop), 0.0f, look::colour (look::stripBottom), h));
    g.fillAll();
    // These two 1-pixel columns at x 0 and 1 draw the strip's left edge, first dark and then faint
    // light.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (0.0f, 0.0f, 1.0f, h);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.fillRect (1.0f, 0.0f, 1.0f, h);

    // Header in the strip's accent colour.
    const auto accent = look::stripAccent (stripIndex);
    const auto hb = header.toFloat();
    if (! hb.isEmpty())
    {
        g.setGradientFill (
            juce::ColourGradient::vertical (accent.brighter (0.25f), hb.getY(), accent.darker (0.28f), hb.getBottom()));
        g.fillRoundedRectangle (hb, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.drawLine (hb.getX() + 4.0f, hb.getY() + 0.5f, hb.getRight() - 4.0f, hb.getY() + 0.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (hb.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (look::colour (look::text));
        // The font size follows the header's width: a 120-pixel header gives 12.5, and the result
        // stays between 11 and 14.5.
        g.setFont (ui::kerned (look::font (juce::jlimit (11.0f, 14.5f, hb.getWidth() / 9.6f), true)));
        g.drawText (stripName, header, juce::Justification::centred, true);
    }

    g.setColour (look::colour (look::textDim));
    g.setFont (ui::kerned (look::font (8.5f, true)));
    const char* captionText = master                        ? "HEADPHONES FOR THE SOUND MAN"
                              : stripIndex == Engine::songs ? "NOW PLAYING"
                                                            : "SOUND INPUT";
    g.drawText (captionText, caption, juce::Justification::centredLeft, true);

    // The grooves run from x 7 to 6 pixels short of the right edge, at the heights that resized
    // stored.
    look::drawGroove (g, 7.0f, w - 6.0f, static_cast<float> (grooveTopY));
    look::drawGroove (g, 7.0f, w - 6.0f, static_cast<float> (grooveBottomY));
}
