# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads
# flavour, for std::thread). Programs are linked statically: the .exe is all
# a Windows machine needs.
#   cmake --preset windows   (CMakePresets.json: build/windows)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# -static alone does not keep a library static when find_package finds its
# import library (libz.dll.a beside libz.a): the .exe would then need
# zlib1.dll, which Windows does not have (Wine has one built in).
set(ZLIB_USE_STATIC_LIBS ON)
# A build folder configured before keeps the import library it found.
if(ZLIB_LIBRARY_RELEASE MATCHES "[.]dll[.]a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
endif()

# Tests run under Wine; cmake/Windows.cmake gives them its prefix.
find_program(BYTECARVE_WINE wine)
if(BYTECARVE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BYTECARVE_WINE})
endif()
