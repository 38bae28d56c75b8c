// The real receiver sets of the shared data folder (TALVO_DATA_DIR/real):
// their published antenna positions and the .cfg texts that run them, for
// the tests that take the engine onto real receivers.
#pragma once

#include <string>

#include "interface/talvo.h"

namespace real_test {

// The folder of the real sets.
std::string RealFolder();

// Published antenna reference points (m, earth-centred), the set's README:
// DELF (master) and ZEGV (remote), 35.3 km apart; the permanent station
// 3034, master of the car set.
constexpr double kDelf[3] = {3924687.7327, 301132.7684, 5001910.8144};
constexpr double kZegv[3] = {3908910.3663, 330932.7742, 5012262.5786};
constexpr double kJp3034[3] = {-3959400.631, 3385704.533, 3667523.111};

constexpr int kElevMaskDegrees = 10;  // ELEV_MASK of both texts

// DELF-ZEGV (30 s) with both stations at their published positions
// (antenna height 0); the car set (1 s) with its master there and the car
// at its file's position. WGS84, the mask above, the Saastamoinen
// troposphere, dual frequency with the relative ionospheric model.
std::string DelfZegvCfg();
std::string CarCfg();

// The host's configuration of a run on a real set: the .cfg text (kept by
// the caller), the example folder as program folder, the output files
// under `outputName`, dual-frequency carrier processing with KAR and
// GLONASS on.
void FillHostConfig(talvo_config_struct& config, const char* cfgText,
                    const std::string& outputName);

}  // namespace real_test
