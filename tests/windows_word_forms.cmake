# The forms of core/uint128.h for the Windows compiler, which no build here can use:
# each is compiled by clang for that compiler's x86-64, x86 and arm64 targets, with
# clang's own macros removed (__clang__, __GNUC__, __SIZEOF_INT128__) so that the
# Windows compiler's branches are taken, and the assembly must show the instructions
# those branches are there for: the 64 x 64-bit product and the bit scan (x86-64),
# 32 x 32-bit products and the 32-bit bit scan (x86), umulh and clz (arm64).
#   cmake -DCLANG=clang++ -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -P windows_word_forms.cmake
file(MAKE_DIRECTORY ${WORK_DIR}/include)
# Only <cstdint> is needed from a C++ library, and the targets' own is not here.
file(WRITE ${WORK_DIR}/include/cstdint "#pragma once\n#include <stdint.h>\n")
file(WRITE ${WORK_DIR}/probe.cpp
  "#include \"uint128.h\"\n"
  "uint64_t ProductHigh(uint64_t a, uint64_t b) { return cfxstats::Uint128::Product(a, b).High(); }\n"
  "int LeadingZeros(uint64_t a) { return cfxstats::CountLeadingZeros(a); }\n")

set(targets x86_64-pc-windows-msvc i686-pc-windows-msvc aarch64-pc-windows-msvc)
set(expected_x86_64-pc-windows-msvc "mulq" "bsrq")
set(expected_i686-pc-windows-msvc "mull" "bsrl")
set(expected_aarch64-pc-windows-msvc "umulh" "clz")
foreach(target ${targets})
  execute_process(
    COMMAND ${CLANG} --target=${target} -std=c++17 -O2 -ffreestanding -nostdinc++
            -isystem ${WORK_DIR}/include -U__clang__ -U__GNUC__ -U__SIZEOF_INT128__
            -I ${SOURCE_DIR}/core -S -o - ${WORK_DIR}/probe.cpp
    OUTPUT_VARIABLE assembly ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${target}: core/uint128.h does not compile:\n${errors}")
  endif()
  foreach(instruction ${expected_${target}})
    if(NOT assembly MATCHES "[ \t]${instruction}[ \t]")
      message(FATAL_ERROR "${target}: no ${instruction} in the word's operations:\n${assembly}")
    endif()
  endforeach()
  message(STATUS "${target}: ${expected_${target}}")
endforeach()
