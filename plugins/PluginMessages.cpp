#include "plugins/PluginMessages.h"

#include "base/Json.h"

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
    const auto text = json::toString (message, true, maximumDecimalPlaces);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::var decode (const juce::MemoryBlock& bytes)
{
    // Through the guarded parser: a message nested some ten thousand levels deep would overflow
    // the stack of JUCE's own and take the receiving process down; it is "not JSON" instead.
    const auto parsed = json::parse (bytes.toString());
    // JUCE counts an array as an object too; only a JSON object can carry a "cmd".
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

juce::String commandOf (const juce::var& message)
{
    return message.getProperty ("cmd", {}).toString();
}
} // namespace pluginmessages
