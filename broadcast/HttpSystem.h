#pragma once

#include <juce_core/juce_core.h>

// What the operating system has to say about every HTTP exchange, set on the libcurl handle
// before it runs (given as void*, so that users of this header need no curl headers). One file
// per platform (HttpSystem_Linux.cpp, HttpSystem_Windows.cpp).

namespace http
{
/** Sets the system's network choices for an exchange with this address: on Windows, revocation
    checks that do not fail a call when the revocation server cannot be reached (a church's web
    filter often blocks it), and the proxy set in the user's Windows settings when no
    HTTPS_PROXY/HTTP_PROXY/ALL_PROXY variable names one (libcurl reads those itself everywhere). */
void applySystemSettings (void* curlHandle, const juce::String& url);

/** The proxy for one address from a Windows-style setting: the proxy text ("host:port", or
    "http=host:port;https=host:port"; blanks or semicolons between entries) and the bypass list
    ("<local>;*.example.org"). Empty when the address goes direct. Pure, for every platform. */
juce::String proxyFromSystemSetting (const juce::String& url, const juce::String& proxies, const juce::String& bypass);
} // namespace http
