/*
 * Switches LC_NUMERIC for the whole process until Restore, which the destructor calls too; active_
 * turns a repeated call into a no-op.
 */
#include "tests/support/decimal_comma_locale.h"

#include <clocale>

namespace test_support {

DecimalCommaLocale::DecimalCommaLocale() {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  previous_ = previous != nullptr ? previous : "C";
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      active_ = true;
      break;
    }
  }
}

DecimalCommaLocale::~DecimalCommaLocale() { Restore(); }

void DecimalCommaLocale::Restore() {
  if (!active_) return;
  std::setlocale(LC_NUMERIC, previous_.c_str());
  active_ = false;
}

}  // namespace test_support
