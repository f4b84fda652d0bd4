// The channel EQ's cost on the mixer's 480-frame blocks, beside JUCE's own IIR filters doing the
// same number of biquads on the same block. Ends with the ratios that matter:
//   flat / steady           (goal: under 1 %: a flat EQ costs next to nothing)
//   steady / JUCE's filters (goal: at most 1.5x, despite the 64-bit state)
#include "dsp/ChannelEq.h"
#include "dsp/EqMeasurement.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <iostream>
#include <map>
#include <set>
#include <unistd.h>

namespace
{
constexpr int blockFrames = 480;
// Four dots and the low cut: five biquads per channel.
const char* const steadySettings = "low=+6,lomid=-4,lomid.f=350,lomid.q=1.4,himid=+3,himid.f=3000,high=-5,lowcut=on";

/** The same block of noise for every benchmark. */
const juce::AudioBuffer<float>& sourceBlock()
{
    static const auto block = makeEqTestNoise (7, blockFrames);
    return block;
}

void copySource (juce::AudioBuffer<float>& work)
{
    for (int ch = 0; ch < 2; ++ch)
        work.copyFrom (ch, 0, sourceBlock(), ch, 0, blockFrames);
}

void flatEq (benchmark::State& state)
{
    ChannelEq eq;
    auto work = sourceBlock();
    for (auto _ : state)
    {
        // A flat EQ leaves the block untouched, so no fresh copy is needed.
        eq.process (work.getWritePointer (0), work.getWritePointer (1), blockFrames);
        benchmark::ClobberMemory();
    }
}

void steadyEq (benchmark::State& state)
{
    ChannelEq eq;
    eq.applyCommand (steadySettings);
    eq.snapFilters();
    juce::AudioBuffer<float> work (2, blockFrames);
    for (auto _ : state)
    {
        copySource (work);
        eq.process (work.getWritePointer (0), work.getWritePointer (1), blockFrames);
        benchmark::ClobberMemory();
    }
}

void glidingEq (benchmark::State& state)
{
    ChannelEq eq;
    eq.applyCommand (steadySettings);
    eq.snapFilters();
    const char* const settings[] = {
        "low=+6,low.f=100,lomid=-4,lomid.f=300,lomid.q=1,himid=+3,himid.f=3000,himid.q=2,high=-5,high.f=6000,lowcut=60",
        "low=-6,low.f=300,lomid=+4,lomid.f=900,lomid.q=3,himid=-3,himid.f=5000,himid.q=0.7,high=+5,high.f=12000,"
        "lowcut=150",
    };
    juce::AudioBuffer<float> work (2, blockFrames);
    int flip = 0;
    for (auto _ : state)
    {
        // Every setting keeps moving: each block turns them all towards the other set.
        state.PauseTiming();
        eq.applyCommand (settings[flip]);
        flip = 1 - flip;
        state.ResumeTiming();
        copySource (work);
        eq.process (work.getWritePointer (0), work.getWritePointer (1), blockFrames);
        benchmark::ClobberMemory();
    }
}

void juceFilters (benchmark::State& state)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const double rate = ChannelEq::sampleRateHz;
    const Coefficients::Ptr stages[] = {
        Coefficients::makeHighPass (rate, 80.0f),
        Coefficients::makeLowShelf (rate, 160.0f, 0.707f, juce::Decibels::decibelsToGain (6.0f)),
        Coefficients::makePeakFilter (rate, 350.0f, 1.4f, juce::Decibels::decibelsToGain (-4.0f)),
        Coefficients::makePeakFilter (rate, 3000.0f, 1.0f, juce::Decibels::decibelsToGain (3.0f)),
        Coefficients::makeHighShelf (rate, 7000.0f, 0.707f, juce::Decibels::decibelsToGain (-5.0f)),
    };
    std::vector<juce::dsp::IIR::Filter<float>> filters[2];
    for (auto& channel : filters)
        for (const auto& stage : stages)
            channel.emplace_back (stage);

    juce::AudioBuffer<float> work (2, blockFrames);
    for (auto _ : state)
    {
        copySource (work);
        juce::dsp::AudioBlock<float> block (work);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto channel = block.getSingleChannelBlock (ch);
            juce::dsp::ProcessContextReplacing<float> context (channel);
            for (auto& filter : filters[ch])
                filter.process (context);
        }
        benchmark::ClobberMemory();
    }
}

/** The console report, plus the ratios between the benchmarks at the end. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that logs and CTest output stay plain text.
    RatioReporter()
        : ConsoleReporter (isatty (fileno (stdout)) ? OO_Defaults : OO_None)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // With repetitions the median stands for the benchmark.
        for (const auto& run : runs)
        {
            const auto name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : medians.count (name) == 0)
                nanoseconds[name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians.insert (name);
        }
    }

    void printRatios() const
    {
        const auto ratio = [this] (const char* a, const char* b, const char* label, const char* goal)
        {
            const auto x = nanoseconds.find (a), y = nanoseconds.find (b);
            if (x != nanoseconds.end() && y != nanoseconds.end() && y->second > 0.0)
                std::cout << label << ": " << x->second / y->second << " (" << goal << ")\n";
        };
        ratio ("flat EQ", "steady EQ", "flat / steady", "goal: under 0.01");
        ratio ("steady EQ", "JUCE filters", "steady / JUCE filters", "goal: at most 1.5");
        ratio ("gliding EQ", "JUCE filters", "gliding / JUCE filters", "for information");
    }

private:
    std::map<std::string, double> nanoseconds;
    std::set<std::string> medians;
};
} // namespace

BENCHMARK (flatEq)->Name ("flat EQ")->Unit (benchmark::kNanosecond);
BENCHMARK (steadyEq)->Name ("steady EQ")->Unit (benchmark::kNanosecond);
BENCHMARK (glidingEq)->Name ("gliding EQ")->Unit (benchmark::kNanosecond);
BENCHMARK (juceFilters)->Name ("JUCE filters")->Unit (benchmark::kNanosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
