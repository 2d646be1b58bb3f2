# Cross build of the Windows programs (64-bit) with Debian's mingw-w64:
#   cmake --preset windows && cmake --build --preset windows
# The programs are linked statically (ZT_STATIC_RUNTIME, on by default for
# Windows), so the .exe files need no DLL beyond those of the system.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZT_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${ZT_MINGW_TRIPLET}-g++ ${ZT_MINGW_TRIPLET}-g++-win32 ${ZT_MINGW_TRIPLET}-g++-posix)
find_program(CMAKE_C_COMPILER NAMES ${ZT_MINGW_TRIPLET}-gcc ${ZT_MINGW_TRIPLET}-gcc-win32 ${ZT_MINGW_TRIPLET}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${ZT_MINGW_TRIPLET}-windres)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${ZT_MINGW_TRIPLET}-g++ not found: install the package g++-mingw-w64-x86-64")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ZT_MINGW_TRIPLET})
# Header-only packages of this system serve the cross build too: nlohmann/json
# (nlohmann-json3-dev) is found in a root of its own that holds only its
# headers and package files, so no other header or library of this system
# can reach the Windows build.
set(ZT_HEADER_ROOT ${CMAKE_BINARY_DIR}/header-only-root)
if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS /usr/share/cmake/nlohmann_json
   AND NOT EXISTS ${ZT_HEADER_ROOT}/share/cmake/nlohmann_json)
  file(MAKE_DIRECTORY ${ZT_HEADER_ROOT}/include ${ZT_HEADER_ROOT}/share/cmake)
  file(CREATE_LINK /usr/include/nlohmann ${ZT_HEADER_ROOT}/include/nlohmann SYMBOLIC)
  file(CREATE_LINK /usr/share/cmake/nlohmann_json ${ZT_HEADER_ROOT}/share/cmake/nlohmann_json SYMBOLIC)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${ZT_HEADER_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built programs can be started here under wine, where it is installed.
find_program(ZT_WINE NAMES wine)
if(ZT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZT_WINE})
endif()
