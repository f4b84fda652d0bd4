/*
 * Builds the EQ measurement report. Each section measures freshly built ChannelEq objects with the
 * measuring functions and compares them with a reference: JUCE's IIR formulas, the old EQ model,
 * or the EQ's own responseDb. Each section writes its rows into `details` and one line into
 * `summary`, and feeds its verdict to Report::note. runEqTest runs the sections in a fixed order,
 * writes details followed by summary to the file, and turns the overall verdict into an exit code.
 */
#include "dsp/EqReport.h"

#include "dsp/ChannelEq.h"
#include "dsp/EqMeasurement.h"
#include "dsp/OldEqModel.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
const char* const lineEnd = "\r\n";

// Pass limits of the report.
constexpr double textbookLimitDb = 0.3;
// Allowed distance of the measured gain from the knob's own value, and of the low cut's corner
// gain from -3.01 dB.
constexpr double knobPointLimitDb = 0.5;
constexpr double lowCutCornerDb = -3.01; // a Butterworth high-pass is 3.01 dB down at its corner
// Largest allowed magnitude of the low cut's gain at 1000 Hz.
constexpr double lowCutPassbandLimitDb = 0.05;
// Largest allowed difference between the new and old response curves over the test frequencies.
constexpr double oldCurveLimitDb = 0.01;
// The largest sample difference between new and old, in dBFS, must be below this.
constexpr double oldSamplesLimitDb = -80.0;
// The smoothed click level of every scenario must be at or below this.
constexpr double clickLimitDb = -70.0;
// Largest allowed difference between the measured gain and responseDb.
constexpr double screenCurveLimitDb = 0.1;

juce::String fixed (double value, int decimals)
{
    // With 0 decimals the value is rounded to an integer, so 80.4 prints as "80".
    return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
}

/** "+" before values at or above 0, "-" before negative ones; a value that shows as zero is +0. */
juce::String signedText (double value, int decimals)
{
    // Example: -0.004 at 2 decimals is below 0.005 and prints "+0.00", never "-0.00".
    if (std::abs (value) < 0.5 * std::pow (10.0, -decimals))
        return "+" + fixed (0.0, decimals);
    return (value >= 0.0 ? "+" : "-") + fixed (std::abs (value), decimals);
}

juce::String right (const juce::String& text, int width)
{
    // Pads on the left to right-align the text; longer text is not cut.
    return text.paddedLeft (' ', width);
}

juce::String left (const juce::String& text, int width)
{
    return text.paddedRight (' ', width);
}

juce::String spaces (int count)
{
    return juce::String::repeatedString (" ", count);
}

juce::String verdict (bool pass)
{
    return pass ? "PASS" : "FAIL";
}

/** A test frequency: one decimal below 100 Hz when it has a fraction, else none. */
juce::String frequencyText (double hz)
{
    return hz < 100.0 && hz != std::floor (hz) ? juce::String (hz, 1) : juce::String (juce::roundToInt (hz));
}

double textbookDb (const juce::dsp::IIR::Coefficients<double>::Ptr& coefficients, double hz)
{
    const auto magnitude = coefficients->getMagnitudeForFrequency (hz, ChannelEq::sampleRateHz);
    // The 1e-12 floor limits the result to -240 dB.
    return 20.0 * std::log10 (std::max (magnitude, 1e-12));
}

/** Collects the report's lines, each ending in carriage return and line feed. */
struct Text
{
    // Accumulated text; each << appends a line plus CR LF, and an empty string yields a blank
    // line.
    juce::String text;
    Text& operator<< (const juce::String& line)
    {
        text << line << lineEnd;
        return *this;
    }
};

// Details and summary are collected separately and joined at the end. allPass turns false at the
// first failing note and stays false.
struct Report
{
    Text details, summary;
    bool allPass = true;

    void note (bool pass) { allPass = allPass && pass; }
};

const char* const columnLine = "      Hz   measured   textbook   difference";

