#include "base/Json.h"

namespace json
{
bool nestingWithinLimit (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

juce::var parse (const juce::String& text)
{
    if (! nestingWithinLimit (text))
        return {};
    return juce::JSON::parse (text);
}
} // namespace json
