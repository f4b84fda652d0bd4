// The engine's object of the settings file: built from the current state, and applied once at
// start-up.
#include "base/BoothLog.h"
#include "engine/Engine.h"

juce::var Engine::saveSettings() const
{
    juce::Array<juce::var> stripObjects;
    for (int i = 0; i < numStrips; ++i)
    {
        const auto& st = strips[static_cast<size_t> (i)];
        auto* object = new juce::DynamicObject();
        // The float widened to a double: JSON keeps enough digits to read back the same float.
        object->setProperty ("gain", static_cast<double> (st.gain.load()));
        object->setProperty ("mute", st.mute.load());
        object->setProperty ("eq4", st.eq.toJson());
        object->setProperty ("plugins", st.plugins.toJson());
        object->setProperty ("input", i < numInputs ? chosenSource[static_cast<size_t> (i)] : juce::String());
        stripObjects.add (juce::var (object));
    }

    juce::Array<juce::var> songPaths;
    {
        const juce::ScopedLock sl (songLock);
        for (const auto& song : songList)
            songPaths.add (song.path);
    }

    auto* engineObject = new juce::DynamicObject();
    engineObject->setProperty ("strips", stripObjects);
    engineObject->setProperty ("headphones", headphonesDevice); // empty when none or when it failed
    engineObject->setProperty ("quality", quality.load());
    engineObject->setProperty ("autoNext", autoNext.load());
    engineObject->setProperty ("loop", loop.load());
    engineObject->setProperty ("songs", songPaths);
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
            auto& st = strips[static_cast<size_t> (i)];
            if (object.hasProperty ("gain"))
                st.gain = static_cast<float> (static_cast<double> (object["gain"]));
            st.mute = static_cast<bool> (object["mute"]);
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

    if (settings.hasProperty ("quality"))
        quality = static_cast<int> (settings["quality"]);
    if (settings.hasProperty ("autoNext"))
        autoNext = static_cast<bool> (settings["autoNext"]);
    loop = static_cast<bool> (settings["loop"]);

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
    for (auto& st : strips)
        st.plugins.requestState();
}

juce::String Engine::takeOperatorNotice()
{
    auto notice = operatorNotice;
    operatorNotice.clear();
    return notice;
}
