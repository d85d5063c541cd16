# Shared part of the MinGW-w64 toolchain files; CFX_MINGW_TRIPLET names the target and
# CFX_MINGW_THREADS, when set, the thread model of the compilers (posix for the tests:
# GCC 12's win32 model has no std::thread or std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
if(CFX_MINGW_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(compiler_suffix "")
if(CFX_MINGW_THREADS)
  set(compiler_suffix -${CFX_MINGW_THREADS})
endif()
set(CMAKE_C_COMPILER ${CFX_MINGW_TRIPLET}-gcc${compiler_suffix})
set(CMAKE_CXX_COMPILER ${CFX_MINGW_TRIPLET}-g++${compiler_suffix})
set(CMAKE_RC_COMPILER ${CFX_MINGW_TRIPLET}-windres)

# Test programs run under Wine (Debian's wine64 for 64-bit, wine with wine32 for 32-bit).
if(CFX_MINGW_TRIPLET MATCHES "^i686")
  find_program(CFX_WINE wine)
else()
  find_program(CFX_WINE wine64 PATHS /usr/lib/wine)
endif()
if(CFX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CFX_WINE})
endif()

# Headers and libraries come only from the target's sysroot; programs run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CFX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
