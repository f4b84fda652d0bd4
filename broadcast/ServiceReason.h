#pragma once

#include "broadcast/ServiceClient.h"

/** What kind of failure a reply of the service is, for telling the operator the right thing:
    no reply at all is not a refusal, and a refusal is not a lost internet connection. */
enum class ServiceFailure
{
    none,           ///< a reply of 200
    noConnection,   ///< status 0: nothing came back
    tooLarge,       ///< 413: what was sent is over the service's limit
    refused,        ///< another 4xx: the service read the request and said no
    serviceTrouble, ///< 5xx: the service itself is in trouble
    unexpected      ///< anything else (a redirect that went nowhere, an odd status)
};

ServiceFailure failureOf (const ServiceReply& reply);

/** The service's own reason for a refusal (its "error" text), fit to show: without control
    characters, without the booth code, trimmed and at most 200 characters. Empty when it gave
    none. */
juce::String serviceReason (const ServiceReply& reply, const juce::String& code);
