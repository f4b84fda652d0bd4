/*
 * An overlay for one strip's EQ: a centred panel with a log-frequency graph whose draggable dots
 * set each band's frequency, gain and width, plus EQ and LOW CUT switches, a low-cut frequency
 * slider, presets and Flat. The settings live in the engine: every paint and timer tick reads them
 * back through eqNow and every edit is written straight to it, so the editor itself keeps only
 * selection, hover and drag state. Each tick drains the engine's tap into the analyser and
 * repaints only the opaque graph layer. resized must run before painting, since it sets the graph
 * rectangle all coordinate conversions use. Closing is left to onDone.
 */
#include "ui/EqEditor.h"

#include "engine/Engine.h"
#include "ui/BoothLook.h"
#include "ui/EqKnob.h"
#include "ui/WidgetSupport.h"

#include <cmath>

namespace ui
{
// Each preset's command goes unparsed to engine.setEqPreset; its name and tooltip label its
// button.
const std::array<EqEditor::Preset, 3> EqEditor::presets{ {
    { "Clearer voice", "low=0,lomid=-2,lomid.f=300,himid=+3,himid.f=3000,high=0,lowcut=100",
      "A little more clearness, a little less mud, and the rumble taken out. A good place to start for a "
      "preacher's microphone." },
    { "Less boom", "low=-4,lomid=-2.5,lomid.f=250,himid=0,high=0,lowcut=80",
      "Takes the boom and rumble down. Try it when the sound is thick or boomy." },
    { "Warmer", "low=+3,low.f=200,lomid=0,himid=-1.5,himid.f=3500,himid.q=0.8,high=-1.5,high.f=8000",
      "A little more bass and a little less edge. Try it when the sound is thin or harsh." },
} };

namespace
{
// The graph's vertical scale: its top and bottom edges are +18 and -18 dB, its centre 0 dB.
constexpr float dbRange = 18.0f;
// How near, in pixels, the mouse must be to a dot's centre for dotAt to pick it.
constexpr float dotReach = 18.0f;

} // namespace

/** The graph, drawn as an opaque child of its own: the spectrum moves 25 times a second, and
    the see-through overlay and panel are then not drawn again under it (the window still paints
    what lies under the editor there). The mouse goes through it to the editor. */
class EqEditor::GraphLayer : public juce::Component
{
public:
    explicit GraphLayer (EqEditor& e)
        : editor (e)
    {
        setOpaque (true);
        setInterceptsMouseClicks (false, false);
    }
    void paint (juce::Graphics& g) override
    {
        // Shifting by the layer's own position lets paintGraph draw in the editor's coordinates,
        // with the graph rectangle as the editor computed it.
        g.addTransform (
            juce::AffineTransform::translation (static_cast<float> (-getX()), static_cast<float> (-getY())));
        editor.paintGraph (g);
    }

private:
    EqEditor& editor;
};

EqEditor::EqEditor (Engine& e, int stripIndex, const juce::String& titleText)
    : engine (e)
    , strip (juce::jlimit (0, Engine::numStrips - 1, stripIndex))
    , title (titleText)
    , eqSwitch ("EQ", look::colour (look::information), look::colour (look::textOnAccent))
    , lowCutSwitch ("LOW CUT", look::colour (look::information), look::colour (look::textOnAccent))
{
    setTitle ("Fine tune the EQ of " + title);
    eqSwitch.setClickingTogglesState (true);
    eqSwitch.setTooltip ("EQ: lit means the four dots are working. Press it to hear the sound without them, and again "
                         "to bring them back.");
    // The switches write to the engine on click; the timer later reads the state back, so what is
    // shown follows the engine.
    eqSwitch.onClick = [this] { engine.setEqIn (strip, eqSwitch.getToggleState()); };
    lowCutSwitch.setClickingTogglesState (true);
    lowCutSwitch.setTooltip ("LOW CUT: takes out low rumble like handling noise, wind and hum.");
    lowCutSwitch.onClick = [this] { engine.setLowCut (strip, lowCutSwitch.getToggleState()); };
    // The starting states are set without notification, so opening the editor writes nothing to
    // the engine.
    const auto settings = eqNow();
    eqSwitch.setToggleState (settings.eqIn, juce::dontSendNotification);
    lowCutSwitch.setToggleState (settings.lowCut, juce::dontSendNotification);

    lowCutFrequency.setSliderStyle (juce::Slider::LinearHorizontal);
    lowCutFrequency.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 22);
    lowCutFrequency.setRange (StripEqSettings::minLowCutHz, StripEqSettings::maxLowCutHz, 1.0);
    // Half the slider's travel lies below 100 Hz.
    lowCutFrequency.setSkewFactorFromMidPoint (100.0);
    lowCutFrequency.setTextValueSuffix (" Hz");
    lowCutFrequency.setDoubleClickReturnValue (true, StripEqSettings::defaultLowCutHz);
    lowCutFrequency.setValue (settings.lowCutHz, juce::dontSendNotification);
    lowCutFrequency.setTooltip ("Where LOW CUT starts. 80 is usual. Higher takes out more of the low sound.");
    lowCutFrequency.setTitle ("Low cut frequency");
    // Moving the frequency also turns LOW CUT on, so the change is heard at once.
    lowCutFrequency.onValueChange = [this]
    {
        engine.setLowCutFrequency (strip, static_cast<float> (lowCutFrequency.getValue()));
        engine.setLowCut (strip, true);
    };

