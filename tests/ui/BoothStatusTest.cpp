// The main screen's rules as tables: the status sentence, the stream-name button, the booth code
// as it is sent, and how the screen scales with the window.
#include "ui/BoothStatus.h"

#include "ui/BoothLook.h"

#include <gtest/gtest.h>

using booth::StatusInputs;
using ui::LcdTone;

// Each case starts from quiet() and changes a few inputs, then checks only how the sentence begins
// and its tone. Together the cases fix which fault wins when several hold at once.
TEST (BoothStatus, TheMostUrgentSentenceWins)
{
    // The base case has heard no sound for 30 s and has nothing else set, so with no change it
    // shows the "No sound coming in yet" warning; every case departs from that.
    const auto quiet = []
    {
        StatusInputs in;
        in.sinceSoundMs = 30000;
        return in;
    };
    // startsWith is a prefix rather than the full sentence, so the wording after it can change
    // without breaking the priority checks.
    struct Case
    {
        const char* what;
        std::function<void (StatusInputs&)> set;
        const char* startsWith;
        LcdTone tone;
    };
    // Thresholds pinned here: heardSound at 20000 ms is still good, while 20001 ms with no sound
    // heard warns. A clip glow above 0.5 is too loud, and exactly 0.5 is not. Trouble needs live
    // and at least 3 pending segments; the expected sentence counts 3 as 18 seconds. A conflict
    // matters only while live. A loudness hint replaces "Sound is good." only after sound came
    // through.
    const std::vector<Case> cases{
        { "nothing coming in", [] (StatusInputs&) {}, "No sound coming in yet. Pick a source", LcdTone::warning },
        { "nothing going out while live", [] (StatusInputs& in) { in.live = true; }, "No sound going out.",
          LcdTone::warning },
        { "sound seen 20 s ago", [] (StatusInputs& in) { in.sinceSoundMs = 20000, in.heardSound = true; },
          "Sound is good.", LcdTone::info },
        { "no sound yet in the first seconds", [] (StatusInputs& in) { in.sinceSoundMs = 0; },
          "Listening for sound\xe2\x80\xa6", LcdTone::info },
        { "still nothing after 20 s", [] (StatusInputs& in) { in.sinceSoundMs = 20001; }, "No sound coming in yet.",
          LcdTone::warning },
        { "no internet yet over sound",
          [] (StatusInputs& in) { in.sinceSoundMs = 0, in.heardSound = true, in.waitingForService = true; },
          "No internet yet. The booth keeps trying; you can mix and record meanwhile.", LcdTone::warning },
        { "too loud over no internet yet", [] (StatusInputs& in) { in.waitingForService = true, in.micClipGlow = 1; },
          "Too loud.", LcdTone::error },
        { "muted output over sound", [] (StatusInputs& in) { in.sinceSoundMs = 0, in.outputMuted = true; },
          "TO LISTENERS is muted.", LcdTone::warning },
        { "microphone too loud", [] (StatusInputs& in) { in.outputMuted = true, in.micClipGlow = 0.6f; }, "Too loud.",
          LcdTone::error },
        { "sound board too loud", [] (StatusInputs& in) { in.boardClipGlow = 0.51f; }, "Too loud.", LcdTone::error },
        { "a glow of exactly 0.5 is not too loud", [] (StatusInputs& in) { in.boardClipGlow = 0.5f; },
          "No sound coming in", LcdTone::warning },
        { "two segments behind is no trouble", [] (StatusInputs& in) { in.live = true, in.pendingSegments = 2; },
          "No sound going out.", LcdTone::warning },
        { "three segments behind is",
          [] (StatusInputs& in) { in.live = true, in.pendingSegments = 3, in.micClipGlow = 1; },
          "The internet is having trouble. Keep going: 18 seconds are saved", LcdTone::warning },
        { "behind while not live is not", [] (StatusInputs& in) { in.pendingSegments = 5; }, "No sound coming in",
          LcdTone::warning },
        { "a takeover over trouble",
          [] (StatusInputs& in) { in.live = true, in.pendingSegments = 9, in.conflict = true; },
          "Another computer is broadcasting for this church. Press and hold to stop here; the other computer keeps "
          "going.",
          LcdTone::error },
        { "a takeover after the end asks for nothing", [] (StatusInputs& in) { in.conflict = true; },
          "No sound coming in", LcdTone::warning },
        { "a message over a takeover",
          [] (StatusInputs& in) {
              // Not live, so the conflict alone would ask for nothing; the showing message with
              // its own tone is what is seen.
              in.conflict = true, in.messageShowing = true, in.message = "Saved to /x.wav",
              in.messageTone = LcdTone::info;
          },
          "Saved to /x.wav", LcdTone::info },
        { "an expired message is gone",
          [] (StatusInputs& in) { in.live = true, in.conflict = true, in.message = "Saved to /x.wav"; },
          "Another computer is broadcasting", LcdTone::error },
        { "dead air over a message and everything else",
          [] (StatusInputs& in)
          {
              // Every other fault is set at once, and dead air while live still comes first, above
              // a showing message, a live conflict, trouble, clipping and mute.
              in.live = true, in.deadAir = true, in.messageShowing = true, in.message = "Saved to /x.wav",
              in.conflict = true, in.pendingSegments = 9, in.micClipGlow = 1, in.outputMuted = true;
          },
          "Listeners hear silence. Check MICROPHONE and SOUND BOARD.", LcdTone::error },
        { "advice on the level in place of sound is good",
          [] (StatusInputs& in)
          {
              // The hint needs heardSound together with fresh sound; the "no advice before sound
              // came through" case below keeps sinceSoundMs at 0 but leaves heardSound false, and
              // still listens.
              in.sinceSoundMs = 0, in.heardSound = true,
              in.loudnessHint = "Listeners hear it quietly: raise TO LISTENERS about 5 dB.";
          },
          "Listeners hear it quietly: raise TO LISTENERS about 5 dB.", LcdTone::info },
        { "advice is below every fault", [] (StatusInputs& in) { in.micClipGlow = 1, in.loudnessHint = "Raise"; },
          "Too loud.", LcdTone::error },
        { "advice is below a muted output",
          [] (StatusInputs& in)
          { in.sinceSoundMs = 0, in.heardSound = true, in.outputMuted = true, in.loudnessHint = "Raise"; },
          "TO LISTENERS is muted.", LcdTone::warning },
        { "no advice before sound came through",
          [] (StatusInputs& in) { in.sinceSoundMs = 0, in.loudnessHint = "Raise"; }, "Listening for sound",
          LcdTone::info },
        { "no advice in a silence", [] (StatusInputs& in) { in.live = true, in.loudnessHint = "Raise"; },
          "No sound going out.", LcdTone::warning },
    };
    // Each case gets a fresh copy of the base inputs, so settings from one case never leak into
    // the next.
    for (const auto& c : cases)
    {
        auto in = quiet();
        c.set (in);
        const auto s = booth::statusFor (in);
        // The expected text is taken as UTF-8 so that non-ASCII bytes in a case compare as the
        // same characters juce::String holds.
        EXPECT_TRUE (s.text.startsWith (juce::CharPointer_UTF8 (c.startsWith))) << c.what << ": " << s.text;
        EXPECT_EQ (s.tone, c.tone) << c.what;
    }
}

