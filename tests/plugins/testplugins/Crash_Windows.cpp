#include "Crash.h"

#include <windows.h>

#include <cstdlib>

void crashThisProcess()
{
    // An access violation, without Windows' "has stopped working" dialog.
    SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    *static_cast<volatile int*> (nullptr) = 1;
    std::abort(); // not reached
}