    look::styleButton (flat, "Flat", look::colour (look::buttonFill), 14.0f);
    flat.setColour (juce::TextButton::textColourOffId, look::colour (look::text));
    flat.setTooltip (
        "Flat: puts every dot back to 0 and turns LOW CUT off. The sound is then left just as it comes in.");
    flat.onClick = [this]
    {
        engine.setEqFlat (strip);
        // -1 deselects, so the info box shows its prompt again.
        selected = -1;
        repaint();
    };
    look::stylePrimary (done);
    done.setButtonText ("Done");
    done.onClick = [this] { close(); };

    for (size_t i = 0; i < presets.size(); ++i)
    {
        auto& b = presetButtons[i];
        b = std::make_unique<juce::TextButton>();
        look::styleButton (*b, presets[i].name, look::colour (look::selectionFill), 14.0f);
        b->setColour (juce::TextButton::textColourOffId, look::colour (look::text));
        b->setTooltip (presets[i].tooltip);
        // The command is copied into the lambda as a juce::String.
        b->onClick = [this, command = juce::String (presets[i].command)]
        {
            engine.setEqPreset (strip, command); // nothing of the earlier settings stays
            selected = -1;
            repaint();
        };
    }

    layer = std::make_unique<GraphLayer> (*this);
    addAndMakeVisible (*layer);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &eqSwitch, &lowCutSwitch, &lowCutFrequency, &flat, &done })
        addAndMakeVisible (c);
    for (auto& b : presetButtons)
        addAndMakeVisible (*b);

    // The spectrum starts from what the strip plays from now on.
    engine.setTapStrip (strip);
    // Reads and discards 1024-sample chunks until readTap returns 0 or less.
    while (engine.readTap (tapChunk.data(), 1024) > 0)
    {
    }

    setWantsKeyboardFocus (true);
    startTimerHz (ticksPerSecond);
}

