// The control messages on their own: what a receiver makes of the bytes it is sent.
#include "plugins/PluginMessages.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A message whose "plugins" holds an array nested levels deep. */
juce::String nestedMessage (int levels)
{
    return R"({"cmd": "list", "plugins": )" + juce::String::repeatedString ("[", levels) +
           juce::String::repeatedString ("]", levels) + "}";
}
} // namespace

TEST (PluginMessages, OnlyAJsonObjectOfSensibleDepthIsAMessage)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool isMessage;
        const char* cmd;
    };
    const Case cases[] = {
        { "a list", R"({"cmd": "list", "plugins": []})", true, "list" },
        { "a list nested as deep as any real one", nestedMessage (10), true, "list" },
        { "no JSON", "not json at all", false, "" },
        { "an array", "[1, 2, 3]", false, "" },
        { "empty", "", false, "" },
        // JUCE's parser recurses once per level: this would overflow the stack of the receiver.
        { "nested a million levels deep", nestedMessage (1000000), false, "" },
        { "unclosed brackets a million deep", "{\"cmd\": " + juce::String::repeatedString ("[", 1000000), false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto message = pluginmessages::decode (bytesOf (c.text));
        EXPECT_EQ (message.isObject(), c.isMessage);
        EXPECT_EQ (message.isVoid(), ! c.isMessage);
        EXPECT_EQ (pluginmessages::commandOf (message), juce::String (c.cmd));
    }
}

TEST (PluginMessages, EncodedMessagesDecodeToTheSameText)
{
    const auto message =
        pluginmessages::make ("add", { { "path", "/tmp/A \"quoted\" name.vst3" }, { "state", "4.AAAAA" } });
    const auto bytes = pluginmessages::encode (message);
    EXPECT_EQ (bytes.toString(), R"({"cmd": "add", "path": "/tmp/A \"quoted\" name.vst3", "state": "4.AAAAA"})");
    EXPECT_EQ (juce::JSON::toString (pluginmessages::decode (bytes), true), bytes.toString());
}
