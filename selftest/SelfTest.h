#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>

class Engine;
class PluginWatch;

/** What the self test is asked to do. */
struct SelfTestOptions
{
    juce::String code;                   ///< the church's booth code
    juce::String soundFile;              ///< played into SOUND BOARD, looping
    int seconds = 0;                     ///< on the air this long
    juce::String serviceOrigin;          ///< the service's address; empty: the compiled-in one
    juce::String log;                    ///< result lines go to the end of this file
    juce::String eq;                     ///< EQ text commands applied at start
    juce::String plugin;                 ///< a plugin file for TO LISTENERS
    juce::String title;                  ///< the stream name
    std::optional<juce::String> retitle; ///< renames the broadcast halfway when present
};

/** The end-to-end self test ("--selftest" CODE FILE SECONDS): on an engine of its own it signs
    in, plays FILE into SOUND BOARD, goes live two seconds after it has signed in, optionally
    renames the broadcast halfway, ends it after SECONDS seconds and waits for the upload to
    finish, writing a progress line every ten seconds. Result lines go to the "--log" file (not
    to the booth log). Service calls (the sign-in too) run on a background thread; everything
    else on the message thread. SECONDS below 1 and a FILE that does not exist or cannot be
    played (it is read as a song is) are refused with a plain error and exit code 2; a sign-in
    that fails (no reply, a refusal, or a reply without the church's slug) ends the test after
    its "login" line with "login failed: " and exit code 1, before anything goes live. Otherwise
    the program's exit code is 0 only when the upload finished with every segment taken by the
    service and the broadcast carried sound, and 1 after "goLive failed", "timed out", "not
    taken", "no sound" or any other end. */
class SelfTest : private juce::Timer
{
public:
    explicit SelfTest (const SelfTestOptions& options);
    ~SelfTest() override;

private:
    void timerCallback() override;
    void output (const juce::String& text);
    void signInInBackground();
    void goLiveInBackground();
    void setExitCode (int exitCode);
    void finish (int exitCode); ///< stops the ticks and quits with this exit code
    void retitleInBackground (const juce::String& title);

    SelfTestOptions options;
    juce::File outputFile;
    juce::String code, slug;
    int seconds = 0;
    int tick = 0;
    int liveTick = -1;            ///< the tick the broadcast was started at; -1 before
    bool pluginsAnswered = false; ///< the plugin asked for runs, or its problem came back
    bool carriedSound = false;    ///< the booth measured sound in the broadcast it ended
    std::unique_ptr<Engine> engine;
    std::unique_ptr<PluginWatch> pluginWatch; // the master's plugins, reported as they change
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ThreadPool serviceCalls{ 1 }; ///< after the engine: it waits for its calls before the engine goes

    JUCE_DECLARE_NON_COPYABLE (SelfTest)
};
