#pragma once

#include <juce_core/juce_core.h>

/** The origin of the online listening service (scheme and host, no trailing slash). Set once at
    start-up by "--base", before any request; read by every request. */
juce::String serviceBaseUrl();
void setServiceBaseUrl (const juce::String& origin);