// The count is written out with "second" for 1 and "seconds" otherwise. Where the sound is kept
// depends only on whether a recording is running. The tone is always a warning.
TEST (BoothStatus, SoundTheServiceRefusedIsToldWithWhereItIsKept)
{
    const struct
    {
        int seconds;
        bool recording;
        const char* text;
    } cases[] = {
        { 1, false,
          "The service refused 1 second of the broadcast, so listeners missed it. It is kept on this "
          "computer. Keep going." },
        { 7, true,
          "The service refused 7 seconds of the broadcast, so listeners missed it. Your recording has it. "
          "Keep going." },
        { 13, false,
          "The service refused 13 seconds of the broadcast, so listeners missed it. It is kept on this "
          "computer. Keep going." },
    };
    for (const auto& c : cases)
    {
        // Called directly with the seconds and the recording flag; no StatusInputs are involved.
        const auto said = booth::soundNotTaken (c.seconds, c.recording);
        EXPECT_EQ (said.text, c.text) << c.seconds;
        EXPECT_EQ (said.tone, ui::LcdTone::warning) << c.seconds;
    }
}

// The name control depends on live, renaming, the typed name and the name on air. Not live: only
// the hint changes, and it depends on whether a name is typed. Live with the typed name equal to
// the one on air: the hint says what listeners see. Live with a different name: "Save name" turns
// amber and the hint turns the warning colour. Renaming: the button is disabled as "Saving...",
// amber only while the names differ.
TEST (BoothStatus, NameButtonAndHint)
{
    struct Case
    {
        bool live, renaming;
        const char *typed, *onAir, *button, *hint;
        bool enabled, amber;
        juce::Colour hintColour;
    };
    const Case cases[]{
        { false, false, "Easter", "", "Edit", "Listeners see this when you go live.", true, false,
          look::colour (look::textDim) },
        { false, false, "", "", "Edit", "Optional. Leave blank to show the date.", true, false,
          look::colour (look::textDim) },
        { true, false, "Easter", "Easter", "Edit", "Listeners see this name now.", true, false,
          look::colour (look::textDim) },
        { true, false, "", "", "Edit", "No name. Listeners see the date.", true, false, look::colour (look::textDim) },
        { true, false, "Easter 2", "Easter", "Save name", "Press Save name so listeners see it.", true, true,
          look::colour (look::warning) },
        { true, true, "Easter 2", "Easter", "Saving...", "Saving the new name...", false, true,
          look::colour (look::warning) },
        { true, true, "Easter", "Easter", "Saving...", "Saving the new name...", false, false,
          look::colour (look::textDim) },
    };
    for (const auto& c : cases)
    {
        // The typed name and the name on air together label each failure, since they are what tell
        // the rows apart.
        const auto s = booth::nameStateFor (c.live, c.renaming, c.typed, c.onAir);
        const auto what = juce::String (c.typed) + " / " + c.onAir;
        EXPECT_EQ (s.button, c.button) << what;
        EXPECT_EQ (s.hint, c.hint) << what;
        EXPECT_EQ (s.enabled, c.enabled) << what;
        EXPECT_EQ (s.amber, c.amber) << what;
        EXPECT_EQ (s.hintColour, c.hintColour) << what;
    }
}

