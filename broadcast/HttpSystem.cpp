#include "broadcast/HttpSystem.h"

namespace http
{
namespace
{
/** Whether the host matches one entry of a Windows bypass list: "<local>" is any name without a
    dot (and the loopback names), "*" stands for any run of characters. */
bool bypassed (const juce::String& host, const juce::String& entry)
{
    if (entry == "<local>")
        return ! host.containsChar ('.') || host == "127.0.0.1" || host == "::1";
    return host.matchesWildcard (entry, true);
}
} // namespace

juce::String proxyFromSystemSetting (const juce::String& url, const juce::String& proxies, const juce::String& bypass)
{
    const juce::URL address (url);
    const auto scheme = address.getScheme().toLowerCase();
    auto host = address.getDomain().toLowerCase();
    if (host.startsWithChar ('['))
        host = host.removeCharacters ("[]");

    auto entries = juce::StringArray::fromTokens (bypass, ";", "");
    entries.trim();
    entries.removeEmptyStrings();
    for (const auto& entry : entries)
        if (bypassed (host, entry.toLowerCase()))
            return {};

    juce::String forAll, forScheme;
    for (auto entry : juce::StringArray::fromTokens (proxies, "; \t", ""))
    {
        entry = entry.trim();
        if (entry.isEmpty())
            continue;
        if (! entry.containsChar ('='))
            forAll = entry;
        else if (entry.upToFirstOccurrenceOf ("=", false, false).trim().equalsIgnoreCase (scheme))
            forScheme = entry.fromFirstOccurrenceOf ("=", false, false).trim();
    }
    return forScheme.isNotEmpty() ? forScheme : forAll;
}
} // namespace http
