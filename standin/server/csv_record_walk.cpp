#include "csv_record_walk.h"

namespace cfxstandin {
namespace {

// The bits from the n-th on (none for n = 64 or more).
std::uint64_t From(int n) {
  return n >= 64 ? 0 : ~std::uint64_t{0} << n;
}

}  // namespace

// The bytes of the block within quotes, each closing quote (or the NUL over it)
// included, so that neither a line break inside quotes nor that NUL is taken for the
// end of a record. Outside quotes, a quote can only open a field; inside, it closes the
// quotes: a doubled quote is read as a closing quote and an opening one, which encloses
// the same line breaks.
std::uint64_t RecordWalk::QuotedBytes(const BreakClasses& classes) {
  std::uint64_t inside = 0;
  int from = 0;  // the first byte inside the quotes open
  int at = 0;    // the first byte still to look at
  for (;;) {
    if (!in_quotes_) {
      const std::uint64_t quotes = classes.quotes & From(at);
      if (quotes == 0) return inside;
      at = __builtin_ctzll(quotes) + 1;
      from = at;
      in_quotes_ = true;
    }
    const std::uint64_t ends = (classes.quotes | classes.nuls) & From(at);
    if (ends == 0) return inside | From(from);
    const int i = __builtin_ctzll(ends);
    inside |= From(from) & ~From(i + 1);
    in_quotes_ = false;
    at = i + 1;
  }
}

}  // namespace cfxstandin