juce::String EqEditor::gainText (float db)
{
    // Values within 0.05 of zero read plainly as 0.0 dB, with no sign.
    if (std::abs (db) < 0.05f)
        return "0.0 dB";
    // Positive values get an explicit plus: 3 gives "+3.0 dB", -2.5 gives "-2.5 dB".
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String EqEditor::frequencyText (float hz)
{
    if (hz >= 1000.0f)
    {
        // Two decimals, then trailing zeros and a bare point are trimmed: 3000 gives "3.00" and
        // then "3 kHz", 1500 gives "1.5 kHz", 1250 gives "1.25 kHz".
        auto text = juce::String (hz / 1000.0f, 2);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text + " kHz";
    }
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String EqEditor::widthText (float width)
{
    // Under 0.75 is wide and over 1.8 narrow: 0.8 reads "width: medium (0.8)".
    const char* word = width < 0.75f ? "wide" : width > 1.8f ? "narrow" : "medium";
    return juce::String ("width: ") + word + " (" + juce::String (width, 1) + ")";
}

EqEditor::~EqEditor()
{
    // The timer stops before the tap strip is cleared, so no tick reads the tap in between.
    stopTimer();
    engine.setTapStrip (-1);
}

void EqEditor::selectDot (int dotIndex)
{
    // Any index outside the dots, including -1, clears the selection.
    selected = juce::isPositiveAndBelow (dotIndex, StripEqSettings::numDots) ? dotIndex : -1;
    repaint();
}

void EqEditor::close()
{
    if (onDone)
        onDone();
}

//==============================================================================
float EqEditor::xOfFrequency (double hz) const
{
    // A log axis from 20 Hz at the left edge to 20 kHz (20 × 1000) at the right: 632 Hz, the
    // geometric middle, lands halfway across.
    return graph.getX() + graph.getWidth() * static_cast<float> (std::log (hz / 20.0) / std::log (1000.0));
}

double EqEditor::frequencyAtX (float x) const
{
    // The inverse of xOfFrequency; a zero-width graph maps every x to 20 Hz, and x outside the
    // graph gives frequencies beyond 20 Hz to 20 kHz, which callers clamp.
    const auto share = graph.getWidth() > 0.0f ? (x - graph.getX()) / graph.getWidth() : 0.0f;
    return 20.0 * std::pow (1000.0, static_cast<double> (share));
}

float EqEditor::yOfDb (double db) const
{
    // 0 dB at the vertical centre, +18 at the top and -18 at the bottom; larger values fall
    // outside the graph.
    return graph.getY() + graph.getHeight() / 2.0f - static_cast<float> (db / dbRange) * graph.getHeight() / 2.0f;
}

juce::Point<float> EqEditor::dotPosition (int dotIndex) const
{
    const auto settings = eqNow();
    // An index out of range is clamped to the nearest dot rather than rejected.
    const auto d = static_cast<size_t> (juce::jlimit (0, StripEqSettings::numDots - 1, dotIndex));
    return { xOfFrequency (settings.freqHz[d]), yOfDb (settings.gainDb[d]) };
}

int EqEditor::dotAt (juce::Point<float> p) const
{
    int best = -1;
    // Starting from dotReach means only dots strictly closer than 18 px can win; if none is, the
    // result is -1.
    float bestDistance = dotReach;
    for (int d = 0; d < StripEqSettings::numDots; ++d)
    {
        const auto distance = dotPosition (d).getDistanceFrom (p);
        if (distance < bestDistance) // strictly nearer: on a tie the lower index stays
        {
            best = d;
            bestDistance = distance;
        }
    }
    return best;
}

double EqEditor::roundedFrequency (double hz)
{
    // The step grows with the frequency so drags give round values: 87.4 Hz gives 87, 312 gives
    // 310, 2530 gives 2550, 12340 gives 12300.
    const double step = hz < 100.0 ? 1.0 : hz < 1000.0 ? 5.0 : hz < 10000.0 ? 50.0 : 100.0;
    return std::round (hz / step) * step;
}

juce::Colour EqEditor::dotColour (int dotIndex) const
{
    const auto c = eqDotColour (dotIndex);
    // With EQ switched off the dots are greyed and darkened but still shown and draggable; a drag
    // turns EQ back on.
    return eqNow().eqIn ? c : c.withMultipliedSaturation (0.3f).darker (0.4f);
}

StripEqSettings EqEditor::eqNow() const
{
    return engine.eqSettings (strip);
}

//==============================================================================
void EqEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // The panel is the view less 18 px on each side, capped at 1000 × 610 and centred; a tiny view
    // gives an empty panel rather than a negative size.
    const int pw = juce::jmax (0, juce::jmin (w - 36, 1000)), ph = juce::jmax (0, juce::jmin (h - 36, 610));
    panel = juce::Rectangle<int> (pw, ph).withCentre (getLocalBounds().getCentre());

    auto content = panel.withTrimmedLeft (16).withTrimmedRight (16).withTrimmedTop (12).withTrimmedBottom (12);
    const int m = content.getWidth();
    // Each removal below is capped by what is left, so a small panel shrinks its rows to nothing
    // instead of overflowing.
    titleRow = content.removeFromTop (juce::jmin (ph - 24, 38));
    const int doneWidth = juce::jmin (m, 120);
    done.setBounds (titleRow.getRight() - doneWidth, titleRow.getY() + 1, doneWidth,
                    juce::jmax (0, titleRow.getHeight() - 2));

    helpLine = content.removeFromBottom (juce::jmin (22, content.getHeight()));
    content.removeFromBottom (juce::jmin (4, content.getHeight()));
    content.removeFromTop (juce::jmin (8, content.getHeight()));
    const auto middle = content;

    // The controls column takes the right 214 px; the graph takes the rest less a 14 px gap,
    // leaving 34 px on its left for dB labels and 22 px below for frequency labels.
    auto column = middle.withLeft (middle.getRight() - juce::jmin (m, 214));
    const int graphRight = column.getX() - juce::jmin (14, juce::jmax (0, column.getX() - middle.getX()));
    const int graphLeft = juce::jmin (middle.getX() + 34, graphRight);
    graph = juce::Rectangle<int>::leftTopRightBottom (graphLeft, middle.getY(), graphRight,
                                                      juce::jmax (middle.getY(), middle.getBottom() - 22))
                .toFloat();

    // take hands out rows from the top of the column, clamped to the height left, so when space
    // runs short the last rows come out short or empty.
    auto take = [&column] (int want)
    {
        const int v = juce::jlimit (0, column.getHeight(), want);
        return column.removeFromTop (v);
    };
    auto row = take (30);
    const int cw = row.getWidth();
    // EQ takes half the row less 3 px, a 6 px gap follows, and LOW CUT takes the rest.
    const int eqWidth = juce::jmin (cw, cw / 2 - 3);
    eqSwitch.setBounds (row.removeFromLeft (eqWidth));
    row.removeFromLeft (juce::jmin (6, row.getWidth()));
    lowCutSwitch.setBounds (row);
    take (8);
    lowCutLabel = take (14);
    lowCutFrequency.setBounds (take (26));
    take (10);
    info = take (104);
    take (10);
    presetsLabel = take (16);
    take (2);
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        if (i > 0)
            take (6);
        presetButtons[i]->setBounds (take (34));
    }
    take (6);
    flat.setBounds (take (34));

    // The layer covers the graph plus 3 px, so the well's rim drawn at graph.expanded(1) lies
    // inside its opaque area.
    layer->setBounds (graph.expanded (3.0f).getSmallestIntegerContainer());
    analyser.setGraphWidth (graph.getWidth());
    // One curve point per 2 px plus two, so the curve reaches the right edge: a 600 px graph gets
    // 302 points, the last clamped to the edge.
    curveDb.assign (static_cast<size_t> (juce::jmax (0.0f, graph.getWidth()) / 2.0f) + 2, 0.0f);
}

