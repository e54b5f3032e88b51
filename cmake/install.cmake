# Installing the program like any desktop program of the system (GNUInstallDirs: the program, its menu entry,
# its icon in the hicolor theme, its AppStream metadata) and its Debian package through CPack:
#   cmake -S . -B build/package -DCMAKE_INSTALL_PREFIX=/usr ... && cmake --build build/package
#   cd build/package && cpack -G DEB        (tools/package-deb.sh does all of it)
if(NOT TARGET QimTarvex)
    return()
endif()
include(GNUInstallDirs)

set(TARVEX_APP_ID io.github.qimtarvex.QimTarvex)

# A program that runs from the folder it is installed to keeps its settings and logs in the user's folders,
# also when its user could write that folder (root).
if(NOT WIN32)
    set_property(SOURCE src/platform/data_location.cpp APPEND PROPERTY COMPILE_DEFINITIONS
                 TARVEX_INSTALLED_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")
endif()

install(TARGETS QimTarvex qimtarvexd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
    # The help pages, opened by the help button of the installed program.
    install(FILES docs/help/index.html docs/help/en.html DESTINATION ${CMAKE_INSTALL_DATADIR}/qimtarvex/help)
    target_compile_definitions(tarvex_ui PRIVATE TARVEX_INSTALLED_HELP="${CMAKE_INSTALL_FULL_DATADIR}/qimtarvex/help/"
                                                 TARVEX_INSTALLED_PROGRAM_DIR="${CMAKE_INSTALL_FULL_BINDIR}/")
    install(FILES packaging/linux/${TARVEX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES packaging/linux/${TARVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES src/ui/icons/tarvex32.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${TARVEX_APP_ID}.svg)
    # The headless service, one instance per watched folder, its defaults (every key commented) and the pages
    # of the manual.
    install(FILES "packaging/linux/qimtarvex@.service" DESTINATION lib/systemd/system)
    install(FILES packaging/linux/Tarvex.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/qimtarvex)
    install(FILES docs/man/QimTarvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES docs/man/qimtarvexd.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
    # The helper that names the makers of changes: root through pkexec (the polkit action below), never file
    # capabilities (open_by_handle_at would let anyone read any file).
    set(TARVEX_WHO_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qimtarvex/qimtarvex-who)
    install(TARGETS qimtarvex-who RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qimtarvex)
    set_property(SOURCE src/who/who_helper_linux.cpp APPEND PROPERTY COMPILE_DEFINITIONS
                 TARVEX_INSTALLED_WHO="${TARVEX_WHO_PATH}")
    configure_file(packaging/linux/${TARVEX_APP_ID}.who.policy.in ${CMAKE_BINARY_DIR}/${TARVEX_APP_ID}.who.policy
                   @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/${TARVEX_APP_ID}.who.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions
            RENAME ${TARVEX_APP_ID}.who.policy)
endif()

set(CPACK_PACKAGE_NAME qimtarvex)
set(CPACK_PACKAGE_VENDOR QimTarvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QimTarvex <qimtarvex@proton.me>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory change monitor with a tray icon and daily logs")
set(CPACK_PACKAGE_DESCRIPTION
    "QimTarvex watches a directory, and if wanted its whole tree, for the kinds of
change you tick (file names, directory names, attributes, size, last write, last
access, creation time, security settings) and lists every change as a row: time,
file or directory, what happened and the name. Rows can go to a daily log, be
saved and loaded again; the program lives in the tray and hides and shows on
Ctrl+Alt+M.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://qimtarvex.github.io/)
# The libraries come from the binary (dpkg-shlibdeps). What it cannot see are the plugins Qt loads at run time:
# without the X11/Wayland platform plugins there is no window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec starts the helper that names the makers of changes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, adduser, pkexec")
# The service's system user is made on installation.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
