# Cross build of the plug-ins for 32-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-i686, binutils-mingw-w64-i686). Included by mingw-i686-posix.cmake.
set(CFX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
