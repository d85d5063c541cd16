# The plug-in DLLs for the 32-bit server, in its compiler's C++ ABI (windows-i686 preset).
set(CFX_WINDOWS_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-server-abi.cmake)
