// A numeric locale with a decimal comma, for tests that show that what the
// code reads and writes does not depend on the host's locale.
#pragma once

#include <string>

namespace test_support {

// Sets LC_NUMERIC to the first installed locale with a decimal comma
// (de_DE.UTF-8, de_DE.utf8, fr_FR.UTF-8, de_DE) and puts the previous one
// back when it goes. Active() is false when none is installed: the test then
// skips with a message.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale();
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool Active() const { return active_; }
  // The previous locale back before the end of the scope, for the checks
  // that follow; harmless when repeated.
  void Restore();

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace test_support