// For every dot and each of four gains, sets only that dot's gain and compares 31 measured tones
// with JUCE's shelf or peak at the dot's default frequency. Shelves use shelfSlope and bells use
// the default width as Q. The textbook choice assumes dot 0 is the low shelf, dot 3 the high shelf
// and the rest bells.
void writeKnobSections (Report& r)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    const double settings[] = { -15.0, -6.0, 6.0, 15.0 };

    for (int d = 0; d < ChannelEq::numDots; ++d)
    {
        const auto& info = ChannelEq::dot (d);
        for (const double setting : settings)
        {
            // A fresh EQ per setting, so no other dot's gain carries over from an earlier row.
            ChannelEq eq;
            eq.gain (d).store ((float) setting);
            // Decibels to a linear factor, e.g. +6 dB gives about 1.995.
            const double gainFactor = std::pow (10.0, setting / 20.0);
            const Coefficients::Ptr textbook =
                d == 0 ? Coefficients::makeLowShelf (ChannelEq::sampleRateHz, info.defaultFreqHz, ChannelEq::shelfSlope,
                                                     gainFactor)
                : d == 3 ? Coefficients::makeHighShelf (ChannelEq::sampleRateHz, info.defaultFreqHz,
                                                        ChannelEq::shelfSlope, gainFactor)
                         : Coefficients::makePeakFilter (ChannelEq::sampleRateHz, info.defaultFreqHz, info.defaultWidth,
                                                         gainFactor);

            juce::String title = juce::String (info.displayName) + " knob at " + signedText (setting, 0) + " dB   (" +
                                 (info.isBell ? "bell at " : "shelf at ") + fixed (info.defaultFreqHz, 0) + " Hz";
            if (info.isBell)
                title << ", width Q " << fixed (info.defaultWidth, 1);
            r.details << title + ")" << columnLine;

            double worst = 0.0;
            for (const double hz : eqTestFrequencies())
            {
                const double measured = measureToneGain (eq, hz);
                const double expected = textbookDb (textbook, hz);
                worst = std::max (worst, std::abs (measured - expected));
                r.details << right (frequencyText (hz), 8) + right (signedText (measured, 2), 11) +
                                 right (signedText (expected, 2), 11) + right (signedText (measured - expected, 2), 13);
            }

            // Where the knob's own value must be reached: the flat end of a shelf, the centre of a bell.
            const double point = d == 0 ? 20.0 : d == 3 ? 20000.0 : info.defaultFreqHz;
            const double reached = measureToneGain (eq, point);
            // A row passes only when both the whole curve and the knob point are within their
            // limits.
            const bool pass = worst <= textbookLimitDb && std::abs (reached - setting) <= knobPointLimitDb;
            r.note (pass);

            r.details << "   worst difference " + fixed (worst, 3) + " dB. At " + fixed (point, 0) +
                             " Hz the knob gives " + signedText (reached, 2) + " dB (set to " +
                             signedText (setting, 0) + "). " + verdict (pass)
                      << "";
            r.summary << left (info.displayName, 9) + right (signedText (setting, 0), 6) +
                             right (signedText (reached, 2), 10) + " dB" + right (fixed (point, 0) + " Hz", 10) +
                             right (fixed (worst, 3) + " dB", 22) + spaces (14) + verdict (pass);
        }
    }
}

// Turns on the low cut at its default corner and compares it with JUCE's second-order high-pass at
// 80 Hz, which uses the default Butterworth Q.
void writeLowCutSection (Report& r)
{
    ChannelEq eq;
    eq.lowCut.store (true);
    const auto textbook = juce::dsp::IIR::Coefficients<double>::makeHighPass (ChannelEq::sampleRateHz,
                                                                              (double) ChannelEq::defaultLowCutHz);

    r.details << "LOW CUT on (80 Hz, 12 dB per octave)" << columnLine;
    double worst = 0.0;
    for (const double hz : eqTestFrequencies())
    {
        const double measured = measureToneGain (eq, hz);
        const double expected = textbookDb (textbook, hz);
        worst = std::max (worst, std::abs (measured - expected));
        r.details << right (frequencyText (hz), 8) + right (signedText (measured, 2), 11) +
                         right (signedText (expected, 2), 11) + right (signedText (measured - expected, 2), 13);
    }

    // The 80 Hz gain is checked against the -3.01 dB corner and the 1000 Hz gain against the
    // passband limit; the 40 Hz gain is only printed.
    const double at80 = measureToneGain (eq, 80.0);
    const double at40 = measureToneGain (eq, 40.0);
    const double at1000 = measureToneGain (eq, 1000.0);
    const bool pass = worst <= textbookLimitDb && std::abs (at80 - lowCutCornerDb) <= knobPointLimitDb &&
                      std::abs (at1000) <= lowCutPassbandLimitDb;
    r.note (pass);

    r.details << "   worst difference " + fixed (worst, 3) + " dB. 80 Hz: " + signedText (at80, 2) +
                     " dB, 40 Hz: " + signedText (at40, 2) + " dB, 1000 Hz: " + signedText (at1000, 2) + " dB. " +
                     verdict (pass)
              << "";
    r.summary << "LOW CUT      on" + right (signedText (at80, 2), 10) + " dB" + right ("80 Hz", 10) +
                     right (fixed (worst, 3) + " dB", 22) + spaces (14) + verdict (pass);
}

