#include "base/RealtimeScheduling.h"

#include <windows.h>

#include <avrt.h>

// The multimedia class scheduler raises a thread registered for the "Pro Audio" task above
// everything ordinary for as long as the registration lasts.

const char* RealtimeScheduling::kind()
{
    return "the multimedia scheduler's \"Pro Audio\" task";
}

RealtimeScheduling::RealtimeScheduling()
{
    DWORD taskIndex = 0;
    task = AvSetMmThreadCharacteristicsW (L"Pro Audio", &taskIndex);
    wasGranted = task != nullptr;
}

RealtimeScheduling::~RealtimeScheduling()
{
    if (task != nullptr)
        AvRevertMmThreadCharacteristics (task);
}
