#include "broadcast/ServiceClient.h"

#include "app/BuildInfo.h"

namespace
{
juce::String& baseUrl()
{
    static juce::String origin{ buildinfo::defaultServiceOrigin };
    return origin;
}
} // namespace

juce::String serviceBaseUrl()
{
    return baseUrl();
}

void setServiceBaseUrl (const juce::String& origin)
{
    baseUrl() = origin;
}
