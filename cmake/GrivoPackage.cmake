# What `cmake --build <dir> --target package` puts into grivo_<version>_amd64.deb: the plug-in as VST3
# and LV2 where hosts look for system plug-ins, the standalone and grivo-analyze on the PATH, a menu
# entry with the emblem, the man pages, the licence and README.Debian. Per-user settings and presets stay
# in the user's home, so the packaged plug-in behaves exactly as one copied into ~/.vst3 or ~/.lv2.

include(GNUInstallDirs)

set(GRIVO_ARTEFACTS "${CMAKE_BINARY_DIR}/Source/Grivo_artefacts/$<CONFIG>")

install(DIRECTORY "${GRIVO_ARTEFACTS}/VST3/Grivo.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${GRIVO_ARTEFACTS}/LV2/Grivo.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Grivo_Standalone>" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME grivo)
install(TARGETS grivo-analyze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# CPack strips only what install(TARGETS) installs; the plug-in bundle and the renamed standalone are
# copied as files, so they are stripped here, in the staging folder the package is made from.
install(CODE [[
    foreach(binary bin/grivo lib/vst3/Grivo.vst3/Contents/x86_64-linux/Grivo.so lib/lv2/Grivo.lv2/libGrivo.so)
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
                                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${binary}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
]])

install(FILES packaging/grivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES Source/web/emblem.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME grivo.svg)

# Debian wants manual pages and changelogs compressed, and reproducibly so (no name or time stamp).
set(GRIVO_PACKAGE_DOCS "${CMAKE_BINARY_DIR}/packaging")
function(grivo_gzip source output)
    add_custom_command(OUTPUT "${output}"
        COMMAND gzip -9n -c "${source}" > "${output}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()
grivo_gzip("${PROJECT_SOURCE_DIR}/packaging/grivo.1" "${GRIVO_PACKAGE_DOCS}/grivo.1.gz")
# The date and version in the pages' footers: the release's, so a rebuild makes the same page.
set(GRIVO_RELEASE_MONTH "December 2026")
add_custom_command(OUTPUT "${GRIVO_PACKAGE_DOCS}/grivo-analyze.1"
    COMMAND grivo-analyze-manpage "${GRIVO_PACKAGE_DOCS}/grivo-analyze.1" "${PROJECT_VERSION}"
            "${GRIVO_RELEASE_MONTH}"
    DEPENDS grivo-analyze-manpage
    VERBATIM)
grivo_gzip("${GRIVO_PACKAGE_DOCS}/grivo-analyze.1" "${GRIVO_PACKAGE_DOCS}/grivo-analyze.1.gz")
grivo_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${GRIVO_PACKAGE_DOCS}/changelog.gz")
add_custom_target(grivo-package-docs ALL
    DEPENDS "${GRIVO_PACKAGE_DOCS}/grivo.1.gz" "${GRIVO_PACKAGE_DOCS}/grivo-analyze.1.gz"
            "${GRIVO_PACKAGE_DOCS}/changelog.gz")
install(FILES "${GRIVO_PACKAGE_DOCS}/grivo.1.gz" "${GRIVO_PACKAGE_DOCS}/grivo-analyze.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# README.Debian: the package beside a per-user copy of the plug-in, and how to keep one.
install(FILES "${GRIVO_PACKAGE_DOCS}/changelog.gz" packaging/copyright packaging/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/grivo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grivo)
set(CPACK_PACKAGE_VENDOR Orlenfold)
set(CPACK_PACKAGE_CONTACT "Orlenfold <${GRIVO_MAILBOX}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spectrum, stereo and level analyzer plug-in (VST3, LV2) for mixing and mastering")
set(CPACK_PACKAGE_DESCRIPTION
"Grivo measures the audio passing through it and never touches it: a
1/24-octave FFT spectrum with stored reference curves, loudness after
ITU-R BS.1770 / EBU R128, true peak, stereo correlation and mono loss, DR,
six measurable mix warnings and an auditory model that marks audible
resonances. A phone on the same network can show the analyser through a
page the plug-in serves itself.
.
This package holds the plug-in as VST3 and LV2, the standalone analyser
(grivo) and grivo-analyze, which runs the same engine offline over audio
files.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window draws its text in the system's sans-serif font, and its file dialogs are the desktop's own
# where zenity or kdialog is installed (the program's own otherwise); JACK is opened at run time when a
# server is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-freefont-ttf, zenity | kdialog")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orlenfold.example/grivo")
include(CPack)