void writeFlatSection (Report& r)
{
    constexpr int oneSecond = 48000;
    r.details << "FLAT = UNTOUCHED (two seconds of noise in, compared sample by sample with what comes out)";

    bool pass = true;
    // A case passes only when the difference is exactly 0.0; the note is printed only then.
    const auto flatLine = [&] (const juce::String& label, double change, const char* note)
    {
        pass = pass && change == 0.0;
        r.details << "   " + label + "biggest change " + fixed (change, 9) + (change == 0.0 ? note : "");
    };

    {
        ChannelEq eq;
        // The EQ as constructed, with no snap, must already pass noise through unchanged.
        flatLine (left ("every knob at 0, EQ in:", 43), compareFlat (eq), "  (bit for bit the same)");
    }
    {
        ChannelEq eq;
        eq.applyCommand ("low=+15,lomid=-9,himid=+6,high=-15,eq=out");
        // Snapping makes "out" take effect at once, since compareFlat demands an exact match from
        // the first sample.
        eq.snapFilters();
        flatLine (left ("knobs turned but EQ switched out:", 43), compareFlat (eq), "  (bit for bit the same)");
    }
    {
        // One second of noise with boosts and the low cut on, then everything back to 0 and off
        // with another second to finish the glide. Only after that must the output be
        // bit-identical, so returning to flat may leave no residue.
        ChannelEq eq;
        eq.gain (0).store (15.0f);
        eq.gain (2).store (-15.0f);
        eq.lowCut.store (true);
        eq.snapFilters();
        auto noise = makeEqTestNoise (3, oneSecond);
        processInBlocks (eq, noise);
        eq.gain (0).store (0.0f);
        eq.gain (2).store (0.0f);
        eq.lowCut.store (false);
        noise = makeEqTestNoise (4, oneSecond);
        processInBlocks (eq, noise);
        flatLine ("knobs put back to 0 while sound is passing:", compareFlat (eq),
                  "  (bit for bit the same, one second later)");
    }

    r.note (pass);
    r.details << "   " + verdict (pass) << "";
    r.summary << "FLAT         untouched, bit for bit, in all three cases" + spaces (30) + verdict (pass);
}

