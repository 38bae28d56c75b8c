/*
 * Fills the interface structs from code compiled as C and reports their sizes, so that a caller
 * can set the C view of the layout beside its own. Each fill function zeroes the whole struct
 * before it sets a few fields to distinct values.
 */
#include "tests/interface/header_c_fill.h"

#include <string.h>

static void TALVO_CALL NoMessage(double time, const char* text) {
  (void)time;
  (void)text;
}

static void TALVO_CALL NoResid(uint32_t operation, int32_t prn, uint32_t kind, double value) {
  (void)operation;
  (void)prn;
  (void)kind;
  (void)value;
}

/* The string literal and the two static callbacks last as long as the program, so the config stays
   usable after the return. */
void FillConfigFromC(talvo_config_struct* config) {
  memset(config, 0, sizeof *config);
  config->size = TALVO_CONFIG_STRUCT_SIZE;
  config->version = TALVO_CONFIG_VERSION;
  config->flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config->cfgText = "VERBOSE=ON\n";
  config->processingMode = TALVO_MODE_DF_CARRIER;
  config->staticMode = TALVO_STATIC_FIXED;
  config->runMode = TALVO_RUN_FIXED_STATIC_ONLY;
  config->MessageFunc = NoMessage;
  config->ResidValueFunc = NoResid;
}

/* High indexes such as covariance[35] and sats[23] reveal a shift in the fields before them. The
   fractions are exact in binary and can be compared with ==. */
void FillSolutionFromC(talvo_solution_struct* solution) {
  memset(solution, 0, sizeof *solution);
  solution->size = TALVO_SOLUTION_STRUCT_SIZE;
  solution->glonassOffset = 1.25;
  solution->glonassOffsetSpread = 2.5;
  solution->accelerationEnu[0] = 3.75;
  solution->antennaHeight = 1.875;
  solution->outputState.covariance[35] = 6.5;
  solution->sats[23].lockTime = 42.0;
  solution->sats[0].fixAge[0] = 7u;
  solution->sats[0].fixAge[1] = 9u;
}

void FillResultSatFromC(talvo_result_sat_struct* sat) {
  memset(sat, 0, sizeof *sat);
  sat->prn = 5;
  sat->firstRms = 0.0125;
  sat->rejected = 1u;
}

/* Only the pointer is stored: the caller keeps sats alive, with at least the one entry that
   numSats announces. */
void FillResultFromC(talvo_result_struct* result, const talvo_result_sat_struct* sats) {
  memset(result, 0, sizeof *result);
  result->size = TALVO_RESULT_STRUCT_SIZE;
  result->type = TALVO_RESULT_FIXED_STATIC;
  result->numSats = 1;
  result->sats = sats;
  result->searchTime = 345600.5;
}

/* The array parameter is really a pointer, so the caller must provide room for six sizes and read
   them in this order. */
void StructSizesFromC(size_t sizes[6]) {
  sizes[0] = sizeof(talvo_config_struct);
  sizes[1] = sizeof(talvo_solution_struct);
  sizes[2] = sizeof(talvo_solution_sat_struct);
  sizes[3] = sizeof(talvo_result_struct);
  sizes[4] = sizeof(talvo_result_sat_struct);
  sizes[5] = sizeof(talvo_state_struct);
}
