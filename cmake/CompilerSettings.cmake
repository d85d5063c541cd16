# Warnings on, and no -march=native.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit x86: keep doubles in SSE registers so no value carries x87 extra precision.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  # The server's own Windows compiler (reviewed, not built here). /EHs, not CMake's default
  # /EHsc: with "c" the compiler assumes that extern "C" functions never throw, but the
  # server's exception passes through the plug-in's extern "C" entry on its way back.
  string(REPLACE "/EHsc" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
  add_compile_options(/W4 /fp:precise /EHs)
endif()

# cfx_arithmetic_as_written(<target> PUBLIC|PRIVATE): the target's arithmetic exactly as
# written, IEEE double with one rounding per operation: no fast-math, and no contraction
# of a * b + c into a fused multiply-add, which rounds once where the code rounds twice
# (g++ contracts by default, on Arm too; clang within an expression). The core carries
# it as a usage requirement (core/CMakeLists.txt), so the plug-ins and every test,
# benchmark and tool that links the core compile so; the stand-in, which ships, sets it
# for its own targets.
function(cfx_arithmetic_as_written target scope)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} ${scope} -ffp-contract=off -fno-fast-math)
  endif()
endfunction()

if(CFX_SANITIZE)
  add_compile_options(-fsanitize=${CFX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CFX_SANITIZE})
endif()

# Hardening, as Debian builds its own packages (dpkg-buildflags with hardening=+all):
# stack protector, fortified C library calls, stack-clash and control-flow protection,
# read-only relocations bound at load, and position-independent executables. The
# optimisation level and the floating-point options above stay the project's own.
# Sanitizer builds go without: their runtimes replace the checked C library calls
# that _FORTIFY_SOURCE selects, and they check the stack themselves.
option(CFX_HARDEN "Build with the hardening flags of Debian's own packages (ELF platforms)" ON)
if(CFX_HARDEN AND NOT CFX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  # With CMAKE_POSITION_INDEPENDENT_CODE on, executables are linked with -pie.
  check_pie_supported(LANGUAGES CXX)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  # Fortified calls need the optimiser to know object sizes: not in an -O0 Debug build.
  # A compiler that defines _FORTIFY_SOURCE itself gets this level instead.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # Stack-clash protection and the control-flow protection of the target's own kind
  # (Intel CET on x86, pointer authentication and BTI on 64-bit Arm), where supported.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64|i.86")
    set(cfx_control_flow -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(cfx_control_flow -mbranch-protection=standard)
  endif()
  foreach(flag -fstack-clash-protection ${cfx_control_flow})
    string(MAKE_C_IDENTIFIER "CFX_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