void writeOldSettingsSection (Report& r)
{
    // An old three-knob strip must migrate to settings whose curve and sample output match
    // OldEqModel with the same values.
    constexpr double bassDb = 6.0, midDb = -4.5, trebleDb = 3.0, oldLowCutHz = 80.0;
    constexpr juce::int64 noiseSeed = 11;
    constexpr int noiseFrames = 96000;

    // The object is handed to juce::var, whose reference count then owns it.
    auto* oldStrip = new juce::DynamicObject();
    oldStrip->setProperty ("eq", true);
    oldStrip->setProperty ("bass", bassDb);
    oldStrip->setProperty ("mid", midDb);
    oldStrip->setProperty ("treble", trebleDb);
    oldStrip->setProperty ("lowCut", oldLowCutHz);

    ChannelEq eq;
    const bool migrated = eq.loadFromStrip (juce::var (oldStrip));
    // Snapped so the new EQ runs at its targets from the first sample.
    eq.snapFilters();
    OldEqModel oldEq (bassDb, midDb, trebleDb, oldLowCutHz);

    double curveDifference = 0.0;
    for (const double hz : eqTestFrequencies())
        curveDifference = std::max (curveDifference, std::abs (eq.responseDb (hz) - oldEq.responseDb (hz)));

    // Same seed, so both paths receive identical noise.
    auto viaNew = makeEqTestNoise (noiseSeed, noiseFrames);
    auto viaOld = makeEqTestNoise (noiseSeed, noiseFrames);
    processInBlocks (eq, viaNew);
    oldEq.process (viaOld);
    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noiseFrames; ++i)
            largest = std::max (largest, (double) std::abs (viaNew.getSample (ch, i) - viaOld.getSample (ch, i)));
    // E.g. a largest difference of 1e-5 reads as -100 dBFS.
    const double sampleLevelDb = 20.0 * std::log10 (std::max (largest, 1e-12));

    // An old strip with its EQ off but sliders moved must load with no migration reported, flat,
    // and with the EQ in.
    auto* switchedOff = new juce::DynamicObject();
    switchedOff->setProperty ("eq", false);
    switchedOff->setProperty ("bass", 9.0);
    switchedOff->setProperty ("mid", -3.0);
    switchedOff->setProperty ("treble", 2.0);
    switchedOff->setProperty ("lowCut", oldLowCutHz);
    ChannelEq offEq;
    const bool offMigrated = offEq.loadFromStrip (juce::var (switchedOff));
    const bool loadsFlat = ! offMigrated && offEq.isFlat() && offEq.eqIn.load();

    // All four conditions are needed.
    const bool pass = migrated && curveDifference <= oldCurveLimitDb && sampleLevelDb < oldSamplesLimitDb && loadsFlat;
    r.note (pass);

    r.details << "OLD SETTINGS (saved by version 0.2.2) CARRIED OVER"
              << "   old: EQ on, Bass +6, Middle -4.5, Treble +3, low rumble cut on"
              << "   new knobs after loading: " + eq.describe()
              << "   response, new against old, worst difference: " + fixed (curveDifference, 4) + " dB (limit 0.01)"
              << "   same noise through both, biggest sample difference: " + fixed (sampleLevelDb, 1) +
                     " dBFS (limit -80; the old EQ worked in 32-bit numbers, which is where this small "
                     "difference comes from)"
              << "   old EQ switched off with sliders moved: loads flat with the EQ in: " +
                     juce::String (loadsFlat ? "yes" : "NO")
              << "   " + verdict (pass) << "";
    r.summary << "OLD SETTINGS same sound: curve within " + fixed (curveDifference, 4) + " dB, samples within " +
                     fixed (sampleLevelDb, 1) + " dBFS" + spaces (17) + verdict (pass);
}

void writeClickSection (Report& r)
{
    // Each scenario's function is called once with block -1, then before each of the 200 blocks.
    struct Scenario
    {
        const char* label;
        std::function<void (ChannelEq&, int)> apply;
    };

    const Scenario scenarios[] = {
        { "LOW knob snapped from -15 to +15",
          [] (ChannelEq& eq, int k) { eq.gain (0).store (k >= 100 ? 15.0f : -15.0f); } },
        { "LOW knob swept -15 to +15 in half a second",
          [] (ChannelEq& eq, int k) { eq.gain (0).store (juce::jlimit (-15.0f, 15.0f, (k - 60) * 0.6f - 15.0f)); } },
        { "LO MID knob wiggled +/-12 four times a second",
          [] (ChannelEq& eq, int k)
          {
              eq.freq (1).store (100.0f);
              // floor (k / 12) for negative k too.
              const bool odd = ((int) std::floor (k / 12.0)) % 2 != 0;
              // Gain stays 0 for the first 20 blocks, then alternates between -12 and +12 every 12
              // blocks (120 ms).
              eq.gain (1).store (k < 20 ? 0.0f : odd ? 12.0f : -12.0f);
          } },
        { "EQ switched out and back in (LOW at +15)",
          [] (ChannelEq& eq, int k)
          {
              eq.gain (0).store (15.0f);
              // The EQ is out for blocks 60 to 119 inclusive, in otherwise.
              eq.eqIn.store (! (k >= 60 && k <= 119));
          } },
        { "LOW CUT switched on and off", [] (ChannelEq& eq, int k) { eq.lowCut.store (k >= 60 && k <= 119); } },
    };

    r.details << "NO CLICKS (a steady 100 Hz tone; a click would show up as sound above 3 kHz)"
              << "   figure = loudest moment above 3 kHz, in dB below the tone. \"old way\" = the knob value applied "
                 "at once.";

    bool pass = true;
    double loudest = -300.0; // reported when nothing was measured
    for (const auto& s : scenarios)
    {
        // Runs each scenario with and without smoothing; only the smoothed figure decides the
        // verdict, the other is printed for comparison.
        const double smoothed = measureClickLevel (true, s.apply);
        const double oldWay = measureClickLevel (false, s.apply);
        const bool itemPass = smoothed <= clickLimitDb;
        pass = pass && itemPass;
        loudest = std::max (loudest, smoothed);
        r.details << "   " + left (s.label, 48) + fixed (smoothed, 1) + " dB   (old way: " + fixed (oldWay, 1) +
                         " dB)   " + verdict (itemPass);
    }

    r.note (pass);
    r.details << "   limit: -70 dB or lower. " + verdict (pass) << "";
    r.summary << "NO CLICKS    loudest click " + fixed (loudest, 1) + " dB below the tone (limit -70)" + spaces (26) +
                     verdict (pass);
}

