# The Windows build: the core, bytecarve.exe (the window in plain Win32),
# bytecarve-cli.exe and their tests, cross-built
# with mingw-w64 and statically linked. The tests run under Wine, each test
# program as one CTest test (every Wine start costs time), in a Wine prefix
# kept inside the build folder so that a clean build starts clean.

add_link_options($<$<CONFIG:Release>:-s>) # no symbols in the shipped .exe
enable_language(RC) # resources: the icon, the version
# Windows programs sit at the top of their folder (zip and Program Files).
set(CMAKE_INSTALL_BINDIR .)
add_subdirectory(src/core)
add_subdirectory(src/cli)

add_subdirectory(src/win32)

# Both programs carry a version resource (the version, vendor and copyright
# their file properties show), made from the project's version and the
# copyright line of the Debian copyright file.
set(BYTECARVE_VENDOR "Bytecarve developers")
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/copyright BYTECARVE_COPYRIGHT
     REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "Copyright (C) " BYTECARVE_COPYRIGHT "${BYTECARVE_COPYRIGHT}")
function(bytecarve_version_resource name description)
  set(rc ${CMAKE_BINARY_DIR}/${name}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
  target_sources(${name} PRIVATE ${rc})
endfunction()
bytecarve_version_resource(bytecarve "Bytecarve")
bytecarve_version_resource(bytecarve-cli "Bytecarve command line")

include(cmake/WindowsPackages.cmake)

if(NOT BYTECARVE_TESTS)
  return()
endif()

# GoogleTest from Debian's sources, built with the cross compiler.
set(BYTECARVE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${BYTECARVE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
set(BYTECARVE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Wine maps file names to Unix ones by the locale's character set: under
# POSIX (a fresh container sets none) names outside ASCII cannot be made, so
# Wine always runs under C.UTF-8, which every Debian has. Its menu builder
# is off: it would put the prefix's Start-menu entries into the user's own
# desktop menus.
# Wine keeps its server's socket and lock in a folder it makes under
# TMPDIR and leaves behind: here that is the build's own, as is every
# other temporary folder of the Windows tests' scripts (xvfb-run's, a test
# home), so that the tests leave /tmp as they found it.
set(BYTECARVE_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tmp)
file(MAKE_DIRECTORY ${BYTECARVE_TEST_TMPDIR})
set(BYTECARVE_WINE_ENVIRONMENT
    WINEPREFIX=${BYTECARVE_WINE_PREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe= LANG=C.UTF-8 LC_ALL=C.UTF-8
    TMPDIR=${BYTECARVE_TEST_TMPDIR})

# Makes the Wine prefix once, before the first test that needs it.
add_test(NAME WinePrefix
         COMMAND sh -c "test -f '${BYTECARVE_WINE_PREFIX}/system.reg' || wineboot -i")
set_tests_properties(WinePrefix PROPERTIES
    ENVIRONMENT "${BYTECARVE_WINE_ENVIRONMENT}" FIXTURES_SETUP wine TIMEOUT 120)

# A test program run once under Wine, all its tests in one start.
function(bytecarve_windows_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "${BYTECARVE_WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine LABELS windows
      TIMEOUT 300)
endfunction()

# The test programs, listed once for both systems.
add_subdirectory(tests)