//==============================================================================
void EqEditor::readSpectrum()
{
    for (;;)
    {
        // Drains every sample the tap gathered since the last tick, then the analyser updates
        // once.
        const auto n = engine.readTap (tapChunk.data(), static_cast<int> (tapChunk.size()));
        if (n <= 0)
            break;
        analyser.push (tapChunk.data(), n);
    }
    analyser.update();
}

void EqEditor::computeCurve()
{
    const auto eq = eqNow();
    for (size_t i = 0; i < curveDb.size(); ++i)
    {
        // The clamp keeps the last points on the right edge instead of past it.
        const auto x = juce::jmin (graph.getRight(), graph.getX() + 2.0f * static_cast<float> (i));
        // The ±24 dB limit lies beyond the ±18 dB edges, so extreme values run off the graph and
        // are clipped there.
        curveDb[i] = static_cast<float> (juce::jlimit (-24.0, 24.0, eq.responseDb (frequencyAtX (x))));
    }
}

void EqEditor::timerCallback()
{
    const auto eq = eqNow();
    // The switches and slider follow the engine each tick, so presets and Flat show here; the
    // slider is left alone while held so it does not jump under the mouse.
    eqSwitch.setToggleState (eq.eqIn, juce::dontSendNotification);
    lowCutSwitch.setToggleState (eq.lowCut, juce::dontSendNotification);
    if (! lowCutFrequency.isMouseButtonDown())
        lowCutFrequency.setValue (eq.lowCutHz, juce::dontSendNotification);
    readSpectrum();
    // Only the graph layer is repainted each tick; edits repaint the whole editor.
    layer->repaint();
}

