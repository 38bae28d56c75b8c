// A seed table's set ready for a legacy float run through the export
// workers: the set's own 8 GPS and 6 GLONASS satellites in view throughout
// (the others left out with OMIT_SATS), KAR word 0, GLONASS on, single
// frequency carrier, `extra` appended to the set's .cfg text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/talvo.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"

namespace otf_sim {

constexpr std::size_t kGlonass = 6;  // GLONASS satellites of every set
constexpr double kMarginDegrees = 1.0;

struct SeedFloatRun {
  legacy_test::LegacySimSet set;
  std::string cfg;  // kept for the configuration's text pointer
  legacy_test::Folders folders;
  talvo_config_struct config{};
};

// Fills `run` for `seed`; a failed expectation leaves it unfilled.
inline void MakeSeedFloatRun(int seed, const std::string& extra, const char* name,
                             SeedFloatRun* run) {
  const std::string text = SeedSet(seed);
  ASSERT_NE(text, "") << "no start of the day has 8 GPS satellites for this seed";
  const test_support::SkySelection gps = test_support::SelectGps(text, kGps, kMarginDegrees);
  const test_support::SkySelection glonass =
      test_support::SelectGlonass(text, kGlonass, kMarginDegrees);
  ASSERT_EQ(gps.kept.size(), kGps) << gps.error;
  ASSERT_EQ(glonass.kept.size(), kGlonass) << glonass.error;
  std::vector<int> omit = gps.dropped;
  omit.insert(omit.end(), glonass.dropped.begin(), glonass.dropped.end());
  ASSERT_LE(omit.size(), test_support::kOmitLimit);

  ASSERT_EQ(legacy_test::MakeLegacySimSet(text, &run->set), "");
  run->cfg = run->set.cfg + test_support::OmitLine(omit) + extra;
  run->config =
      legacy_test::TextConfig(run->cfg, run->folders.program.Path(), run->folders.output.File(name),
                              false, TALVO_MODE_SF_CARRIER);
  run->config.karMode = 0;
  run->config.glonassMode = 1;
}

}  // namespace otf_sim
