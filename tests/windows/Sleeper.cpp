// A child process for the tests of retireChildProcess: sleeps the given milliseconds, then
// exits with code 7 (a process ended by force exits with another code).
#include <windows.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    Sleep (argc > 1 ? (DWORD) std::atoi (argv[1]) : 1000);
    return 7;
}