//==============================================================================
void EqEditor::paint (juce::Graphics& g)
{
    // Dims everything behind the panel; a click on this dimmed margin closes the editor (see
    // mouseDown).
    g.fillAll (juce::Colours::black.withAlpha (0.62f));
    const auto pf = panel.toFloat();
    look::drawGlow (g, pf, juce::Colours::black, 24.0f, 0.8f);
    look::drawPanel (g, pf, 10.0f, look::colour (look::overlayTop), look::colour (look::overlayBottom));

    // Title row: the strip's badge and the heading.
    const auto row = titleRow.toFloat();
    // The badge takes 40% of the title row, at most 200 px; the heading fills the space up to the
    // Done button.
    const juce::Rectangle<float> badge (row.getX(), row.getY() + 4.0f, juce::jmin (0.4f * row.getWidth(), 200.0f),
                                        juce::jmax (0.0f, row.getHeight() - 8.0f));
    const auto accent = look::stripAccent (strip);
    g.setGradientFill (juce::ColourGradient::vertical (accent.brighter (0.2f), badge.getY(), accent.darker (0.25f),
                                                       badge.getBottom()));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (look::colour (look::text));
    g.setFont (kerned (look::font (14.0f, true)));
    g.drawText (title, badge, juce::Justification::centred, true);
    g.setFont (look::font (21.0f, true));
    const auto headingLeft = badge.getRight() + 14.0f;
    g.drawText ("Fine tune the EQ",
                juce::Rectangle<float> (headingLeft, row.getY(),
                                        juce::jmax (0.0f, static_cast<float> (done.getX()) - 8.0f - headingLeft),
                                        row.getHeight()),
                juce::Justification::centredLeft, true);

    paintGraphLabels (g); // the graph itself is the layer's

    g.setColour (look::colour (look::textDim));
    g.setFont (kerned (look::font (9.5f, true)));
    g.drawText ("LOW CUT STARTS AT", lowCutLabel, juce::Justification::centredLeft, true);
    g.drawText ("STARTING POINTS", presetsLabel, juce::Justification::centredLeft, true);

    paintInfo (g);

    g.setColour (look::colour (look::textDim));
    g.setFont (look::font (13.5f));
    g.drawFittedText ("Drag a dot: up is louder, down is softer, left and right pick which sound it works on. Mouse "
                      "wheel on LO MID or HI MID makes it wider or narrower. Double-click a dot to put it back to 0.",
                      helpLine, juce::Justification::centredLeft, 1, 0.8f);
}

