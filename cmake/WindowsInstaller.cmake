# The Windows side of cmake/Packaging.cmake: the booth's icon and version information in
# lumenhall-booth.exe, and the per-user installer LumenhallBooth-<version>-Setup.exe built beside
# it with NSIS (packaging/windows/installer.nsi).

enable_language(RC)

# The icon, at the sizes Explorer, the Start menu and the taskbar ask for, from the logo.
set(LUMENHALL_ICO ${lumenhall_package_build}/lumenhall-booth.ico)
add_custom_command(OUTPUT ${LUMENHALL_ICO}
    COMMAND ${LUMENHALL_CONVERT} ${lumenhall_logo} -filter Lanczos
            -define icon:auto-resize=256,64,48,32,24,16 ${LUMENHALL_ICO}
    DEPENDS ${lumenhall_logo}
    VERBATIM)
add_custom_target(booth_windows_icon DEPENDS ${LUMENHALL_ICO})

# The installer's picture beside its first and last pages: the logo on the logo's deep blue.
set(installer_wizard ${lumenhall_package_build}/installer-wizard.bmp)
add_custom_command(OUTPUT ${installer_wizard}
    COMMAND ${LUMENHALL_CONVERT} -size 164x314 xc:#0b1f45
            ( ${lumenhall_logo} -filter Lanczos -resize 132x132 ) -gravity center -composite
            -type TrueColor BMP3:${installer_wizard}
    DEPENDS ${lumenhall_logo}
    VERBATIM)

set(booth_rc ${lumenhall_package_build}/lumenhall-booth.rc)
configure_file(${lumenhall_packaging_dir}/windows/lumenhall-booth.rc.in ${booth_rc} @ONLY)
target_sources(lumenhall-booth PRIVATE ${booth_rc})
set_source_files_properties(${booth_rc} PROPERTIES OBJECT_DEPENDS ${LUMENHALL_ICO})
add_dependencies(lumenhall-booth booth_windows_icon)

# The licence texts of everything linked statically into the program, beside those of
# cmake/Packaging.cmake. The Windows libraries are built from the same Debian source packages
# (scripts/windows-deps.sh), so Debian's copyright files describe them.
lumenhall_copy_licence(/usr/share/doc/libpng16-16/copyright libpng.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libjpeg62-turbo/copyright libjpeg-turbo.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libflac12/copyright FLAC.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libogg0/copyright Ogg.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libvorbis0a/copyright Vorbis.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libebur128-1/copyright libebur128.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/libz-mingw-w64/copyright zlib.copyright.txt)
lumenhall_copy_licence(/usr/share/doc/mingw-w64-common/copyright MinGW-w64-runtime.copyright.txt)
# The screen's fall-back typeface, built into the program where Windows lacks Segoe UI.
lumenhall_copy_licence(${PROJECT_SOURCE_DIR}/ui/fonts/OpenSans-LICENSE.txt OpenSans-LICENSE.txt)

find_program(LUMENHALL_MAKENSIS makensis)
if(NOT LUMENHALL_MAKENSIS)
    message(FATAL_ERROR "makensis is missing: install the Debian package nsis (scripts/windows-packages.txt)")
endif()

set(LUMENHALL_INSTALLER ${CMAKE_BINARY_DIR}/LumenhallBooth-${PROJECT_VERSION}-Setup.exe)
set(installer_script ${lumenhall_packaging_dir}/windows/installer.nsi)
add_custom_command(OUTPUT ${LUMENHALL_INSTALLER}
    COMMAND ${LUMENHALL_MAKENSIS} -V2 -NOCD
            -DVERSION=${PROJECT_VERSION}
            -DPROGRAM=$<TARGET_FILE:lumenhall-booth>
            -DICON=${LUMENHALL_ICO}
            -DWIZARD=${installer_wizard}
            -DLICENSES=${lumenhall_package_build}/licenses
            -DOUTFILE=${LUMENHALL_INSTALLER}
            ${installer_script}
    DEPENDS lumenhall-booth ${installer_script} ${LUMENHALL_ICO} ${installer_wizard} ${lumenhall_licence_files}
    COMMENT "Making the Windows installer"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${LUMENHALL_INSTALLER})

if(LUMENHALL_BUILD_TESTS)
    # Installed, run and uninstalled under Wine in a Wine prefix of the test's own.
    add_test(NAME windows_installer
        COMMAND bash ${lumenhall_packaging_dir}/tests/windows-installer.sh
                ${LUMENHALL_INSTALLER} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
    set_tests_properties(windows_installer PROPERTIES LABELS "windows;package" TIMEOUT 600)
endif()
