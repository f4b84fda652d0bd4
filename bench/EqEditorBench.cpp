// The EQ editor's work per tick of its 25 Hz timer: the spectrum (the tap read, the 4096-point
// transform and the columns) and the curve's levels, each alone and together, at the booth's
// design size. The drawing of the graph is measured apart. Goal: the tick's work under 1 ms.
#include "engine/AudioBackend.h"
#include "engine/Engine.h"
#include "ui/EqEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
/** JUCE, an engine without threads or devices, and an editor of MICROPHONE with a shaped EQ and
    a tone in its ring, made once for every benchmark. */
struct Setting
{
    Setting()
    {
        chooseAudioSystem ("virtual");
        Engine::Options options;
        options.runMixer = false;
        options.runDiagnostics = false;
        engine = std::make_unique<Engine> (options);
        engine->applyEqCommands ("mic:low=+3,lomid=-2,lomid.f=300,himid=+4,himid.f=3000,lowcut=100");
        editor = std::make_unique<ui::EqEditor> (*engine, Engine::microphone, "MICROPHONE");
        editor->stopTimer();
        editor->setSize (1240, 780);
        editor->selectDot (2);
    }
    ~Setting()
    {
        editor.reset();
        engine.reset();
    }
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::EqEditor> editor;
};

Setting& setting()
{
    static Setting s;
    return s;
}

void spectrumTick (benchmark::State& state)
{
    auto& editor = *setting().editor;
    for (auto _ : state)
        editor.readSpectrum();
}
BENCHMARK (spectrumTick)->Unit (benchmark::kMicrosecond);

void curve (benchmark::State& state)
{
    auto& editor = *setting().editor;
    for (auto _ : state)
        editor.computeCurve();
}
BENCHMARK (curve)->Unit (benchmark::kMicrosecond);

void tickWork (benchmark::State& state)
{
    auto& editor = *setting().editor;
    for (auto _ : state)
    {
        editor.readSpectrum();
        editor.computeCurve();
    }
}
BENCHMARK (tickWork)->Unit (benchmark::kMicrosecond);

/** The whole editor drawn into an image, as when it opens. */
void drawing (benchmark::State& state)
{
    auto& editor = *setting().editor;
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
}
BENCHMARK (drawing)->Unit (benchmark::kMicrosecond);
/** The graph alone: the editor's part of each tick's repaint. (In the window whatever lies under
    the editor there is painted first.) */
void graphDrawing (benchmark::State& state)
{
    auto& editor = *setting().editor;
    auto* graph = editor.getChildComponent (0);
    juce::Image image (juce::Image::ARGB, graph->getWidth(), graph->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph->paintEntireComponent (g, true);
    }
}
BENCHMARK (graphDrawing)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
