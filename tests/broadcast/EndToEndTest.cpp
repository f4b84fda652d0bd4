// The whole road of a broadcast: the program's self test plays a tone into SOUND BOARD, goes
// live against the local listening service, and FFmpeg, as a listener, plays the replay.
#include "support/AudioFiles.h"
#include "support/ChildProgram.h"
#include "support/ListeningService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <csignal>

namespace
{
constexpr double toneHz = 1000.0;
constexpr double toneAmplitude = 0.25; // -12 dBFS peak, -15.05 dBFS RMS

juce::StringArray linesOf (const juce::File& file)
{
    auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    lines.removeEmptyStrings();
    return lines;
}

/** The replay of the church's newest broadcast, decoded by FFmpeg from the service over HTTP. */
juce::AudioBuffer<float> decodeNewestReplay (const ListeningService& service, juce::String* errors)
{
    int status = 0;
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders ("x-booth-code: DEMO2024\r\n")
                             .withConnectionTimeoutMs (20000)
                             .withStatusCode (&status);
    juce::String id;
    if (auto stream = juce::URL (service.baseUrl() + "/api/booth/demo/recordings").createInputStream (options))
        id = juce::JSON::parse (stream->readEntireStreamAsString())["recordings"][0]["id"].toString();
    if (id.isEmpty())
        return {};
    return audiofiles::decodeWithFfmpeg (service.baseUrl() + "/replay/demo/" + id + ".m3u8", errors);
}

/** Checks that the decoded broadcast is the tone, whole: right level and pitch everywhere, no
    gap, and no click at any segment join. With plugins on the mix, a block whose plugin answer
    came late passes dry by design: strict = false allows such blocks (the tone louder, never
    above its own untouched level) for up to 5 % of the time, and nothing quieter at all. */
void expectTheToneWhole (const juce::AudioBuffer<float>& audio, double expectedSeconds, double gain = 1.0,
                         bool strict = true)
{
    const double amplitude = toneAmplitude * gain;
    const int rate = 48000;
    const double seconds = audio.getNumSamples() / (double) rate;
    EXPECT_NEAR (seconds, expectedSeconds, 1.5);

    // The first and last half second hold the broadcast's own start and end.
    const int first = rate / 2, last = audio.getNumSamples() - rate / 2;
    const double expectedRmsDb = juce::Decibels::gainToDecibels (amplitude / std::sqrt (2.0));
    const double dryRmsDb = juce::Decibels::gainToDecibels (toneAmplitude / std::sqrt (2.0));
    int badWindows = 0, brokenWindows = 0;
    juce::StringArray where; // seconds into the recording, for the message
    for (int start = first; start + 480 <= last; start += 480)
        for (int channel = 0; channel < 2; ++channel)
            if (const auto db = audiofiles::rmsDb (audio, channel, start, 480); std::abs (db - expectedRmsDb) > 0.5)
            {
                if (++badWindows <= 40)
                    where.add (juce::String (start / (double) rate, 2) + (channel == 0 ? "L" : "R"));
                if (db < expectedRmsDb - 0.5 || db > dryRmsDb + 0.5)
                    ++brokenWindows;
            }
    const int windows = 2 * (last - first) / 480;
    EXPECT_LE (badWindows, strict ? 0 : windows / 20)
        << "every 10 ms carries the tone at its level; off at " << where.joinIntoString (" ");
    EXPECT_EQ (brokenWindows, 0) << "no gap, no drop: nothing quieter than the tone at its level, nothing louder "
                                    "than the tone untouched; off at "
                                 << where.joinIntoString (" ");
    if (! strict)
        return;

    // A one-second correlation at exactly 1000 Hz keeps its full amplitude only if the pitch is exact.
    for (int start = first; start + rate <= last; start += rate)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (audiofiles::amplitudeAt (audio, 0, start, rate, toneHz)),
                     juce::Decibels::gainToDecibels (amplitude), 0.5)
            << "second starting at " << start / rate;

