// The message of a test that skips because the real data are not there: it
// names the file looked for, the folder searched and how to point the build
// at the data.
#pragma once

#include <string>

namespace test_support {

// "<missing> not found; ..." with the folder of TALVO_DATA_DIR and the
// cmake option that names another.
std::string MissingDataText(const std::string& missing);

}  // namespace test_support
