# The Windows build: the core, bytecarve.exe (the window in plain Win32),
# bytecarve-cli.exe and their tests, cross-built
# with mingw-w64 and statically linked. The tests run under Wine, each test
# program as one CTest test (every Wine start costs time), in a Wine prefix
# kept inside the build folder so that a clean build starts clean.

add_link_options($<$<CONFIG:Release>:-s>) # no symbols in the shipped .exe
# Windows programs sit at the top of their folder (zip and Program Files).
set(CMAKE_INSTALL_BINDIR .)
add_subdirectory(src/core)
add_subdirectory(src/cli)

add_subdirectory(src/win32)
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
set(BYTECARVE_WINE_ENVIRONMENT
    WINEPREFIX=${BYTECARVE_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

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

add_subdirectory(tests/support)

# The core's tables that do not reach for POSIX themselves; what the POSIX
# ones check of files, the platform and Windows tables check here.
add_executable(core_tests
    tests/core/BlockRangeTest.cpp
    tests/core/ErrorTextTest.cpp
    tests/core/FormDescriptionTest.cpp
    tests/core/KeyFilterTest.cpp
    tests/core/NumberTextTest.cpp
    tests/core/ParallelWorkTest.cpp
    tests/core/ShowRequestTest.cpp
    tests/core/WindowLogicTest.cpp
)
target_link_libraries(core_tests PRIVATE bytecarve_core bytecarve_test_support gtest_main)
target_compile_definitions(core_tests PRIVATE
    BYTECARVE_FORM_DESCRIPTION="${PROJECT_SOURCE_DIR}/resources/TFORM1")
bytecarve_windows_test(core_tests)

add_executable(platform_tests tests/platform/PlatformTest.cpp)
target_link_libraries(platform_tests PRIVATE bytecarve_platform bytecarve_test_support gtest_main)
bytecarve_windows_test(platform_tests)

add_executable(cli_tests tests/cli/CliTest.cpp)
target_link_libraries(cli_tests PRIVATE bytecarve_cli_parts test_process bytecarve_test_support gtest_main)
add_dependencies(cli_tests bytecarve-cli)
bytecarve_windows_test(cli_tests)

add_subdirectory(tests/windows)
add_subdirectory(tests/win32)
add_subdirectory(tests/msi)
