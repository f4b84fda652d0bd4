#include "Crash.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

void crashThisProcess()
{
    // A segmentation fault, without a core file.
    const rlimit noCore{ 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);
    std::raise (SIGSEGV);
    std::abort(); // not reached
}
