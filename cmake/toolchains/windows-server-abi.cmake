# Shared part of the toolchain files for the plug-in DLLs in the C++ ABI of the server's
# Windows compiler: Debian's clang (14 on Debian 12, 19 on Debian 13) through its driver that takes that compiler's command
# line (clang-cl), lld-link, llvm-lib and llvm-rc. CFX_WINDOWS_TARGET names the target
# (x86_64-pc-windows-msvc or i686-pc-windows-msvc).
#
# No C++ library of that ABI exists here: the plug-ins' code needs none, and the few
# pieces the compiler's output takes from one are in cmake/windows/abi_support.cpp. The C
# declarations come from Debian's libwine-dev (its C runtime headers, WINE_INCLUDE below),
# the import libraries are made from the .def files in cmake/windows/ at build time.
set(CMAKE_SYSTEM_NAME Windows)
if(CFX_WINDOWS_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

# The LLVM tools carry their version in their names; the first version with both the
# compiler driver and the linker installed is used for every tool.
if(NOT CFX_LLVM_SUFFIX)
  foreach(version 14 15 16 17 18 19 20 21 22)
    find_program(cfx_clang_cl_${version} clang-cl-${version})
    find_program(cfx_lld_link_${version} lld-link-${version})
    if(cfx_clang_cl_${version} AND cfx_lld_link_${version})
      set(CFX_LLVM_SUFFIX -${version})
      break()
    endif()
  endforeach()
  if(NOT CFX_LLVM_SUFFIX)
    message(FATAL_ERROR "no clang-cl-N with lld-link-N found (Debian packages clang-N, lld-N, llvm-N)")
  endif()
endif()
set(CFX_LLVM_SUFFIX ${CFX_LLVM_SUFFIX} CACHE STRING "version suffix of the LLVM tools")
set(CMAKE_C_COMPILER clang-cl${CFX_LLVM_SUFFIX})
set(CMAKE_CXX_COMPILER clang-cl${CFX_LLVM_SUFFIX})
set(CMAKE_C_COMPILER_TARGET ${CFX_WINDOWS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CFX_WINDOWS_TARGET})
set(CMAKE_LINKER lld-link${CFX_LLVM_SUFFIX})
set(CMAKE_AR llvm-lib${CFX_LLVM_SUFFIX})
set(CMAKE_RC_COMPILER llvm-rc${CFX_LLVM_SUFFIX})
set(CMAKE_MT llvm-mt${CFX_LLVM_SUFFIX})
set(CFX_DLLTOOL llvm-dlltool${CFX_LLVM_SUFFIX})
set(CFX_WINDOWS_SERVER_ABI ON)

# There is no C runtime startup code to link a test program with: the compiler checks
# build a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CFX_WINE_INCLUDE /usr/include/wine/wine)
# /X: no INCLUDE folders from the environment; the compiler's own headers (<stdint.h>,
# <intrin.h>) stay, and the C runtime's come from Wine's declarations, those of msvcrt.dll
# (_MSVCR_VER=0). /Zl: the objects name no default library, so nothing but the import
# library made by cmake/Windows.cmake is linked.
set(CMAKE_CXX_FLAGS_INIT
  "/X /Zl /D_MSVCR_VER=0 -imsvc ${CFX_WINE_INCLUDE}/msvcrt -imsvc ${CFX_WINE_INCLUDE}/windows")
set(CMAKE_RC_FLAGS_INIT "/I ${CFX_WINE_INCLUDE}/windows")
# No Windows SDK import libraries either.
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