    // A click is broadband: above 3 kHz a clean 1 kHz tone leaves only coding noise.
    auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 3000.0);
    juce::dsp::IIR::Filter<float> stages[4];
    for (auto& stage : stages)
        stage.coefficients = highPass;
    float loudest = 0;
    for (int i = 0; i < last; ++i)
    {
        float x = audio.getSample (0, i);
        for (auto& stage : stages)
            x = stage.processSample (x);
        if (i >= first)
            loudest = juce::jmax (loudest, std::abs (x));
    }
    EXPECT_LT (juce::Decibels::gainToDecibels (loudest / (float) amplitude), -40.0f)
        << "loudest sound above 3 kHz, relative to the tone";
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.running());
        // Forty seconds hold a whole number of periods, so the looping test input is seamless.
        ASSERT_TRUE (audiofiles::writeWav (tone, audiofiles::sine (2, 40 * 48000, toneHz, toneAmplitude), 48000));
    }

    /** The self test of the tone, or of another sound file when one is given. */
    std::unique_ptr<ChildProgram> startSelfTest (int seconds, juce::StringArray extra = {}, juce::File sound = {})
    {
        juce::StringArray args{ "--selftest",
                                "DEMO2024",
                                (sound == juce::File() ? tone : sound).getFullPathName(),
                                juce::String (seconds),
                                "--base",
                                service.baseUrl(),
                                "--log",
                                lines.getFullPathName(),
                                "--data-dir",
                                (folder / "booth").getFullPathName() };
        args.addArray (extra);
        return ChildProgram::booth (args);
    }

    ListeningService service;
    TempFolder folder;
    juce::File tone = folder / "tone.wav";
    juce::File lines = folder / "lines.txt";
};

TEST_F (EndToEnd, ThirtySecondSelfTestReachesListenersWhole)
{
    auto program = startSelfTest (30, { "--title", "End to end", "--retitle", "Renamed" });
    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();

    const auto got = linesOf (lines);
    ASSERT_EQ (got.size(), 8) << got.joinIntoString ("\n");
    EXPECT_EQ (got[0], "login 200 demo");
    EXPECT_EQ (got[1], "live title=\"End to end\"");
    EXPECT_TRUE (got[2].matchesWildcard ("t=8 sent=? behind=* outLevel=0.2?? session live=1 problem=", false))
        << got[2];
    EXPECT_EQ (got[3], "retitle ok title=\"Renamed\"");
    EXPECT_TRUE (got[4].startsWith ("t=18 sent=")) << got[4];
    EXPECT_TRUE (got[5].startsWith ("t=28 sent=")) << got[5];
    EXPECT_EQ (got[6], "ending");
    EXPECT_TRUE (got[7].matchesWildcard ("finished sent=?", false)) << got[7];

    juce::String errors;
    const auto audio = decodeNewestReplay (service, &errors);
    ASSERT_GT (audio.getNumSamples(), 0) << errors;
    expectTheToneWhole (audio, 30.0);
}

TEST_F (EndToEnd, APluginOnTheMixBroadcastsAtItsLevel)
{
    const auto plugin = juce::File (BOOTH_TEST_PLUGINS_DIR).getChildFile ("BoothTestGain.vst3");
    auto program = startSelfTest (12, { "--plugin", plugin.getFullPathName() });
    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();
    const auto got = linesOf (lines);
    EXPECT_TRUE (got.contains ("plugins 1")) << got.joinIntoString ("\n");
    EXPECT_TRUE (got[got.size() - 1].startsWith ("finished sent=")) << got.joinIntoString ("\n");

    juce::String errors;
    const auto audio = decodeNewestReplay (service, &errors);
    ASSERT_GT (audio.getNumSamples(), 0) << errors;
    expectTheToneWhole (audio, 12.0, 0.5, false); // the test gain plugin halves the level (-6 dB)
}

TEST_F (EndToEnd, AMinuteWithoutInternetLosesNothing)
{
    constexpr int seconds = 90;
    auto program = startSelfTest (seconds);
    for (int waited = 0; waited < 30000 && ! lines.loadFileAsString().contains ("live title="); waited += 100)
        juce::Thread::sleep (100);
    ASSERT_TRUE (lines.loadFileAsString().contains ("live title=")) << lines.loadFileAsString();

    // Fifteen seconds in: half a minute of connections closed without an answer, then half a
    // minute of server errors, then the internet is back.
    juce::Thread::sleep (15000);
    service.addFault (jsonObject (
        { { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "close", true }, { "count", 100000 } }));
    juce::Thread::sleep (30000);
    service.admin ("DELETE", "/faults");
    service.addFault (jsonObject (
        { { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 500 }, { "count", 100000 } }));
    juce::Thread::sleep (30000);
    service.admin ("DELETE", "/faults");

    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_TRUE (got[got.size() - 1].startsWith ("finished sent=")) << got.joinIntoString ("\n");
    const auto sent = got[got.size() - 1].fromFirstOccurrenceOf ("sent=", false, false).getIntValue();
    EXPECT_GE (sent, 14);
    EXPECT_TRUE (got.joinIntoString ("\n").contains ("behind=24")) << "the outage showed as seconds behind";

    // Every segment arrived exactly once, in order.
    juce::StringArray accepted, all;
    for (const auto& r : service.requests())
    {
        if (r["method"].toString() != "PUT")
            continue;
        const auto seq = r["path"]
                             .toString()
                             .fromFirstOccurrenceOf ("&seq=", false, false)
                             .upToFirstOccurrenceOf ("&", false, false);
        all.add (seq + ":" + r["status"].toString());
        if ((int) r["status"] == 200)
            accepted.add (seq);
    }
    ASSERT_EQ (accepted.size(), sent) << "each segment is accepted once: " << all.joinIntoString (" ");
    for (int i = 0; i < accepted.size(); ++i)
        EXPECT_EQ (accepted[i], juce::String (i));

    juce::String errors;
    const auto audio = decodeNewestReplay (service, &errors);
    ASSERT_GT (audio.getNumSamples(), 0) << errors;
    expectTheToneWhole (audio, seconds);
}

