# Warnings on, and arithmetic exactly as written: IEEE double, one rounding per
# operation. No fast-math, no contraction into fused multiply-add, no -march=native.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit x86: keep doubles in SSE registers so no value carries x87 extra precision.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  add_compile_options(/W4 /fp:precise)
endif()

if(CFX_SANITIZE)
  add_compile_options(-fsanitize=${CFX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CFX_SANITIZE})
endif()
