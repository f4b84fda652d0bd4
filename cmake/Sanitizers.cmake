# One switch for the sanitizer builds; it applies to every target, JUCE included, so that the
# instrumented and plain code never mix.
if(LUMENHALL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(LUMENHALL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT LUMENHALL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LUMENHALL_SANITIZE must be empty, 'address' or 'thread'")
endif()
