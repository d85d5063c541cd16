// Cell text to double in three calls: the scan of steps 1 to 4 (cell_text_scan.h), the
// chain of shortcuts that settle the common numbers by word arithmetic
// (integer_shortcuts.h), and the rule's own steps 5 to 7 for the rest
// (extended_steps.h). The steps are listed in cell_value.h.
#include "cell_value.h"

#include "cell_text_scan.h"
#include "decimal_number.h"
#include "extended_steps.h"
#include "integer_shortcuts.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

double ParseCellValue(const char* text) {
  const DecimalNumber number = ScanCellText(text);
  double value;
  if (TryExactInteger(number, value) || TrySmallQuotient(number, value) ||
      TryExactWordProduct(number, value) || TryOneEntry(number, value) ||
      TryScaledWord(number, value)) {
    return value;
  }
  return RuleCellValue(number);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