TEST_F (EndToEnd, SecondsBelowOneAreRefusedBeforeAnythingIsSent)
{
    for (const auto* seconds : { "0", "-3", "abc" })
    {
        lines.deleteFile();
        auto program = ChildProgram::booth ({ "--selftest", "DEMO2024", tone.getFullPathName(), seconds, "--base",
                                              service.baseUrl(), "--log", lines.getFullPathName(), "--data-dir",
                                              (folder / "booth").getFullPathName() });
        ASSERT_EQ (program->waitForExit (30000), std::optional<int> (2)) << seconds;
        const auto problem = "The self test needs SECONDS of 1 or more";
        EXPECT_TRUE (lines.loadFileAsString().startsWith (problem)) << seconds << ": " << lines.loadFileAsString();
        EXPECT_TRUE (program->standardError().contains (problem)) << seconds;
    }
    EXPECT_TRUE (service.requests().isEmpty()) << "no sign-in and no broadcast left open at the service";
}

TEST_F (EndToEnd, AFailedGoLiveEndsWithAFailingExitCode)
{
    service.addFault (jsonObject (
        { { "method", "POST" }, { "path", "/api/booth/demo/start" }, { "status", 500 }, { "count", 1000 } }));
    auto program = startSelfTest (5);
    ASSERT_EQ (program->waitForExit (120000), std::optional<int> (1)) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_EQ (got.size(), 2) << got.joinIntoString ("\n");
    EXPECT_EQ (got[0], "login 200 demo");
    EXPECT_TRUE (got[1].startsWith ("goLive failed: ")) << got[1];
}

TEST_F (EndToEnd, TheSignInDoesNotHoldTheProgramWhileItsReplyTrickles)
{
    service.addFault (
        jsonObject ({ { "method", "POST" }, { "path", "/api/booth/login" }, { "delayMs", 8000 }, { "count", 1 } }));
    auto program = startSelfTest (5);
    ASSERT_TRUE (waitUntil ([this] { return ! service.requestsOf ("POST", "/api/booth/login").isEmpty(); }, 30000));

    // A termination signal while the reply is on its way: the program closes at once instead of
    // after the reply (its sign-in thread then still gets the reply, and nothing more is done).
    program->sendSignal (SIGTERM);
    const auto logs = folder / "booth/logs";
    const auto closed = [&logs]
    {
        for (const auto& log : logs.findChildFiles (juce::File::findFiles, false, "booth-*.log"))
            if (log.loadFileAsString().contains ("  closing"))
                return true;
        return false;
    };
    EXPECT_TRUE (waitUntil (closed, 3000)) << "the message thread was free to take the signal";
    EXPECT_EQ (program->waitForExit (30000), std::optional<int> (1)) << "ended before its upload finished";
    EXPECT_FALSE (lines.loadFileAsString().contains ("login ")) << lines.loadFileAsString();
}
} // namespace

TEST_F (EndToEnd, AFailedSignInStopsTheSelfTestBeforeItGoesLive)
{
    const struct
    {
        const char* what;
        juce::var fault;
        const char* login;
        const char* failed;
    } cases[] = {
        { "no answer", jsonObject ({ { "path", "/api/booth/login" }, { "close", true } }), "login 0 ",
          "login failed: could not reach the service." },
        { "a redirect to nowhere", jsonObject ({ { "path", "/api/booth/login" }, { "status", 307 } }), "login 307 ",
          "login failed: the service did not accept the booth code." },
        { "refused", jsonObject ({ { "path", "/api/booth/login" }, { "status", 403 } }), "login 403 ",
          "login failed: the service did not accept the booth code." },
        { "no church in the reply",
          jsonObject ({ { "path", "/api/booth/login" },
                        { "status", 200 },
                        { "body", jsonObject ({ { "church", jsonObject ({ { "name", "Demo Church" } }) } }) } }),
          "login 200 ", "login failed: the service named no church." },
    };
    for (const auto& c : cases)
    {
        service.reset();
        service.addFault (c.fault);
        lines.deleteFile();
        auto program = startSelfTest (5);
        ASSERT_EQ (program->waitForExit (60000), std::optional<int> (1)) << c.what << program->standardError();
        EXPECT_EQ (linesOf (lines), juce::StringArray ({ c.login, c.failed })) << c.what;
        EXPECT_TRUE (service.requestsOf ("POST", "/api/booth//start").isEmpty()) << c.what;
        EXPECT_TRUE (service.requestsOf ("POST", "/api/booth/demo/start").isEmpty()) << c.what;
    }
}

