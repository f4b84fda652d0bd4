# How a church gets the booth: on Debian and Ubuntu `cmake --install` and a .deb made by CPack
# (`cpack` in the build folder); on Windows a per-user NSIS installer (packaging/windows),
# built beside lumenhall-booth.exe. The plugin helper is the program itself (a chain starts its
# own executable in plugin-host mode), so the helper is always installed beside the program.
#
# Both packages carry the licence texts of what the program is made of: the GPL-3 (the
# program, and JUCE compiled into it), FFmpeg's LGPL-2.1 with its copyright notices and libcurl's
# licence; the Windows package, which links everything statically, also those of the other
# libraries in it. The texts come from this machine's Debian packages of the same sources.

set(LUMENHALL_PACKAGE_NAME lumenhall-booth)
set(lumenhall_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(lumenhall_logo ${PROJECT_SOURCE_DIR}/ui/art/logo.png)
set(lumenhall_package_build ${CMAKE_BINARY_DIR}/packaging)

# ImageMagick makes the menu icons and the Windows icon from the logo at build time.
find_program(LUMENHALL_CONVERT convert)
if(NOT LUMENHALL_CONVERT)
    message(FATAL_ERROR "ImageMagick's convert is missing: install the Debian package imagemagick")
endif()

# lumenhall_copy_licence(<Debian file> <name in the package>): one licence text, copied into the
# build folder's licences (copied again whenever the Debian file changes).
set(lumenhall_licence_files "")
function(lumenhall_copy_licence source name)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${source} is missing: its Debian package carries a licence the packages must ship")
    endif()
    configure_file("${source}" "${lumenhall_package_build}/licenses/${name}" COPYONLY)
    set(lumenhall_licence_files ${lumenhall_licence_files} "${lumenhall_package_build}/licenses/${name}" PARENT_SCOPE)
endfunction()

if(WIN32)
    set(licence_suffix .txt)
else()
    set(licence_suffix "")
endif()
lumenhall_copy_licence(/usr/share/common-licenses/GPL-3 GPL-3${licence_suffix})
lumenhall_copy_licence(/usr/share/common-licenses/LGPL-2.1 LGPL-2.1${licence_suffix})
lumenhall_copy_licence(/usr/share/doc/juce-modules-source/copyright JUCE.copyright${licence_suffix})
lumenhall_copy_licence(/usr/share/doc/libavcodec59/copyright FFmpeg.copyright${licence_suffix})
lumenhall_copy_licence(/usr/share/doc/libcurl3-gnutls/copyright curl.copyright${licence_suffix})

if(NOT WIN32)
    # ---- Debian and Ubuntu -------------------------------------------------------------------
    include(GNUInstallDirs)
    set(lumenhall_docdir ${CMAKE_INSTALL_DATADIR}/doc/${LUMENHALL_PACKAGE_NAME})

    install(TARGETS lumenhall-booth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT booth)
    install(FILES ${lumenhall_packaging_dir}/linux/lumenhall-booth.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT booth)

    # The menu's icon in the hicolor theme, at the sizes desktops ask for, and the drawing itself.
    set(icon_files "")
    foreach(size 16 22 24 32 48 64 128 256 512)
        set(icon ${lumenhall_package_build}/icons/${size}x${size}/${LUMENHALL_PACKAGE_NAME}.png)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${lumenhall_package_build}/icons/${size}x${size}
            # No time stamps: the same logo gives the same icon.
            COMMAND ${LUMENHALL_CONVERT} ${lumenhall_logo} -filter Lanczos -resize ${size}x${size}
                    -strip -define png:exclude-chunks=date,time PNG32:${icon}
            DEPENDS ${lumenhall_logo}
            VERBATIM)
        list(APPEND icon_files ${icon})
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT booth)
    endforeach()
    add_custom_target(booth_menu_icons ALL DEPENDS ${icon_files})
    install(FILES ${PROJECT_SOURCE_DIR}/ui/art/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LUMENHALL_PACKAGE_NAME}.svg COMPONENT booth)

    install(FILES ${lumenhall_packaging_dir}/linux/copyright DESTINATION ${lumenhall_docdir} COMPONENT booth)
    install(FILES ${lumenhall_licence_files} DESTINATION ${lumenhall_docdir}/licenses COMPONENT booth)

    # The .deb: `cpack` in the build folder writes lumenhall-booth_<version>_<arch>.deb.
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME ${LUMENHALL_PACKAGE_NAME})
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_VENDOR "Lumenhall")
    set(CPACK_PACKAGE_CONTACT "Lumenhall Booth developers <booth@lumenhall.invalid>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound booth for a church's live service")
    set(CPACK_PACKAGE_DESCRIPTION
        "Lumenhall Booth mixes the microphone, the sound board and a small song player
in real time, sends the mix to the church's online listening service as it
happens, records the service to a WAV file, runs a sound check and shows
listeners' chat and hearts.")
    # Only the booth's own files: nothing that a test or a library might install.
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};booth;/")
    set(CPACK_STRIP_FILES TRUE)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    # The libraries the program links are found by dpkg-shlibdeps; those JUCE opens itself at
    # run time (the X11 libraries of the window) and the font without which JUCE draws no text
    # are named here.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, fonts-dejavu-core")
    # The console's typeface, opening web pages and folders, and JACK (opened when it is chosen).
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-open-sans, xdg-utils, libjack-jackd2-0 | libjack0")
    # A JACK server, and the screen-saver library JUCE opens only for a program that asks to keep
    # the screen saver off (the booth does not ask).
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, libxss1")
    include(CPack)

    if(LUMENHALL_BUILD_TESTS)
        # The package made from this build: its contents always; installing, running and removing
        # it only as root (CI runs as root).
        set(deb_test ${lumenhall_packaging_dir}/tests/deb-package.sh)
        set(deb_work ${CMAKE_BINARY_DIR}/package-test)
        add_test(NAME package_deb_build COMMAND bash ${deb_test} build ${CMAKE_BINARY_DIR} ${deb_work})
        add_test(NAME package_deb_contents COMMAND bash ${deb_test} contents ${CMAKE_BINARY_DIR} ${deb_work})
        add_test(NAME package_deb_install COMMAND bash ${deb_test} install ${CMAKE_BINARY_DIR} ${deb_work})
        set_tests_properties(package_deb_build PROPERTIES
            LABELS package TIMEOUT 600 FIXTURES_SETUP booth_deb)
        set_tests_properties(package_deb_contents package_deb_install PROPERTIES
            LABELS package TIMEOUT 300 FIXTURES_REQUIRED booth_deb
            ENVIRONMENT "LUMENHALL_VERSION=${PROJECT_VERSION}")
        set_tests_properties(package_deb_install PROPERTIES SKIP_RETURN_CODE 77)
    endif()
else()
    # ---- Windows ------------------------------------------------------------------------------
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
endif()
