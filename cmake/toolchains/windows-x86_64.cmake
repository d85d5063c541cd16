# The plug-in DLLs for the 64-bit server, in its compiler's C++ ABI (windows-x86_64 preset).
set(CFX_WINDOWS_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-server-abi.cmake)