void EqEditor::paintGraphLabels (juce::Graphics& g)
{
    const float gl = graph.getX(), gb = graph.getBottom();
    g.setFont (look::font (11.5f));
    g.setColour (look::colour (look::textDim));
    for (const double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const auto x = xOfFrequency (f);
        const auto just = f == 20.0      ? juce::Justification::centredRight
                          : f == 20000.0 ? juce::Justification::centredLeft
                                         : juce::Justification::centred;
        // Each box is centred on its line; "20" keeps to the right of it and "20k" to the left, so
        // that both stay inside the graph's width.
        g.drawText (shortFrequencyText (static_cast<float> (f)),
                    juce::Rectangle<float> (x - 24.0f, gb + 5.0f, 48.0f, 14.0f), just, false);
    }

    for (const int db : { -12, -6, 0, 6, 12 })
    {
        const auto y = yOfDb (db);
        g.drawText ((db > 0 ? "+" : "") + juce::String (db),
                    juce::Rectangle<float> (gl - 36.0f, y - 7.0f, 30.0f, 14.0f), juce::Justification::centredRight,
                    false);
    }
}

void EqEditor::paintGraph (juce::Graphics& g)
{
    {
        // The panel around the well, so that the layer is opaque; the well covers the rest.
        juce::Graphics::ScopedSaveState margin (g);
        // The gradient spans the whole panel's height, so this margin matches the panel the editor
        // paints around it.
        g.excludeClipRegion (graph.reduced (4.0f).getSmallestIntegerContainer().reduced (1));
        g.setGradientFill (juce::ColourGradient::vertical (
            look::colour (look::overlayTop), static_cast<float> (panel.getY()), look::colour (look::overlayBottom),
            static_cast<float> (panel.getBottom())));
        g.fillRect (layer->getBounds());
    }
    look::drawWell (g, graph.expanded (1.0f), 4.0f, look::colour (look::graphFill));
    const float gl = graph.getX(), gt = graph.getY(), gw = graph.getWidth(), gh = graph.getHeight();
    const float gb = graph.getBottom();

    for (const double decade : { 10.0, 100.0, 1000.0, 10000.0 })
        for (int k = 1; k <= 9; ++k)
        {
            // Grid lines at 1 to 9 times each decade within 20 Hz to 20 kHz; each decade's first
            // line is brighter.
            const double f = k * decade;
            if (f < 20.0 || f > 20000.0)
                continue;
            g.setColour (look::colour (look::text).withAlpha (k == 1 ? 0.16f : 0.06f));
            g.drawVerticalLine (juce::roundToInt (xOfFrequency (f)), gt, gb);
        }
    for (const int db : { -12, -6, 0, 6, 12 })
    {
        g.setColour (look::colour (look::text).withAlpha (db == 0 ? 0.4f : 0.1f));
        g.drawHorizontalLine (juce::roundToInt (yOfDb (db)), gl, graph.getRight());
    }

    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (graph.toNearestInt());

    // The strip's sound: -96 dB on the bottom edge, -12 dB on the top.
    juce::Path sound;
    sound.startNewSubPath (gl, gb);
    for (int i = 0; i < analyser.numColumns(); ++i)
    {
        // Levels map linearly from -96 dB (share 0) to -12 dB (share 1): -54 dB sits halfway up.
        const auto share = juce::jlimit (0.0f, 1.0f, (analyser.level (i) + 96.0f) / 84.0f);
        // Each analyser column is plotted 2 px apart, at the centre of its slot.
        sound.lineTo (gl + (static_cast<float> (i) + 0.5f) * 2.0f, gb - gh * share);
    }
    sound.lineTo (graph.getRight(), gb);
    sound.closeSubPath();
    g.setGradientFill (juce::ColourGradient::vertical (look::colour (look::information).withAlpha (0.34f), gt,
                                                       look::colour (look::information).withAlpha (0.1f), gb));
    g.fillPath (sound);

    // The dashed low-cut marker shows only while LOW CUT is on.
    if (const auto eq = eqNow(); eq.lowCut)
    {
        const auto x = xOfFrequency (eq.lowCutHz);
        const float dashes[] = { 4.0f, 4.0f };
        g.setColour (look::colour (look::information).withAlpha (0.8f));
        g.drawDashedLine (juce::Line<float> (x, gt, x, gb), dashes, 2, 1.2f);
        g.setFont (kerned (look::font (9.5f, true)));
        g.drawText ("LOW CUT", juce::Rectangle<float> (x + 5.0f, gb - 18.0f, 70.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }

    // The curve, every 2 pixels, filled to the 0 dB line.
    computeCurve();
    juce::Path curve;
    for (size_t i = 0; i < curveDb.size(); ++i)
    {
        const auto x = juce::jmin (graph.getRight(), gl + 2.0f * static_cast<float> (i));
        const auto y = yOfDb (curveDb[i]);
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    if (! curveDb.empty())
    {
        const auto zero = yOfDb (0.0);
        juce::Path area (curve);
        // Closing the path back along the 0 dB line fills between the curve and zero: boosts above
        // it, cuts below.
        area.lineTo (graph.getRight(), zero);
        area.lineTo (gl, zero);
        area.closeSubPath();
        g.setColour (look::colour (look::accent).withAlpha (0.16f));
        g.fillPath (area);
        g.setColour (look::colour (look::accentLight));
        g.strokePath (curve, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    paintDots (g);
    juce::ignoreUnused (gw);
}

void EqEditor::paintDots (juce::Graphics& g)
{
    const auto zero = yOfDb (0.0);
    for (int d = 0; d < StripEqSettings::numDots; ++d)
    {
        const auto p = dotPosition (d);
        const auto colour = dotColour (d);
        // A selected or hovered dot grows from a 9 to an 11 px radius.
        const float r = d == selected || d == hovered ? 11.0f : 9.0f;

        g.setColour (colour.withAlpha (0.55f));
        g.drawLine (p.x, p.y, p.x, zero, 1.5f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // The shadow is the same circle 2 px lower, drawn before the dot.
        g.fillEllipse (p.x - r, p.y - r + 2.0f, 2.0f * r, 2.0f * r);
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.4f), p.x - 3.0f, p.y - 4.0f, colour.darker (0.3f),
                                                 p.x + 6.0f, p.y + 9.0f, true));
        g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        if (d == selected)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r, 2.0f);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r, 1.0f);
        }

        // Labels go below dots within 30 px of the graph's top, since the clip would cut them off
        // above.
        const bool below = p.y - graph.getY() < 30.0f;
        const juce::Rectangle<float> label (p.x - 40.0f, below ? p.y + r + 3.0f : p.y - r - 16.0f, 80.0f, 13.0f);
        g.setColour (look::colour (look::text));
        g.setFont (kerned (look::font (10.0f, true)));
        g.drawText (StripEqSettings::dot (d).displayName, label, juce::Justification::centred, false);
    }
}

