/*
 * Sorts a reply by its status into a failure kind and, separately, turns its "error" text into a
 * short reason fit to show; neither function depends on the other.
 */
#include "broadcast/ServiceReason.h"

#include "base/PlainText.h"

namespace
{
constexpr int maxReasonCharacters = 200;
}

ServiceFailure failureOf (const ServiceReply& reply)
{
    const auto status = reply.status;
    if (status == 200)
        return ServiceFailure::none;
    if (status == 0)
        return ServiceFailure::noConnection;
    // 413 is tested before the 4xx range, which would otherwise swallow it as refused.
    if (status == 413)
        return ServiceFailure::tooLarge;
    if (status >= 400 && status < 500)
        return ServiceFailure::refused;
    if (status >= 500 && status < 600)
        return ServiceFailure::serviceTrouble;
    return ServiceFailure::unexpected;
}

juce::String serviceReason (const ServiceReply& reply, const juce::String& code)
{
    const auto reason = plaintext::withoutControls (withoutCode (replyText (reply.json, "error"), code)).trim();
    // A long reason keeps 197 characters, loses any trailing space and gains "...", so the result
    // never passes 200.
    return reason.length() > maxReasonCharacters ? reason.substring (0, maxReasonCharacters - 3).trimEnd() + "..."
                                                 : reason;
}
