# Installing: the program to bin/, its datafile to share/kaldix/, which is
# where the program looks when the current folder has no kaldix.dat.
# `cmake --install build --prefix /usr/local` (DESTDIR for a staging root).
include(GNUInstallDirs)
install(TARGETS kaldix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KALDIX_DAT} DESTINATION ${CMAKE_INSTALL_DATADIR}/kaldix)

# The Debian package of the same files (`cpack -G DEB` in the build folder);
# dpkg-shlibdeps works out the runtime libraries it depends on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaldix)
file(STRINGS ${CMAKE_SOURCE_DIR}/src/kaldix.h version_line REGEX "^#define KALDIX_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" CPACK_PACKAGE_VERSION "${version_line}")
set(CPACK_PACKAGE_CONTACT "The KALDIX developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "full-screen viewer and editor for the picture data of GTA style files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
