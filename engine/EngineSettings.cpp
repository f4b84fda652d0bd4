// The engine's object of the settings file: built from the current state, and applied once at
// start-up.
#include "base/AudioFacts.h"
#include "base/BoothLog.h"
#include "engine/BroadcastSession.h"
#include "engine/Devices.h"
#include "engine/Engine.h"
#include "engine/LoudnessMeter.h"
#include "engine/SongPlayer.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
/** The largest fader gain a settings file may hold: the fader's top, +10 dB (with room for the
    rounding of a 32-bit float), so that a damaged value never reaches the mixer as infinity. */
const double largestStoredGain = audio::dbToGain (10.0) * 1.000001;

/** A stored gain, or nothing when the value is not a finite number in the fader's range. */
std::optional<float> storedGain (const juce::var& value)
{
    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return std::nullopt;
    const auto gain = static_cast<double> (value);
    if (! std::isfinite (gain) || gain < 0.0 || gain > largestStoredGain)
        return std::nullopt;
    return static_cast<float> (gain);
}

/** A stored bit rate, or nothing when it is not one of the three the operator can choose
    (128, 160 or 192 kbps): the quality box would show none of its choices, and the encoder
    would refuse it at GO LIVE. */
std::optional<int> storedQuality (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    const auto number = static_cast<double> (value);
    for (const int choice : { 128000, 160000, 192000 })
        if (number == choice)
            return choice;
    return std::nullopt;
}
} // namespace

juce::var Engine::saveSettings() const
{
    juce::Array<juce::var> stripObjects;
    for (int i = 0; i < numStrips; ++i)
    {
        const auto& st = strip (i);
        auto* object = new juce::DynamicObject();
        // The float widened to a double: JSON keeps enough digits to read back the same float.
        object->setProperty ("gain", static_cast<double> (st.gain()));
        object->setProperty ("mute", st.isMuted());
        object->setProperty ("eq4", st.eq.toJson());
        object->setProperty ("plugins", st.plugins.toJson());
        object->setProperty ("input", i < numInputs ? devices->sourceName (i) : juce::String());
        stripObjects.add (juce::var (object));
    }

    juce::Array<juce::var> songPaths;
    for (const auto& song : player->songs())
        songPaths.add (song.path);

    auto* engineObject = new juce::DynamicObject();
    engineObject->setProperty ("strips", stripObjects);
    engineObject->setProperty ("headphones", devices->headphonesName()); // empty when none or when it failed
    engineObject->setProperty ("quality", broadcast->quality());
    engineObject->setProperty ("autoNext", player->autoNext());
    engineObject->setProperty ("loop", player->loops());
    engineObject->setProperty ("songs", songPaths);
    engineObject->setProperty ("deadAirSeconds", loudnessMeter->deadAirSeconds());
    return juce::var (engineObject);
}

void Engine::loadSettings (const juce::var& settings)
{
    bool eqMigrated = false;
    if (const auto* stripObjects = settings["strips"].getArray())
    {
        // A file with more entries than strips: the rest are ignored.
        for (int i = 0; i < juce::jmin (stripObjects->size(), numStrips); ++i)
        {
            const auto& object = stripObjects->getReference (i);
            auto& st = strip (i);
            if (const auto gain = storedGain (object["gain"]))
                st.setGain (*gain);
            st.setMute (static_cast<bool> (object["mute"]));
            if (st.eq.loadFromStrip (object))
                eqMigrated = true;
            st.plugins.restore (object["plugins"]);
            if (i < numInputs)
                if (const auto& input = object["input"]; input.isString() && input.toString().isNotEmpty())
                    setSource (i, input.toString()); // a failure is in the log and the channel's status
        }
    }

    if (eqMigrated)
    {
        operatorNotice = "Your EQ settings from before were kept. They sound the same as they did.";
        logLine ("EQ settings from an earlier version were carried over unchanged.");
    }

    if (const auto& phones = settings["headphones"]; phones.isString() && phones.toString().isNotEmpty())
        setHeadphones (phones.toString());

    if (const auto bitRate = storedQuality (settings["quality"]))
        broadcast->setQuality (*bitRate);
    if (settings.hasProperty ("autoNext"))
        player->setAutoNext (static_cast<bool> (settings["autoNext"]));
    player->setLoop (static_cast<bool> (settings["loop"]));
    // Whole seconds up to an hour; anything else leaves the time as it was.
    if (const auto& deadAir = settings["deadAirSeconds"];
        (deadAir.isInt() || deadAir.isInt64() || deadAir.isDouble()) && static_cast<double> (deadAir) >= 0.0 &&
        static_cast<double> (deadAir) <= 3600.0)
        setDeadAirSeconds (juce::roundToInt (static_cast<double> (deadAir)));

    if (const auto* paths = settings["songs"].getArray())
    {
        // Songs whose files are gone or no longer open drop out here, and so from the next save.
        juce::Array<juce::File> files;
        for (const auto& path : *paths)
            if (path.isString() && juce::File::isAbsolutePath (path.toString()) &&
                juce::File (path.toString()).existsAsFile())
                files.add (juce::File (path.toString()));
        addSongs (files);
    }
}

void Engine::requestPluginStates()
{
    for (int i = 0; i < numStrips; ++i)
        strip (i).plugins.requestState();
}

juce::String Engine::takeOperatorNotice()
{
    auto notice = operatorNotice;
    operatorNotice.clear();
    return notice;
}