void writeScreenCurveSection (Report& r)
{
    ChannelEq eq;
    // The returned fault text is not checked; the curve is judged only by measurement.
    eq.applyCommand ("low=+6,lomid=-4,himid=+3,high=-5,lowcut=on,lomid.f=350,lomid.q=1.4,himid.f=3000");

    r.details << "THE CURVE ON THE EQ SCREEN (all knobs at once: " + eq.describe() + ")"
              << "      Hz   measured   drawn   difference";
    double worst = 0.0;
    for (const double hz : eqTestFrequencies())
    {
        const double measured = measureToneGain (eq, hz);
        // responseDb describes the settings, and measureToneGain snaps to them, so both describe
        // the same settled filter.
        const double drawn = eq.responseDb (hz);
        worst = std::max (worst, std::abs (measured - drawn));
        r.details << right (frequencyText (hz), 8) + right (signedText (measured, 2), 11) +
                         right (signedText (drawn, 2), 8) + right (signedText (measured - drawn, 2), 13);
    }

    const bool pass = worst <= screenCurveLimitDb;
    r.note (pass);
    r.details << "   worst difference " + fixed (worst, 3) + " dB (limit 0.1). " + verdict (pass) << "";
    r.summary << "SCREEN CURVE drawn curve matches the measured sound within " + fixed (worst, 3) + " dB" +
                     spaces (23) + verdict (pass);
}
} // namespace

// Returns 0 when every section passed, 1 when any failed, and 2 with `message` set when the folder
// or file cannot be written.
int runEqTest (const juce::File& reportFile, juce::String& message)
{
    Report r;
    // The header carries the current time, so two reports never match byte for byte.
    r.details << "LUMENHALL SOUND BOOTH - EQ MEASUREMENT"
              << "Made " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") +
                     " by the program itself (--eq-test)."
              << ""
              << "How: steady test tones (-20 dBFS) are sent through the real EQ code, in the same 10 ms blocks the "
                 "mixer uses,"
              << "at 48 kHz. \"measured\" is the level coming out compared with the level going in. \"textbook\" is the"
              << "standard filter formula for that knob (JUCE's own dsp::IIR formulas, used as the referee)."
              << "Pass = measured is within 0.30 dB of the textbook at every frequency, and the knob's own value is "
                 "reached"
              << "(within 0.5 dB) at the flat end of a shelf or the centre of a bell."
              << "";
    // The summary header is written before the sections, so each section's summary row follows it
    // in order.
    r.summary << "SUMMARY"
              << "knob     set to   reached   where       worst difference from textbook   result";

    writeKnobSections (r);
    writeLowCutSection (r);
    writeFlatSection (r);
    writeOldSettingsSection (r);
    writeClickSection (r);
    writeScreenCurveSection (r);

    r.summary << ""
              << "RESULT: " + verdict (r.allPass);

    const auto folder = reportFile.getParentDirectory();
    // nullptr leaves the line endings as built, keeping the CR LF that Text appends.
    if (! folder.createDirectory() ||
        ! reportFile.replaceWithText (r.details.text + r.summary.text, false, false, nullptr))
    {
        message = "Could not write " + reportFile.getFullPathName();
        return 2;
    }
    return r.allPass ? 0 : 1;
}
