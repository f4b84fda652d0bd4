#pragma once

#include "broadcast/ServiceApi.h"
#include "ui/BackgroundCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
/** What became of a problem report: sent to the service, or else where it was saved, in words
    for the operator. */
using ReportDone = std::function<void (bool sent, const juce::String& message)>;

/** Sends a problem report (the note cut to 4000 characters, the tail of the booth log, the
    screenshot as PNG, the version and the machine) to the service when signed in (the church's
    slug not empty). When that is not possible it writes the same into a folder on the Desktop ("Lumenhall
    problem report " and the local date and time) and says where; when even that fails it says
    so and why. Call on the message thread; returns at once, and done is called later on the
    message thread. The work runs on a thread of calls and goes on (and is logged) whatever
    becomes of the caller, until it ends or calls stops it (the report then lands on the Desktop). */
void sendProblemReport (BackgroundCalls& calls, const ServiceApi& service, const juce::Image& screenshot,
                        const juce::String& note, ReportDone done);

/** The Desktop folder a report is saved in when it cannot be sent, for a report made at time.
    A second report of the same minute gets its own folder beside it, with " (2)" after the
    name (" (3)" for a third...). */
juce::File problemReportFolder (juce::Time time);
} // namespace ui
