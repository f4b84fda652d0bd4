#include "plugins/PluginMessages.h"

namespace pluginmessages
{
juce::var make (const juce::String& cmd, std::initializer_list<std::pair<juce::Identifier, juce::var>> fields)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("cmd", cmd);
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::MemoryBlock encode (const juce::var& message)
{
    constexpr int maximumDecimalPlaces = 15;
    const auto text = juce::JSON::toString (message, true, maximumDecimalPlaces);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::var decode (const juce::MemoryBlock& bytes)
{
    const auto parsed = juce::JSON::parse (bytes.toString());
    return parsed.isObject() ? parsed : juce::var();
}

juce::String commandOf (const juce::var& message)
{
    return message.getProperty ("cmd", {}).toString();
}
} // namespace pluginmessages
