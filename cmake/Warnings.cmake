# Our own code: every warning we ask for is an error. JUCE's own sources are built quietly.
add_library(booth_warnings INTERFACE)
target_compile_options(booth_warnings INTERFACE
    -Wall -Wextra -Werror
    -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wno-missing-field-initializers)