void EqEditor::paintInfo (juce::Graphics& g)
{
    look::drawWell (g, info.toFloat(), 5.0f, look::colour (look::readoutFill));
    auto area = info.reduced (12, 8);
    // With nothing selected the box shows a prompt instead of values.
    if (selected < 0)
    {
        g.setColour (look::colour (look::textDim));
        g.setFont (look::font (14.0f));
        g.drawFittedText ("Drag a dot on the graph. Its settings show here.", area, juce::Justification::topLeft, 3,
                          1.0f);
        return;
    }
    // Rows are clamped to the height left, like take in resized.
    auto rowOf = [&area] (int want) { return area.removeFromTop (juce::jmin (want, area.getHeight())); };
    g.setColour (eqDotColour (selected));
    g.setFont (kerned (look::font (13.0f, true)));
    g.drawText (StripEqSettings::dot (selected).displayName, rowOf (20), juce::Justification::centredLeft, true);
    g.setColour (look::colour (look::text));
    g.setFont (look::font (24.0f, true));
    const auto eq = eqNow();
    const auto s = static_cast<size_t> (selected);
    const auto gain = eq.gainDb[s];
    g.drawText (gainText (gain), rowOf (30), juce::Justification::centredLeft, true);
    g.setColour (look::colour (look::textDim));
    g.setFont (look::font (14.0f));
    g.drawText ("at " + frequencyText (eq.freqHz[s]), rowOf (19), juce::Justification::centredLeft, true);
    // Only bell dots have a width to show.
    if (StripEqSettings::dot (selected).isBell)
        g.drawText (widthText (eq.width[s]), rowOf (19), juce::Justification::centredLeft, true);
}