TEST_F (EndToEnd, ASoundFileThatIsNotThereIsRefused)
{
    auto program = ChildProgram::booth ({ "--selftest", "DEMO2024", (folder / "missing.wav").getFullPathName(), "5",
                                          "--base", service.baseUrl(), "--log", lines.getFullPathName(), "--data-dir",
                                          (folder / "booth").getFullPathName() });
    ASSERT_EQ (program->waitForExit (30000), std::optional<int> (2));
    const auto problem = "The self test cannot find the sound file \"" + (folder / "missing.wav").getFullPathName() +
                         "\". Use: --selftest CODE FILE SECONDS";
    EXPECT_EQ (linesOf (lines), juce::StringArray ({ problem }));
    EXPECT_TRUE (program->standardError().contains (problem));
    EXPECT_TRUE (service.requests().isEmpty()) << "no sign-in and no broadcast";
}

TEST_F (EndToEnd, RefusalsThatMayChangeAreRetriedUntilEverySegmentIsTaken)
{
    // A proxy or a web filter in the way says 403 six times, then lets the segments through.
    service.addFault (
        jsonObject ({ { "method", "PUT" }, { "path", "/api/booth/demo/seg" }, { "status", 403 }, { "count", 6 } }));
    auto program = startSelfTest (30);
    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_TRUE (got[got.size() - 1].startsWith ("finished sent=")) << got.joinIntoString ("\n");
    const auto sent = got[got.size() - 1].fromFirstOccurrenceOf ("sent=", false, false).getIntValue();
    EXPECT_GE (sent, 5);

    juce::StringArray accepted;
    int refused = 0;
    for (const auto& r : service.requestsOf ("PUT", "/api/booth/demo/seg"))
    {
        if ((int) r["status"] == 403)
            ++refused;
        else if ((int) r["status"] == 200)
            accepted.add (r["path"]
                              .toString()
                              .fromFirstOccurrenceOf ("&seq=", false, false)
                              .upToFirstOccurrenceOf ("&", false, false));
    }
    EXPECT_EQ (refused, 6);
    ASSERT_EQ (accepted.size(), sent);
    for (int i = 0; i < accepted.size(); ++i)
        EXPECT_EQ (accepted[i], juce::String (i)) << "none left out, none twice";
}

TEST_F (EndToEnd, ASegmentTheServiceCallsMalformedFailsTheSelfTestAndIsKept)
{
    // The broadcast gets a session id known here, so that a rule can name its segment 1.
    service.addFault (jsonObject (
        { { "method", "POST" }, { "path", "/api/booth/demo/start" }, { "session", "known" }, { "count", 1 } }));
    service.addFault (jsonObject ({ { "method", "PUT" },
                                    { "path", "/api/booth/demo/seg?session=known&seq=1&" },
                                    { "status", 422 },
                                    { "count", 1000 } }));
    auto program = startSelfTest (14);
    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (1)) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_GE (got.size(), 3) << got.joinIntoString ("\n");
    EXPECT_TRUE (got[got.size() - 2].startsWith ("finished sent=2")) << got.joinIntoString ("\n");
    EXPECT_EQ (got[got.size() - 1], "not taken: 1 segments, 7 s that listeners missed");
    const auto kept = (folder / "booth/set aside").findChildFiles (juce::File::findFiles, true, "*.aac");
    ASSERT_EQ (kept.size(), 1) << "the refused segment stays on this computer";
    EXPECT_EQ (kept[0].getFileName(), "000001.aac");
}

