# The mingw-i686 toolchain with the compilers of the posix thread model
# (g++-mingw-w64-i686-posix), for the test builds that run under Wine.
set(CFX_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
