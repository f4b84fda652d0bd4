# The Windows build, cross-compiled with MinGW-w64 (cmake/mingw-w64-x86_64.cmake): JUCE from
# Debian's juce-modules-source compiled once into one static library, and the libraries that
# Debian's JUCE leaves to the system, cross-built by scripts/windows-deps.sh into
# LUMENHALL_WINDOWS_DEPS. Everything links statically, so the program imports only the DLLs
# of Windows itself.

if(NOT LUMENHALL_WINDOWS_DEPS OR NOT EXISTS "${LUMENHALL_WINDOWS_DEPS}/.complete")
    message(FATAL_ERROR "LUMENHALL_WINDOWS_DEPS must name the folder scripts/windows-deps.sh printed")
endif()
set(deps "${LUMENHALL_WINDOWS_DEPS}")

# Debian's JUCE lives outside the MinGW search roots; its CMake code and juceaide run on this
# machine.
if(NOT JUCE_DIR)
    file(GLOB juce_configs /usr/lib/*/cmake/JUCE-7.0.5)
    list(GET juce_configs 0 JUCE_DIR)
endif()
find_package(JUCE 7.0.5 CONFIG REQUIRED PATHS "${JUCE_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

function(_lumenhall_static_library target)
    set(path "${deps}/lib/lib${target}.a")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path} is missing: run scripts/windows-deps.sh again")
    endif()
    add_library(lumenhall_dep_${target} STATIC IMPORTED)
    set_target_properties(lumenhall_dep_${target} PROPERTIES IMPORTED_LOCATION "${path}")
endfunction()

foreach(lib FLAC vorbisenc vorbisfile vorbis ogg png16 jpeg avformat avcodec swresample avutil curl ebur128 gtest gmock)
    _lumenhall_static_library(${lib})
endforeach()
# What each needs of Windows, named on the library itself so that it follows it on every link.
set_target_properties(lumenhall_dep_avutil PROPERTIES INTERFACE_LINK_LIBRARIES bcrypt)
set_target_properties(lumenhall_dep_curl PROPERTIES INTERFACE_LINK_LIBRARIES "z;ws2_32;crypt32;secur32;bcrypt;advapi32")
set_target_properties(lumenhall_dep_png16 PROPERTIES INTERFACE_LINK_LIBRARIES z)

# Everything of ours is for Windows 10 and 11.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)
# Every program is one file that needs no DLL of the compiler beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)
target_link_libraries(lumenhall_juce
    PUBLIC
        # Debian's JUCE uses the system codec and image libraries instead of its bundled copies.
        lumenhall_dep_FLAC lumenhall_dep_vorbisenc lumenhall_dep_vorbisfile lumenhall_dep_vorbis
        lumenhall_dep_ogg lumenhall_dep_png16 lumenhall_dep_jpeg z
        # The multimedia class scheduler ("Pro Audio") and the random numbers of the service
        # client.
        avrt bcrypt)
target_compile_definitions(lumenhall_juce
    PUBLIC
        JUCE_WASAPI=1
        JUCE_DIRECTSOUND=0
        JUCE_ASIO=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        # FLAC's headers otherwise declare every function as imported from a DLL.
        FLAC__NO_DLL)
# JUCE's windows ask DXGI for the display adapters without looking whether DXGI answered: our
# CreateDXGIFactory, in the same library, answers with no adapters instead of a crash.
target_sources(lumenhall_juce PRIVATE ${PROJECT_SOURCE_DIR}/ui/JuceDisplays_Windows.cpp)
target_include_directories(lumenhall_juce PRIVATE ${PROJECT_SOURCE_DIR})
# The dependencies' headers, for JUCE and for everything that links it.
target_include_directories(lumenhall_juce SYSTEM PUBLIC "${deps}/include")

# FFmpeg: the AAC encoder for the broadcast, and the song formats' demuxers and decoders.
add_library(lumenhall_windows_ffmpeg INTERFACE)
target_link_libraries(lumenhall_windows_ffmpeg INTERFACE
    lumenhall_dep_avformat lumenhall_dep_avcodec lumenhall_dep_swresample lumenhall_dep_avutil)

# libcurl with Schannel (the system's TLS) and zlib.
add_library(lumenhall_windows_curl INTERFACE)
target_link_libraries(lumenhall_windows_curl INTERFACE lumenhall_dep_curl)
target_compile_definitions(lumenhall_windows_curl INTERFACE CURL_STATICLIB)