TEST_F (EndToEnd, SongFormatsPlayAndAFileThatCannotBePlayedIsRefused)
{
    // AAC in .m4a is read by the songs' decoder: the broadcast carries the tone at its level.
    const auto m4a = folder / "tone.m4a";
    ASSERT_EQ (audiofiles::ffmpeg (
                   { "-y", "-i", tone.getFullPathName(), "-c:a", "aac", "-b:a", "192k", m4a.getFullPathName() }),
               0);
    {
        auto program = startSelfTest (12, {}, m4a);
        ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();
        const auto got = linesOf (lines);
        EXPECT_TRUE (got[2].matchesWildcard ("t=8 sent=? behind=* outLevel=0.2?? session live=1 problem=", false))
            << got.joinIntoString ("\n");
    }

    // Bytes that are no sound, under a song's name: refused before anything is sent.
    const auto damaged = folder / "damaged.m4a";
    ASSERT_TRUE (damaged.replaceWithText ("this is not a sound file, only its name says so"));
    service.reset();
    lines.deleteFile();
    auto program =
        ChildProgram::booth ({ "--selftest", "DEMO2024", damaged.getFullPathName(), "5", "--base", service.baseUrl(),
                               "--log", lines.getFullPathName(), "--data-dir", (folder / "booth").getFullPathName() });
    ASSERT_EQ (program->waitForExit (30000), std::optional<int> (2));
    const auto problem = "The self test cannot play the sound file \"" + damaged.getFullPathName() +
                         "\": the file is damaged or is not a sound file. Use: --selftest CODE FILE SECONDS";
    EXPECT_EQ (linesOf (lines), juce::StringArray ({ problem }));
    EXPECT_TRUE (program->standardError().contains (problem));
    EXPECT_TRUE (service.requests().isEmpty()) << "no sign-in and no broadcast";
}

TEST_F (EndToEnd, ABroadcastOfSilenceFailsTheSelfTest)
{
    const auto silence = folder / "silence.wav";
    juce::AudioBuffer<float> nothing (2, 48000 * 10);
    nothing.clear();
    ASSERT_TRUE (audiofiles::writeWav (silence, nothing, 48000));
    auto program = startSelfTest (8, {}, silence);
    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (1)) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_GE (got.size(), 2);
    EXPECT_TRUE (got[got.size() - 2].startsWith ("finished sent=")) << got.joinIntoString ("\n");
    EXPECT_EQ (got[got.size() - 1], "no sound: the broadcast carried silence");
}

TEST_F (EndToEnd, ABoothFrozenForFortySecondsWhileLiveEndsItsBroadcastCleanly)
{
    // A laptop that sleeps in the middle of a service: every thread of the program stops for
    // 40 s at once, then all go on together and the broadcast ends as usual.
    auto program = startSelfTest (20);
    ASSERT_TRUE (waitUntil ([&] { return lines.loadFileAsString().contains ("live title="); }, 30000))
        << lines.loadFileAsString();
    juce::Thread::sleep (8000);
    program->sendSignal (SIGSTOP);
    juce::Thread::sleep (40000);
    program->sendSignal (SIGCONT);

    ASSERT_EQ (program->waitForExit (240000), std::optional<int> (0)) << program->standardError();
    EXPECT_FALSE (program->standardError().contains ("killing thread")) << program->standardError();
    const auto got = linesOf (lines);
    ASSERT_TRUE (got[got.size() - 1].startsWith ("finished sent=")) << got.joinIntoString ("\n");
    const auto sent = got[got.size() - 1].fromFirstOccurrenceOf ("sent=", false, false).getIntValue();
    EXPECT_GE (sent, 3);

    // The loudness of the whole broadcast was measured to its end and went with the stop call.
    juce::String log;
    for (const auto& file : (folder / "booth/logs").findChildFiles (juce::File::findFiles, false, "booth-*.log"))
        log << file.loadFileAsString();
    const auto lufs = log.fromFirstOccurrenceOf ("Broadcast loudness: ", false, false).getDoubleValue();
    EXPECT_NEAR (lufs, -12.0, 1.5) << log;
    EXPECT_TRUE (log.contains ("  closing")) << log;

    // In order and none missing. A call under way when the booth froze may have been answered
    // while nobody listened: that segment is sent again, and taken again, right after.
    juce::StringArray accepted;
    for (const auto& r : service.requestsOf ("PUT", "/api/booth/demo/seg"))
    {
        const auto seq = r["path"]
                             .toString()
                             .fromFirstOccurrenceOf ("&seq=", false, false)
                             .upToFirstOccurrenceOf ("&", false, false);
        if ((int) r["status"] == 200 && (accepted.isEmpty() || accepted[accepted.size() - 1] != seq))
            accepted.add (seq);
    }
    ASSERT_EQ (accepted.size(), sent);
    for (int i = 0; i < accepted.size(); ++i)
        EXPECT_EQ (accepted[i], juce::String (i));
}
