# JUCE from Debian's juce-modules-source, compiled once into one static library that the
# program, the tests, the benchmarks and the test plugins all link. The modules and the options
# every platform shares are here; Linux's system libraries below, Windows' in
# cmake/WindowsBuild.cmake (which finds JUCE itself and includes this file).

if(NOT TARGET juce::juce_core)
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

add_library(lumenhall_juce STATIC)

target_link_libraries(lumenhall_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(lumenhall_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:lumenhall_juce,COMPILE_DEFINITIONS>)

# JUCE's own sources are built quietly (GCC 12 reports false dangling-pointer warnings inside
# JUCE's ListenerList, among others).
target_compile_options(lumenhall_juce PRIVATE -w)

target_include_directories(lumenhall_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:lumenhall_juce,INCLUDE_DIRECTORIES>)

if(WIN32)
    return()
endif()

# Linux: Debian's JUCE uses the system codec libraries instead of its bundled copies, and curl
# for its URLs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

set_target_properties(lumenhall_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON    # the in-tree test plugins are shared objects
    JUCE_NEEDS_CURL TRUE)
target_link_libraries(lumenhall_juce PUBLIC PkgConfig::CODECS)
target_compile_definitions(lumenhall_juce
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_ALSA=1
        JUCE_JACK=1)

_juce_link_optional_libraries(lumenhall_juce)
