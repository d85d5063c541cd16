// The powers of ten that fit a 64-bit word, for every integer step of both conversions
// (the scan's digit groups, the exact small products, the splits of the result text's
// digits, the exact path's nine-digit steps).
#pragma once

#include <stdint.h>

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// 10^19 < 2^64 < 10^20.
inline constexpr int kLargestWordPowerOfTen = 19;

// kPowersOfTen[k] = 10^k.
inline constexpr uint64_t kPowersOfTen[kLargestWordPowerOfTen + 1] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
