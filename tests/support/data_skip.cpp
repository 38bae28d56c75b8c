/*
 * Joins the missing file's name with the TALVO_DATA_DIR folder fixed at compile time, hence the
 * advice to build again.
 */
#include "tests/support/data_skip.h"

namespace test_support {

std::string MissingDataText(const std::string& missing) {
  return missing + " not found: the real data are looked for in " + TALVO_DATA_DIR +
         " (the product files, and the receiver sets in its real/ folder); configure with "
         "-DTALVO_DATA_DIR=<folder of the data> and build again to run this test";
}

}  // namespace test_support
