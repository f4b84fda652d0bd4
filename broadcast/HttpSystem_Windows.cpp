#include "broadcast/HttpSystem.h"

// curl's header brings winsock2.h, which must come before windows.h.
// clang-format off
#include <curl/curl.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on

namespace http
{
namespace
{
bool proxyVariableSet()
{
    for (const auto* name :
         { L"HTTPS_PROXY", L"https_proxy", L"HTTP_PROXY", L"http_proxy", L"ALL_PROXY", L"all_proxy" })
        if (GetEnvironmentVariableW (name, nullptr, 0) > 0)
            return true;
    return false;
}

/** Takes a string WinHTTP allocated, and frees it. */
juce::String taken (LPWSTR text)
{
    if (text == nullptr)
        return {};
    juce::String result (text);
    GlobalFree (text);
    return result;
}
} // namespace

void applySystemSettings (void* curlHandle, const juce::String& url)
{
    auto* const handle = static_cast<CURL*> (curlHandle);
    // Schannel asks each certificate's revocation server, and by default fails the call when that
    // server cannot be reached: behind many web filters every call would fail. A certificate that
    // is known to be revoked is still refused.
    curl_easy_setopt (handle, CURLOPT_SSL_OPTIONS, (long) CURLSSLOPT_REVOKE_BEST_EFFORT);

    if (proxyVariableSet())
        return;
    // The proxy the user's Windows settings name (Settings, Network, Proxy: "Use a proxy
    // server"). A setup script (PAC) is not read; such a network needs HTTPS_PROXY.
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (! WinHttpGetIEProxyConfigForCurrentUser (&config))
        return;
    taken (config.lpszAutoConfigUrl);
    const auto proxies = taken (config.lpszProxy);
    const auto bypass = taken (config.lpszProxyBypass);
    if (const auto proxy = proxyFromSystemSetting (url, proxies, bypass); proxy.isNotEmpty())
        curl_easy_setopt (handle, CURLOPT_PROXY, proxy.toRawUTF8());
}
} // namespace http
