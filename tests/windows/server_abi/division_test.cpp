// The 64-bit unsigned division of the server-ABI DLLs (on 32-bit x86 a helper of
// cmake/windows/abi_support.cpp, on 64-bit one instruction), through the shim that is built
// with the same support file, against the host's own division: divisors of 32 bits and
// longer, quotients of one and of 32 bits, at the edges and at random.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <random>

namespace {

using Divide = unsigned long long (*)(unsigned long long, unsigned long long);

Divide ShimDivide() {
  HMODULE shim = LoadLibraryA(CFX_SERVER_ABI_SHIM);
  FARPROC symbol = shim ? GetProcAddress(shim, "CfxShimDivide") : nullptr;
  return reinterpret_cast<Divide>(reinterpret_cast<void*>(symbol));
}

TEST(ServerAbiDivision, EqualsTheHostsDivision) {
  const Divide divide = ShimDivide();
  ASSERT_NE(divide, nullptr);
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  const std::uint64_t edges[][2] = {
      {0, 1},
      {1, 1},
      {kMax, 1},
      {kMax, 2},
      {kMax, 10},
      {kMax, 0xFFFFFFFFu},
      {kMax, 0x100000000u},
      {kMax, 0x100000001u},
      {kMax, kMax},
      {kMax - 1, kMax},
      {0x123456789ABCDEF0u, 10000000000u},
      {9999999999999999999u, 100000000u},
      {0xFFFFFFFF00000000u, 0xFFFFFFFFu},
      {0x8000000000000000u, 0x80000000u},
      {0x8000000000000000u, 0x8000000000000000u},
      {0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u},
  };
  for (const auto& edge : edges) {
    EXPECT_EQ(divide(edge[0], edge[1]), edge[0] / edge[1]) << edge[0] << " / " << edge[1];
  }
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t dividend = random() >> (random() % 64);
    std::uint64_t divisor = random() >> (random() % 64);
    if (divisor == 0) divisor = 1;
    ASSERT_EQ(divide(dividend, divisor), dividend / divisor) << dividend << " / " << divisor;
  }
}

}  // namespace
