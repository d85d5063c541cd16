# The mingw-x86_64 toolchain with the compilers of the posix thread model
# (g++-mingw-w64-x86-64-posix), for the test builds that run under Wine.
set(CFX_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64.cmake)
