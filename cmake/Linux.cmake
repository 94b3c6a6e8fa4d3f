# The Linux build (presets programs, release, asan and tsan): the core, the
# Qt window (src/qt), bytecarve-cli, the benchmark's programs, the desktop
# files and manual pages, the tests (BYTECARVE_TESTS) and the .deb
# (packaging.cmake).

# Shipped programs are hardened; the sanitizers' build instead checks every
# access and stops at the first undefined behaviour.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT BYTECARVE_SANITIZE)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
if(BYTECARVE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer watches every access of the threads that copy, read ahead
# and hash; its test run (make test-tsan) takes the tests labelled threads.
if(BYTECARVE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

add_subdirectory(src/core)

# Without the window (tsan): bytecarve-cli and the tests of the core, the
# platform and the CLI; nothing to install or package.
if(NOT BYTECARVE_WINDOW)
  add_subdirectory(src/cli)
  if(BYTECARVE_TESTS)
    enable_testing()
    add_subdirectory(tests)
  endif()
  return()
endif()

# The application's id: the desktop file's and the metainfo's name, and the
# name the window gives itself to the desktop (its Wayland app id).
set(BYTECARVE_APP_ID io.github.bytecarve.Bytecarve)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

add_subdirectory(src/qt)
add_subdirectory(src/cli)
add_subdirectory(bench)
add_subdirectory(resources)
# What `make build` and `make install` build, as one target.
add_custom_target(bytecarve_programs DEPENDS bytecarve bytecarve-cli compressed_docs)

if(BYTECARVE_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()

include(packaging.cmake)
