# Cross-compiling for 64-bit Windows from Debian with MinGW-w64. The "-posix" compilers use the
# POSIX thread model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENHALL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENHALL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENHALL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENHALL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LUMENHALL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${LUMENHALL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Libraries and headers come from the MinGW sysroot (zlib from libz-mingw-w64-dev) and from
# the prefix of the cross-built dependencies (scripts/windows-deps.sh), never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMENHALL_MINGW_TRIPLE} ${LUMENHALL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMENHALL_WINDOWS_DEPS)

# The programs run under Wine on this machine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
