// The loudness on the screen: the readout's verdict, text and colour as tables and probed in
// snapshots, the on-air sign's dead-air flash, the lines beside the on-air time, and when the
// screen raises and ends the dead-air alarm.
#include "support/LogCapture.h"
#include "ui/BoothLook.h"
#include "ui/DeadAirAlarm.h"
#include "ui/LoudnessReadout.h"
#include "ui/OnAirLoudness.h"
#include "ui/OnAirSign.h"

#include <gtest/gtest.h>

#include <cmath>

using ui::LoudnessReadout;
using ui::LoudnessVerdict;

namespace
{
// Only red, green and blue are compared, each within the tolerance (3 unless given) and alpha
// ignored, so blended or anti-aliased pixels still match.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String utf8 (const char* text)
{
    // The expected texts are written as UTF-8 byte escapes; CharPointer_UTF8 makes juce::String
    // decode those bytes as UTF-8 rather than take each byte as a character of its own.
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (LoudnessReadout, VerdictByLoudnessAndTruePeak)
{
    struct Case
    {
        float lufs, peakDbtp;
        LoudnessVerdict verdict;
    };
    // Read off the rows: under -60 LUFS is silent whatever the peak, and so is NaN; from -60 up to
    // -20.01 is quiet, -20 to -12 is right and above -12 is loud; a true peak above -1 dBTP gives
    // peaksHigh once there is sound, ahead of both right and quiet.
    const Case cases[]{
        { -100.0f, -100.0f, LoudnessVerdict::silent },
        { -60.01f, -40.0f, LoudnessVerdict::silent },       // below the silence line
        { -60.0f, -40.0f, LoudnessVerdict::quiet },         // at it: sound, far too quiet
        { -20.01f, -10.0f, LoudnessVerdict::quiet },        // just past 4 LU under the target
        { -20.0f, -10.0f, LoudnessVerdict::right },         // 4 LU under is still right
        { -16.0f, -1.0f, LoudnessVerdict::right },          // the target, peaks at the ceiling
        { -12.0f, -2.0f, LoudnessVerdict::right },          // 4 LU over
        { -11.99f, -2.0f, LoudnessVerdict::loud },          // past it
        { -16.0f, -0.99f, LoudnessVerdict::peaksHigh },     // peaks over the ceiling, loudness right
        { -30.0f, 0.5f, LoudnessVerdict::peaksHigh },       // peaks outrank quiet
        { -100.0f, 3.0f, LoudnessVerdict::silent },         // nothing to judge
        { std::nanf (""), -3.0f, LoudnessVerdict::silent }, // no reading at all
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessReadout::verdictFor (c.lufs, c.peakDbtp), c.verdict) << c.lufs << " LUFS, " << c.peakDbtp;
}

TEST (LoudnessReadout, TextIsWholeLuWithARealMinus)
{
    // Whole LU with halves rounded away from zero: -16.5 shows 17, -16.49 shows 16, and -0.4 shows
    // 0 with no sign; -59.6 still rounds to a number while -60.5 gives the no-reading text, so the
    // silence cut-off is applied before rounding.
    const std::pair<float, const char*> cases[]{
        { -17.2f, "\xe2\x88\x92"
                  "17 LUFS" },
        { -16.5f, "\xe2\x88\x92"
                  "17 LUFS" },
        { -16.49f, "\xe2\x88\x92"
                   "16 LUFS" },
        { -0.4f, "0 LUFS" },
        { 2.0f, "2 LUFS" },
        { -59.6f, "\xe2\x88\x92"
                  "60 LUFS" },
        { -60.5f, "\xe2\x80\x94 LUFS" },
        { -100.0f, "\xe2\x80\x94 LUFS" },
    };
    for (const auto& [lufs, text] : cases)
        EXPECT_EQ (LoudnessReadout::textFor (lufs), utf8 (text)) << lufs;
}

TEST (LoudnessReadout, ColourByVerdict)
{
    EXPECT_EQ (LoudnessReadout::colourFor (LoudnessVerdict::right), look::colour (look::meterLow));
    EXPECT_EQ (LoudnessReadout::colourFor (LoudnessVerdict::quiet), look::colour (look::meterMid));
    // Quiet and loud share one colour, so the colour alone does not say which side of the target a
    // reading is on.
    EXPECT_EQ (LoudnessReadout::colourFor (LoudnessVerdict::loud), look::colour (look::meterMid));
    EXPECT_EQ (LoudnessReadout::colourFor (LoudnessVerdict::peaksHigh), look::colour (look::meterHigh));
    EXPECT_EQ (LoudnessReadout::colourFor (LoudnessVerdict::silent), look::colour (look::textDim));
}

TEST (LoudnessReadout, DrawsItsVerdictBarAlongTheFoot)
{
    LoudnessReadout readout;
    readout.setBounds (0, 0, 78, 20);
    // Each call takes a fresh snapshot, so the pixel reflects the readout as it is drawn after the
    // latest setReading.
    const auto barAt = [&readout]
    {
        const auto image = readout.createComponentSnapshot (readout.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (8, 16); // the bar runs 4 pixels in from each side, 2 above the foot
    };
    // The four readings fall on four verdicts: -16 is right, -25 quiet, -8 loud, and -15 with a 0
    // dBTP peak is peaksHigh, because the peak is above the -1 ceiling.
    for (const auto& [lufs, peak, colour] : { std::tuple{ -16.0f, -3.0f, look::colour (look::meterLow) },
                                              std::tuple{ -25.0f, -9.0f, look::colour (look::meterMid) },
                                              std::tuple{ -8.0f, -2.0f, look::colour (look::meterMid) },
                                              std::tuple{ -15.0f, 0.0f, look::colour (look::meterHigh) } })
    {
        readout.setReading (lufs, peak);
        EXPECT_TRUE (near (barAt(), colour)) << lufs << ": " << barAt().toDisplayString (false);
    }
    readout.setReading (-100.0f, -100.0f);
    // Brightness is tested rather than an exact colour, since with no bar the pixel shows whatever
    // background lies beneath it.
    EXPECT_LT (barAt().getBrightness(), 0.2f) << "no bar in silence";
    EXPECT_EQ (readout.shownText(), utf8 ("\xe2\x80\x94 LUFS"));
}

TEST (OnAirSign, DeadAirFlashesAmberInsteadOfRed)
{
    ui::OnAirSign sign;
    sign.setBounds (0, 0, 400, 64);
    sign.set (true, "0:12:00", "3 listening");
    // Raising the alarm lights the flash at once, so the first snapshot catches it lit without any
    // pulse.
    sign.setAlarm (true);
    ASSERT_TRUE (sign.isFlashLit());
    auto face = sign.createComponentSnapshot (sign.getLocalBounds(), true, 1.0f).getPixelAt (12, 32);
    EXPECT_GT (face.getRed(), 200) << face.toDisplayString (false);
    EXPECT_GT (face.getGreen(), 150) << "amber, not red: " << face.toDisplayString (false);
    EXPECT_LT (face.getBlue(), 110) << face.toDisplayString (false);

    int ticks = 0;
    // Each pulse moves the flash one step; the cap of 30 turns a flash that never goes dark into a
    // failed assertion instead of an endless loop.
    while (sign.isFlashLit() && ++ticks < 30)
        sign.pulse();
    ASSERT_FALSE (sign.isFlashLit()) << "the flash goes dark within a second or two";
    const auto dark = sign.createComponentSnapshot (sign.getLocalBounds(), true, 1.0f).getPixelAt (12, 32);
    // The dark phase must fall below 60% of the lit brightness yet keep more red than blue, so the
    // flash dims and stays amber rather than turning another colour.
    EXPECT_LT (dark.getBrightness(), face.getBrightness() * 0.6f) << dark.toDisplayString (false);
    EXPECT_GT (dark.getRed(), dark.getBlue()) << "still amber: " << dark.toDisplayString (false);

    sign.setAlarm (false);
    // Clearing the alarm brings back the red face straight away, with no pulses in between.
    const auto red = sign.createComponentSnapshot (sign.getLocalBounds(), true, 1.0f).getPixelAt (12, 32);
    EXPECT_GT (red.getRed(), 150) << red.toDisplayString (false);
    EXPECT_LT (red.getGreen(), 90) << "red again once the sound is back: " << red.toDisplayString (false);
}

TEST (OnAirLoudness, WhatListenersHearInWords)
{
    using Heard = ui::OnAirLoudness::Heard;
    struct Case
    {
        Heard heard;
        const char* text;
        juce::Colour colour;
    };
    // The first field of Heard is known, as the check below reads it; in these rows the second
    // field set gives silence and the third gives distorted sound, and the last field is the
    // loudness, rounded as in the readout: -17.4 shows 17 in meterLow and -26 shows 26 in
    // meterMid.
    const Case cases[]{
        { { false, false, false, -17.0 }, "", look::colour (look::textDim) },
        { { true, false, false, -17.4 },
          "Listeners hear: sound, \xe2\x88\x92"
          "17 LUFS",
          look::colour (look::meterLow) },
        { { true, false, false, -26.0 },
          "Listeners hear: sound, \xe2\x88\x92"
          "26 LUFS",
          look::colour (look::meterMid) },
        { { true, true, false, -100.0 }, "Listeners hear: silence", look::colour (look::meterHigh) },
        { { true, false, true, -6.2 },
          "Listeners hear: distorted sound, \xe2\x88\x92"
          "6 LUFS",
          look::colour (look::meterHigh) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::OnAirLoudness::listenersHearText (c.heard), utf8 (c.text));
        // An unknown finding gives empty text, and its colour is not checked.
        if (c.heard.known)
        {
            EXPECT_EQ (ui::OnAirLoudness::listenersHearColour (c.heard), c.colour) << c.text;
        }
    }
    // The running loudness uses the readout's rounding with " so far" added.
    EXPECT_EQ (ui::OnAirLoudness::soFarText (-17.2f), utf8 ("\xe2\x88\x92"
                                                            "17 LUFS so far"));
}

TEST (OnAirLoudness, DrawsBothLinesRightAlignedInTheirColours)
{
    ui::OnAirLoudness aside;
    aside.setBounds (0, 0, 260, 28);
    // A reading of -17 with -3 peaks is judged right, so it is drawn in meterLow, while the
    // finding marks silence and is drawn in meterHigh; the two colours are then looked for in
    // separate halves.
    aside.set (-17.0f, -3.0f, { true, true, false, -100.0 });
    const auto image = aside.createComponentSnapshot (aside.getLocalBounds(), true, 1.0f);
    // Counts pixels within 40 of the colour on each channel, a wide margin because anti-aliased
    // glyph edges blend into the background.
    const auto countNear = [&image] (juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near (image.getPixelAt (x, y), colour, 40) ? 1 : 0;
        return n;
    };
    // The upper half of the right side holds the loudness so far and the lower half holds what
    // listeners hear, so the two lines are told apart by their rows.
    EXPECT_GT (countNear ({ 130, 0, 130, 14 }, look::colour (look::meterLow)), 10)
        << "the loudness so far, green, at the right";
    EXPECT_GT (countNear ({ 100, 14, 160, 14 }, look::colour (look::meterHigh)), 10) << "silence heard, red";
    EXPECT_EQ (countNear ({ 0, 0, 60, 28 }, look::colour (look::meterLow)) +
                   countNear ({ 0, 0, 60, 28 }, look::colour (look::meterHigh)),
               0)
        << "nothing at the far left, where the on-air time stands";
}

TEST (DeadAirAlarm, TheServicesSilenceRaisesItOnlyWhileTheBoothHearsSound)
{
    LogCapture log;
    booth::DeadAirAlarm alarm;
    // Each step moves the clock on by 6016 ms, about 6 s, so elapsed times can be worked out from
    // the number of steps.
    juce::int64 now = 1000000;
    struct Step
    {
        bool live, engineDeadAir;
        int serviceRun;
        bool boothSound;
        bool raised, byService;
    };
    const Step steps[]{
        { true, false, 0, true, false, false },  // sound everywhere
        { true, false, 1, true, false, false },  // one silent segment is not yet dead air
        { true, false, 2, true, true, true },    // two are, while the booth hears sound
        { true, false, 3, false, true, true },   // stays up while the service finds silence
        { true, false, 0, true, false, false },  // the service hears sound again: it ends
        { true, false, 2, false, false, false }, // the booth hears nothing too: the engine's own alarm is due
        { true, true, 2, false, true, false },   // which it raises
        { true, false, 0, true, false, false },  // and ends
        { true, false, 2, true, true, true },
        { false, false, 2, true, false, false }, // the end of the broadcast ends it
        { false, true, 5, true, false, false },  // nothing while not live
    };
    int k = 0;
    for (const auto& s : steps)
    {
        now += 6016;
        // update takes, in order, live, the engine's own dead-air flag, the service's run of
        // silent segments, whether the booth hears sound, and the time; it returns whether the
        // alarm is up.
        EXPECT_EQ (alarm.update (s.live, s.engineDeadAir, s.serviceRun, s.boothSound, now), s.raised) << "step " << k;
        EXPECT_EQ (alarm.raisedByService(), s.byService) << "step " << k;
        ++k;
    }
    // Logged once for each raising by the service, at steps 2 and 8; step 6 is the engine's
    // raising and does not count here.
    EXPECT_EQ (log.count ("Dead air: the listening service hears silence in 2 segments in a row while TO LISTENERS "
                          "shows sound"),
               2);
    // Raised with two segments (12 s) behind it, ended two segments later: about 24 s.
    EXPECT_EQ (log.count ("Dead air: listeners heard silence for 24 s, as the listening service found"), 1);
    // Raised at step 8 and ended by going off air at step 9: one step of about 6 s plus the 12 s
    // already behind it, so 18 s, with the reason added.
    EXPECT_EQ (log.count ("Dead air: listeners heard silence for 18 s, as the listening service found, until the "
                          "broadcast ended"),
               1);
}
