# The hardening Debian builds its packages with, from dpkg-buildflags: stack
# protection, fortified libc calls, a read-only GOT (relro and bindnow); the
# compiler makes PIE itself. Every target of the normal build gets them, so
# that the tests run the program that is installed and packaged. The
# sanitizer and fuzz builds bring checks of their own and go without.
# The flags that map the source folder to "." are left out: they would hide
# the sources from a debugger.
if(KALDIX_SANITIZE OR KALDIX_FUZZ)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
      ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(KALDIX_HARDENING_${kind} ${flags})
endforeach()
add_compile_options(${KALDIX_HARDENING_CPPFLAGS} ${KALDIX_HARDENING_CXXFLAGS})
add_link_options(${KALDIX_HARDENING_LDFLAGS})
