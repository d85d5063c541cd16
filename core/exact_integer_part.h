// Exact integer part of m x 2^e x 10^s, by big-integer arithmetic in fixed space. The
// slow path of the decimal form: always right, used when the fast path cannot decide.
#pragma once

#include <cstdint>

#include "scaled_binary.h"

namespace cfxstats {

// floor(m x 2^e x 10^s). The result must be below 2^64 (the decimal form asks for
// integer parts below 10^19).
uint64_t ExactIntegerPart(ScaledBinary value);

}  // namespace cfxstats