// Spaces, tabs, newlines and hyphens are dropped and letters are upper-cased. A non-ASCII letter
// such as the first one in "ÄBC1" is dropped as well rather than converted. Empty input, or input
// that is only punctuation, gives an empty code.
TEST (BoothStatus, CodeIsSentUpperCaseLettersAndDigitsOnly)
{
    const std::pair<const char*, const char*> cases[]{
        { "demo2024", "DEMO2024" }, { " De-Mo 20\t24\n", "DEMO2024" }, { "ÄBC1", "BC1" }, { "", "" }, { "--", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (booth::normaliseCode (juce::CharPointer_UTF8 (in)), out) << in;
}

TEST (BoothStatus, ScaleIsOneBetweenCompactAndDesignSizes)
{
    // The cases fix the rule: scale is 1 from the compact 1100 x 680 up to the design 1240 x 780.
    // Above that it is the smaller of w/1240 and h/780, so 2480 x 1170 gives min(2, 1.5) = 1.5.
    // Below compact it is the smaller of w/1100 and h/680, so 1100 x 510 gives 0.75. A size that
    // is wide but only 780 high (1860 x 780) stays at 1.
    const std::tuple<int, int, float> cases[]{
        { 1100, 680, 1.0f },  { 1240, 780, 1.0f }, { 1170, 700, 1.0f },
        { 2480, 1560, 2.0f }, { 550, 340, 0.5f },  { 1860, 780, 1.0f },
        { 2480, 1170, 1.5f }, { 1240, 700, 1.0f }, { 1000, 680, 1000.0f / 1100 },
        { 1100, 510, 0.75f },
    };
    for (const auto& [w, h, scale] : cases)
        EXPECT_FLOAT_EQ (booth::holderScale (w, h), scale) << w << " x " << h;
}

TEST (BoothStatus, LeftColumnAndConsoleShareTheWidth)
{
    // The widths come from the holder's width less 24 of side margins. 1240 - 24 = 1216 = 432 + 10
    // + 774, and 1100 - 24 = 1076 = 382 + 10 + 684. At 2000 both columns stop growing: 660 + 10 +
    // 896 = 1566, and the remaining 434 is margin.
    const std::tuple<int, int, int> cases[]{
        { 1216, 432, 774 }, // the design width less its margins
        { 1076, 382, 684 }, // the compact width: the left column at its narrowest
        { 2000, 660, 896 }, // both at their widest; the rest is margin
    };
    for (const auto& [w, left, console] : cases)
    {
        const auto widths = booth::columnWidths (w);
        EXPECT_EQ (widths.x, left) << w;
        EXPECT_EQ (widths.y, console) << w;
        // The 10 is the gap between the two columns; the pair plus the gap must never exceed the
        // width given.
        EXPECT_LE (widths.x + 10 + widths.y, w);
    }
}