//==============================================================================
void EqEditor::setHovered (int dotIndex)
{
    if (dotIndex == hovered)
        return;
    hovered = dotIndex;
    // The hand cursor shows only over a dot.
    setMouseCursor (hovered >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqEditor::mouseMove (const juce::MouseEvent& e)
{
    setHovered (dotAt (e.position));
}

void EqEditor::mouseExit (const juce::MouseEvent&)
{
    setHovered (-1);
}

void EqEditor::mouseDown (const juce::MouseEvent& e)
{
    // A click outside the panel closes the editor, like Done.
    if (! panel.contains (e.position.toInt()))
    {
        close();
        return;
    }
    // A click in the panel away from every dot starts no drag and leaves the selection as it was.
    dragged = dotAt (e.position);
    if (dragged >= 0)
    {
        selected = dragged;
        repaint();
    }
}

void EqEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;
    const auto dot = StripEqSettings::dot (dragged);
    // The frequency is rounded to its step, then clamped to the dot's own range.
    const auto f = juce::jlimit (static_cast<double> (dot.minFreqHz), static_cast<double> (dot.maxFreqHz),
                                 roundedFrequency (frequencyAtX (e.position.x)));
    engine.setEqFrequency (strip, dragged, static_cast<float> (f));
    const auto half = graph.getHeight() / 2.0f;
    // The mouse height on the ±18 dB scale, then clamped and rounded to 0.5 dB: 40 px above the
    // centre of a 240 px graph gives 6 dB.
    const auto level = half > 0.0f ? (graph.getY() + half - e.position.y) / half * dbRange : 0.0f;
    engine.setEqGain (strip, dragged,
                      std::round (juce::jlimit (StripEqSettings::minGainDb, StripEqSettings::maxGainDb, level) * 2.0f) /
                          2.0f);
    // Dragging turns EQ on, so the change is heard even if EQ was switched off.
    engine.setEqIn (strip, true);
    repaint();
}

void EqEditor::mouseUp (const juce::MouseEvent&)
{
    // Ends the drag; the dot stays selected.
    dragged = -1;
}

void EqEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto d = dotAt (e.position);
    if (d < 0)
        return;
    // Only the gain goes back to 0; frequency and width stay.
    engine.setEqGain (strip, d, 0.0f);
    selected = d;
    repaint();
}

void EqEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto d = dotAt (e.position);
    // Over the graph but off every dot, the wheel works on the selected dot.
    if (d < 0 && graph.contains (e.position))
        d = selected;
    if (d < 0 || ! StripEqSettings::dot (d).isBell)
        return;
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Width is scaled by 1.5 to the power 2·deltaY: deltaY 0.5 multiplies it by 1.5, and -0.5
    // divides it by 1.5.
    const auto width = eqNow().width[static_cast<size_t> (d)] * std::pow (1.5f, 2.0f * delta);
    engine.setEqWidth (strip, d, juce::jlimit (StripEqSettings::minWidth, StripEqSettings::maxWidth, width));
    selected = d;
    repaint();
}

bool EqEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape and Return both close; other keys go on to the parent.
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        close();
        return true;
    }
    return false;
}
} // namespace ui
