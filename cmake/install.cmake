# Installing: the program to bin/, its datafile to share/kaldix/, which is
# where the program looks when the current folder has no kaldix.dat, and
# beside them what a desktop needs: the manual page, the desktop entry with
# the script it starts, the icons and the copyright and changelog files.
# `cmake --install build --prefix /usr/local --strip` (DESTDIR for a staging
# root); `make install` and the Debian package strip the program.
include(GNUInstallDirs)

# The program, stripped also of what `strip` leaves by default: the
# compiler's notes in .comment and .note serve no user.
install(TARGETS kaldix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kaldix\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${KALDIX_DAT} DESTINATION ${CMAKE_INSTALL_DATADIR}/kaldix)

# The manual page and the changelog, compressed as Debian wants them: at the
# highest level and without the name and time stamp of the source.
set(KALDIX_MAN_PAGE ${CMAKE_BINARY_DIR}/kaldix.1.gz)
set(KALDIX_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KALDIX_MAN_PAGE}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/kaldix.1 > ${KALDIX_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/kaldix.1
  COMMENT "Compressing the manual page")
add_custom_command(OUTPUT ${KALDIX_CHANGELOG}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${KALDIX_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(kaldix_docs ALL DEPENDS ${KALDIX_MAN_PAGE} ${KALDIX_CHANGELOG})
install(FILES ${KALDIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KALDIX_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icons, drawn by tools/make_icon from the pointer and the title picture.
set(KALDIX_ICON_SIZES 16 32 48 64)
set(KALDIX_ICONS)
foreach(size ${KALDIX_ICON_SIZES})
  list(APPEND KALDIX_ICONS ${CMAKE_BINARY_DIR}/icons/kaldix-${size}.png)
endforeach()
add_custom_command(OUTPUT ${KALDIX_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
  COMMAND make_icon ${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/icons
  DEPENDS make_icon ${CMAKE_SOURCE_DIR}/data/0_pointer.pcx ${CMAKE_SOURCE_DIR}/data/3_title.pcx
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(kaldix_icons ALL DEPENDS ${KALDIX_ICONS})
foreach(size ${KALDIX_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/kaldix-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kaldix.png)
endforeach()

# The desktop entry starts a script that makes the program's own folder and
# runs the program there. The script finds the program beside itself, so it
# runs from a staging root too; the entry names the script by its full path,
# which is known only once the prefix of the install is.
file(RELATIVE_PATH KALDIX_BIN_FROM_LIBEXEC
  ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kaldix ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/kaldix-desktop.in
  ${CMAKE_BINARY_DIR}/kaldix-desktop @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/kaldix-desktop
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kaldix)
install(CODE "
  set(KALDIX_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kaldix/kaldix-desktop\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/kaldix.desktop.in\"
    \"${CMAKE_BINARY_DIR}/desktop/kaldix.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
    TYPE FILE FILES \"${CMAKE_BINARY_DIR}/desktop/kaldix.desktop\")")

# The Debian package of the same files (`cpack -G DEB` in the build folder);
# dpkg-shlibdeps works out the runtime libraries it depends on. The version
# has no Debian revision: the packaging is the project's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaldix)
file(STRINGS ${CMAKE_SOURCE_DIR}/src/state.h version_line REGEX "^#define KALDIX_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" CPACK_PACKAGE_VERSION "${version_line}")
set(CPACK_PACKAGE_CONTACT "KALDIX developers <kaldix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "full-screen viewer and editor for the picture data of GTA style files")
set(CPACK_PACKAGE_DESCRIPTION
  "KALDIX shows the raw 8-bit picture data in the style files (.gry) of the
game GTA as an image 256 pixels wide, one byte one pixel, coloured through
the file's own palette, in a 640x480 window with 256 colours.

The textures and sprites can be scrolled through, painted pixel by pixel,
copied in blocks of 64x64, magnified and taken as PCX screenshots, with undo
and redo. Saves keep the file's links, owner, permissions, attributes and
ACLs, and a program stopped with unsaved changes writes them to a recovery
file. The picture data can also be exported to an indexed PNG for a paint
program and imported back, without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
