/* Talvo engines' host interface: the structures a host fills and receives,
 * the callback types, the nine functions and their return codes.
 *
 * Both engine libraries (libtalvo32.so, the current engine, and
 * libtalvo32-605.so, the legacy engine) export the same nine functions with
 * this one declaration. The header compiles as C11 and as C++17 or later.
 *
 * Layout: every structure is packed to 4-byte alignment on every target, so
 * that f64 fields may stand at offsets that are 4 mod 8 (for example 3284 of
 * the solution structure and 44 of the result-satellite record). Every range
 * that the engines neither read nor write has an explicit padding member, and
 * every offset and size is checked at compile time below. Pointers are 4 bytes
 * on a 32-bit target and 8 bytes on a 64-bit one; only the configuration and
 * the result record hold pointers, and their 64-bit layouts are given at the
 * structures. All multi-byte fields are little-endian.
 */
#ifndef TALVO_H
#define TALVO_H

#include <stddef.h>
#include <stdint.h>

#include "talvo_callconv.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
#define TALVO_POINTER_32 1
#else
#define TALVO_POINTER_32 0
#endif

#ifdef __cplusplus
#define TALVO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TALVO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---------------------------------------------------------------------------
 * Sizes, versions and named values
 * ------------------------------------------------------------------------- */

#define TALVO_CONFIG_STRUCT_SIZE 1104u     /* talvo_config_struct, every target */
#define TALVO_SOLUTION_STRUCT_SIZE 3596u   /* talvo_solution_struct */
#define TALVO_SOLUTION_SAT_STRUCT_SIZE 56u /* talvo_solution_sat_struct */
#define TALVO_RESULT_SAT_STRUCT_SIZE 64u   /* talvo_result_sat_struct */
#define TALVO_STATE_STRUCT_SIZE 344u       /* talvo_state_struct */
/* talvo_result_struct: 312 bytes with 4-byte pointers, 320 with 8-byte ones.
 * The engines write this value into the record's size word and check it. */
#if TALVO_POINTER_32
#define TALVO_RESULT_STRUCT_SIZE 312u
#else
#define TALVO_RESULT_STRUCT_SIZE 320u
#endif

#define TALVO_CONFIG_VERSION 7.0   /* talvo_config_struct.version, compared exactly */
#define TALVO_DLL_VERSION 700      /* GetDllVersion() of both engines */
#define TALVO_MAX_SOLUTION_SATS 24 /* satellite entries of a solution */
#define TALVO_LAST_ERROR_SIZE 512  /* GetLastErrorString never copies more */
#define TALVO_STATE_TAG 31u        /* talvo_state_struct.tag as the legacy engine writes it */

/* talvo_config_struct.flags */
#define TALVO_FLAG_CFG_FILE 0x1u    /* cfgFileName holds a .cfg file name (takes precedence) */
#define TALVO_FLAG_CFG_TEXT 0x2u    /* cfgText points to the .cfg command text */
#define TALVO_FLAG_WRITE_FILES 0x4u /* write the output files and the message log */

/* talvo_config_struct.processingMode */
#define TALVO_MODE_CODE_ONLY 0u
#define TALVO_MODE_SF_CARRIER 1u /* single-frequency carrier phase */
#define TALVO_MODE_DF_CARRIER 2u /* dual-frequency carrier phase */
#define TALVO_MODE_OCCUPATION 3u
#define TALVO_MODE_DGPS 4u /* legacy engine only: code-only kinematic */

/* talvo_config_struct.staticMode */
#define TALVO_STATIC_NONE 0u
#define TALVO_STATIC_FIXED 1u
#define TALVO_STATIC_QUICK 2u /* legacy engine only */

/* talvo_config_struct.runMode */
#define TALVO_RUN_FIXED_STATIC_ONLY 2u

/* talvo_result_struct.type */
#define TALVO_RESULT_KAR 2u
#define TALVO_RESULT_FIXED_STATIC 4u
#define TALVO_RESULT_QUICK_STATIC 5u

/* talvo_result_struct.failedTests: a set bit means the test failed */
#define TALVO_TEST_TIME 0x01u
#define TALVO_TEST_RMS 0x02u
#define TALVO_TEST_RELIABILITY 0x04u
#define TALVO_TEST_SEPARATION 0x08u /* float/fixed separation */
#define TALVO_TEST_QS_SUM 0x80u     /* quick-static best sum or sum reliability */

/* talvo_solution_sat_struct.flags */
#define TALVO_SAT_BASE 0x1u
#define TALVO_SAT_NOT_UPDATED 0x2u /* not in this epoch's filter update */
#define TALVO_SAT_SLIPPED 0x4u     /* new ambiguity since the previous epoch */
#define TALVO_SAT_GLONASS 0x8u

/* Return codes of the nine functions. Zero and positive codes let a run go
 * on; ProcessAllEpochs runs until the first negative one. -100 and -101 are
 * successful ends. */
#define TALVO_OK 0
#define TALVO_SKIPPED_RESET \
  1 /* epoch skipped with a filter reset; InitializeGps: KAR set-up failed */
#define TALVO_FEW_SATELLITES 2   /* fewer than four satellites */
#define TALVO_OUTSIDE_STRIP 3    /* legacy: epoch outside the strips */
#define TALVO_ZERO_TIME_STEP 4   /* legacy: no time since the previous epoch */
#define TALVO_RESTART_INDUCED 5  /* legacy: residual check induced a filter restart */
#define TALVO_FILTER_RESTARTED 6 /* filter restarted or reset, no solution */
#define TALVO_RESET_SOLUTION 8   /* solution after a position-check reset; legacy: repaired */
#define TALVO_QS_REWOUND 10      /* legacy: quick static rewound for its second pass */
#define TALVO_ERR_SIZE (-1)      /* wrong structure size or version */
#define TALVO_ERR_ALLOC (-2)     /* out of memory */
#define TALVO_ERR_CONFIG (-3)    /* configuration failed */
#define TALVO_ERR_STATE (-4) /* wrong state (started / not started), library or antenna missing */
#define TALVO_ERR_FILES (-5) /* raw-file scan or output files failed */
#define TALVO_ERR_EPHEMERIS (-6)     /* ephemeris or correction files failed */
#define TALVO_ERR_TIMES (-7)         /* start equals end, or no common epoch */
#define TALVO_ERR_POSITION (-8)      /* legacy: remote position estimate failed */
#define TALVO_ERR_FIXED_STATIC (-9)  /* static session scan or fixed-static solution failed */
#define TALVO_ERR_QUICK_STATIC (-10) /* legacy: quick static failed */
#define TALVO_ERR_BASE_READ (-12)    /* legacy: base-satellite handling could not read */
#define TALVO_ERR_STRIP (-13)        /* legacy: strip processing failed */
#define TALVO_ERR_MODE (-14)         /* mode refused; reset failed */
#define TALVO_ERR_FILTER (-15)       /* filter failures */
#define TALVO_ERR_KAR (-16)          /* legacy: KAR failed */
#define TALVO_ERR_WRITE (-18)        /* solution, summary or log file not written (both engines) */
#define TALVO_USER_QUIT (-99)
#define TALVO_END_OF_FILE (-100)
#define TALVO_END_TIME (-101)

#pragma pack(push, 4)

/* ---------------------------------------------------------------------------
 * Structures sent with the solution
 * ------------------------------------------------------------------------- */

/* One filter state snapshot of the legacy engine (344 bytes). */
typedef struct talvo_state_struct {
  uint32_t size;         /* 344 */
  uint32_t tag;          /* 31 */
  double position[3];    /* remote earth-centred x, y, z, m */
  double velocity[3];    /* remote earth-centred velocity, m/s */
  double covariance[36]; /* 6 x 6 a-posteriori covariance of those states, row by row */
} talvo_state_struct;

/* One satellite of a solution (56 bytes). */
typedef struct talvo_solution_sat_struct {
  int32_t prn;           /* 1-32 GPS, 33-71 GLONASS */
  uint32_t flags;        /* TALVO_SAT_* */
  double elevation;      /* at the remote, degrees */
  double azimuth;        /* at the remote, degrees 0..360 */
  double ambiguity;      /* double-difference ambiguity, L1 cycles (legacy with L2MAIN: L2) */
  int32_t ambiguityFrac; /* ambiguity modulo 1000 cycles, hundredths of a cycle, signed */
  uint32_t pad36;
  union {
    uint32_t fixAge[2]; /* current engine: the double difference's two fix-age words */
    double lockTime;    /* legacy engine: the channel's lock time */
  };
  double ambiguitySd; /* ambiguity standard deviation, cycles (legacy engine: m) */
} talvo_solution_sat_struct;

/* The per-epoch solution (3596 bytes). Fields that only one engine writes
 * say so; the other engine leaves them 0. */
typedef struct talvo_solution_struct {
  uint32_t size;         /* 3596 */
  int32_t week;          /* GPS week */
  double epochTime;      /* common epoch, GPS seconds of week */
  double correctedTime;  /* corrected time of the remote's epoch, s */
  uint32_t solutionType; /* 2; 3 when a residual test failed or an RMS warning was raised */
  uint32_t pad28;
  double latitude;        /* remote mark, degrees */
  double longitude;       /* remote mark, degrees */
  double height;          /* remote mark ellipsoidal height, m (antenna height removed) */
  double remoteEcef[3];   /* remote mark, earth-centred, m */
  double masterEcef[3];   /* master mark (current) / master station (legacy), m */
  double velocityEnu[3];  /* remote velocity east, north, up, m/s */
  double velocityEcef[3]; /* remote velocity earth-centred, m/s */
  double baselineEnu[3];  /* remote mark minus master mark, east, north, up, m; legacy: east and
                             north at the master, up the marks' height difference */
  double baselineEcef[3]; /* remote mark minus master mark, earth-centred, m */
  int32_t quality;        /* 1 (best) .. 6 */
  uint32_t pad204;
  double phaseRms;       /* m */
  double caRms;          /* m */
  double dopplerRms;     /* m/s */
  double pcodeRms;       /* m */
  double ambiguityDrift; /* cycles/s; legacy engine: the quality's drift sum S1 x S2, m/s */
  double ddDop;
  double pdop;
  double hdop;
  double vdop;
  double positionSd[3];              /* east, north, up, m (with the ppm term) */
  double velocitySd[3];              /* east, north, up, m/s */
  talvo_state_struct predictedState; /* legacy: after the filter's time update */
  uint8_t pad672[344];
  talvo_state_struct updatedState; /* legacy: after the measurement update */
  talvo_state_struct outputState;  /* legacy: at output time */
  uint32_t epochsProcessed;        /* epochs processed before this one */
  uint32_t slipCount1;             /* legacy: the cycle-slip test's two slip counters */
  uint32_t slipCount2;
  uint32_t residualsGood;   /* legacy: residuals within tolerance */
  uint32_t residualsBad;    /* legacy: residuals outside tolerance */
  uint32_t residualsTotal;  /* legacy: residuals checked */
  uint32_t disturbedEpochs; /* legacy */
  uint32_t movingBaseline;  /* 0 in both engines */
  uint32_t fixed;           /* 1: ambiguities fixed */
  uint32_t karEngaged;
  uint32_t kinematic; /* remote's current epoch is kinematic */
  uint32_t pad1748;
  uint32_t reverse;                                        /* reverse processing */
  int32_t numSats;                                         /* satellite entries, at most 24 */
  talvo_solution_sat_struct sats[TALVO_MAX_SOLUTION_SATS]; /* the base satellite first */
  uint32_t filterValid;                                    /* a-posteriori covariance valid */
  int32_t failedGroups;          /* current: residual groups that failed (1 after a repair);
                                    legacy: 1 for a bad epoch */
  double positionCov[9];         /* east, north, up, m^2, row by row */
  double velocityCov[9];         /* east, north, up, m^2/s^2, row by row */
  double ppmScaleSq;             /* square of the ppm scale factor of positionSd */
  double cpos;                   /* position covariance trace plus ppm variance, m^2 */
  double baselineLength;         /* m (legacy engine: between the marks) */
  uint32_t glonassOffsetPresent; /* 1 */
  double glonassOffset;          /* GLONASS-GPS time offset estimate */
  double
      glonassOffsetSpread; /* current engine: its variance; legacy engine: its standard deviation */
  double accelerationEnu[3]; /* current: remote acceleration east, north, up, m/s^2; legacy: 0 */
  double antennaHeight;      /* remote antenna height, m */
  uint8_t pad3332[264];
} talvo_solution_struct;

/* One satellite track of a multi-satellite fixed-static result (64 bytes). */
typedef struct talvo_result_sat_struct {
  int32_t prn;
  int32_t basePrn;   /* base satellite of the track */
  double startTime;  /* track began, in processing order, s */
  double endTime;    /* track's last epoch, in processing order, s */
  double span;       /* track span, s */
  double bestRms;    /* best RMS over the candidate intersections, m */
  int32_t bestIndex; /* index of the intersection with the best RMS */
  double firstRms;   /* RMS at intersection 0, m */
  int32_t numRms;    /* RMS values accumulated */
  int32_t numEpochs; /* epochs of the track */
  uint32_t rejected; /* 0 used in the solution, 1 rejected */
} talvo_result_sat_struct;

/* A KAR, fixed-static or quick-static result (312 bytes with 4-byte
 * pointers; 320 with 8-byte pointers, which stand at 312 behind a padding
 * word at 308). Times are GPS seconds of week except firstTime and lastTime,
 * which are continuous GPS seconds (week x 604800 + seconds of week). */
typedef struct talvo_result_struct {
  uint32_t size; /* TALVO_RESULT_STRUCT_SIZE */
  uint32_t type; /* TALVO_RESULT_* */
  uint32_t validMask;
  uint32_t failedTests; /* TALVO_TEST_* */
  uint32_t frequencies; /* 1 single, 2 dual */
  uint32_t week;
  double startTime;
  double endTime;
  double span;      /* s */
  double latitude;  /* degrees */
  double longitude; /* degrees */
  double height;    /* ground mark ellipsoidal height, m */
  double sdEast;    /* m */
  double sdNorth;   /* m */
  double sdUp;      /* m */
  double rms;
  double reliability; /* -1.0 when there is none */
  uint8_t pad112[8];
  uint32_t fixedWord1;  /* 1 in fixed-static records */
  uint32_t fixedWord2;  /* 1 in fixed-static records */
  char typeName[32];    /* fixed-static solution type, e.g. "L1L2-Fixed" */
  double covariance[9]; /* earth-centred remote position, m^2, row by row */
  double baseline[3];   /* earth-centred remote minus master mark, m */
  double avgSats;       /* average satellites per processed epoch */
  double avgPdop;
  double avgDdDop;
  double firstTime;  /* earlier end of the data, continuous GPS s */
  double lastTime;   /* later end of the data, continuous GPS s */
  double searchTime; /* KAR search time, s */
  int32_t numSats;   /* entries behind sats */
#if !TALVO_POINTER_32
  uint32_t pad308;
#endif
  const talvo_result_sat_struct* sats; /* null when there are none */
} talvo_result_struct;

/* ---------------------------------------------------------------------------
 * Host callbacks (a null pointer is not called; what they receive is valid
 * only during the call)
 * ------------------------------------------------------------------------- */

/* A report for the user: a short heading and a long text; flags 1, or 0. */
typedef void(TALVO_CALL* ShowTextFuncType)(const char* title, const char* text, uint32_t flags);
/* A message: epoch time in GPS seconds of week (-1.0: no time) and its text. */
typedef void(TALVO_CALL* MessageFuncType)(double time, const char* text);
/* Progress: the step's text, percent 0..100 (-1: progress ended), total 100. */
typedef void(TALVO_CALL* ProgressFuncType)(const char* text, int32_t percent, int32_t total);
/* One epoch's solution. */
typedef void(TALVO_CALL* SolutionFuncType)(const talvo_solution_struct* solution);
/* A static or ambiguity-resolution result. */
typedef void(TALVO_CALL* ResultFuncType)(const talvo_result_struct* result);
/* A residual value of the legacy engine: (operation, PRN, kind, value). */
typedef void(TALVO_CALL* ResidValueFuncType)(uint32_t operation, int32_t prn, uint32_t kind,
                                             double value);

/* ---------------------------------------------------------------------------
 * The configuration a host fills (1104 bytes on every target)
 * ------------------------------------------------------------------------- */

typedef struct talvo_config_struct {
  uint32_t size; /* TALVO_CONFIG_STRUCT_SIZE */
  uint32_t pad4;
  double version; /* TALVO_CONFIG_VERSION */
  uint32_t flags; /* TALVO_FLAG_* */
  uint32_t pad20;
  char cfgFileName[256]; /* .cfg file, zero-terminated (TALVO_FLAG_CFG_FILE) */
  const char* cfgText;   /* .cfg command text, zero-terminated (TALVO_FLAG_CFG_TEXT) */
#if TALVO_POINTER_32
  uint32_t pad284;
#endif
  char outputName[256];    /* path and base name of every output file, no extension */
  uint32_t processingMode; /* TALVO_MODE_* */
  uint32_t staticMode;     /* TALVO_STATIC_* */
  uint32_t karMode;        /* current engine: 1 and 2 select KAR, other values turn it off */
  uint32_t glonassMode;    /* GLONASS use */
  uint32_t runMode;        /* current engine: TALVO_RUN_FIXED_STATIC_ONLY */
  uint32_t pad564;
  char programDir[256]; /* folder of the legacy library, antenna and datum files */
  ShowTextFuncType ShowTextFunc;
  MessageFuncType MessageFunc;
  ProgressFuncType ProgressFunc;
  SolutionFuncType SolutionFunc;
  ResultFuncType ResultFunc;
  void* reservedFunc; /* not read */
  ResidValueFuncType ResidValueFunc;
#if TALVO_POINTER_32
  uint8_t padTail[252]; /* 852-1103, not read */
#else
  uint8_t padTail[224]; /* 880-1103, not read */
#endif
} talvo_config_struct;

#pragma pack(pop)

/* ---------------------------------------------------------------------------
 * The nine functions (stdcall on 32-bit x86)
 * ------------------------------------------------------------------------- */

/* Starts a run from the configuration: 0, 1 (KAR set-up failed) or a
 * negative code; a second start before CloseGps is refused with -4. */
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL InitializeGps(const talvo_config_struct* config);
/* Processes one epoch into the caller's structure (size word 3596). */
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL ProcessNextEpoch(talvo_solution_struct* solution);
/* Processes epochs until the first negative code and returns it. */
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL ProcessAllEpochs(void);
/* Ends the run and frees it; returns 0, or -18 when the message log or the
 * summary file could not be written (the last-error text names the file). */
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL CloseGps(void);
/* Interface version: 700. */
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL GetDllVersion(void);
/* Copies the last-error text with its zero into buffer (512 bytes always
 * suffice) and returns the bytes copied, the zero included. */
TALVO_EXTERN_C TALVO_EXPORT uint32_t TALVO_CALL GetLastErrorString(char* buffer);
/* Pause, continue and stop a running ProcessAllEpochs (any thread). */
TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL PauseProcessing(void);
TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL ContinueProcessing(void);
TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL StopProcessing(void);

/* ---------------------------------------------------------------------------
 * Layout checks
 * ------------------------------------------------------------------------- */

#define TALVO_CHECK_OFFSET(type, field, offset) \
  TALVO_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)

TALVO_STATIC_ASSERT(sizeof(talvo_state_struct) == TALVO_STATE_STRUCT_SIZE,
                    "talvo_state_struct size");
TALVO_CHECK_OFFSET(talvo_state_struct, size, 0);
TALVO_CHECK_OFFSET(talvo_state_struct, tag, 4);
TALVO_CHECK_OFFSET(talvo_state_struct, position, 8);
TALVO_CHECK_OFFSET(talvo_state_struct, velocity, 32);
TALVO_CHECK_OFFSET(talvo_state_struct, covariance, 56);

TALVO_STATIC_ASSERT(sizeof(talvo_solution_sat_struct) == TALVO_SOLUTION_SAT_STRUCT_SIZE,
                    "talvo_solution_sat_struct size");
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, prn, 0);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, flags, 4);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, elevation, 8);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, azimuth, 16);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, ambiguity, 24);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, ambiguityFrac, 32);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, pad36, 36);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, fixAge, 40);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, lockTime, 40);
TALVO_CHECK_OFFSET(talvo_solution_sat_struct, ambiguitySd, 48);

TALVO_STATIC_ASSERT(sizeof(talvo_solution_struct) == TALVO_SOLUTION_STRUCT_SIZE,
                    "talvo_solution_struct size");
TALVO_CHECK_OFFSET(talvo_solution_struct, size, 0);
TALVO_CHECK_OFFSET(talvo_solution_struct, week, 4);
TALVO_CHECK_OFFSET(talvo_solution_struct, epochTime, 8);
TALVO_CHECK_OFFSET(talvo_solution_struct, correctedTime, 16);
TALVO_CHECK_OFFSET(talvo_solution_struct, solutionType, 24);
TALVO_CHECK_OFFSET(talvo_solution_struct, latitude, 32);
TALVO_CHECK_OFFSET(talvo_solution_struct, longitude, 40);
TALVO_CHECK_OFFSET(talvo_solution_struct, height, 48);
TALVO_CHECK_OFFSET(talvo_solution_struct, remoteEcef, 56);
TALVO_CHECK_OFFSET(talvo_solution_struct, masterEcef, 80);
TALVO_CHECK_OFFSET(talvo_solution_struct, velocityEnu, 104);
TALVO_CHECK_OFFSET(talvo_solution_struct, velocityEcef, 128);
TALVO_CHECK_OFFSET(talvo_solution_struct, baselineEnu, 152);
TALVO_CHECK_OFFSET(talvo_solution_struct, baselineEcef, 176);
TALVO_CHECK_OFFSET(talvo_solution_struct, quality, 200);
TALVO_CHECK_OFFSET(talvo_solution_struct, phaseRms, 208);
TALVO_CHECK_OFFSET(talvo_solution_struct, caRms, 216);
TALVO_CHECK_OFFSET(talvo_solution_struct, dopplerRms, 224);
TALVO_CHECK_OFFSET(talvo_solution_struct, pcodeRms, 232);
TALVO_CHECK_OFFSET(talvo_solution_struct, ambiguityDrift, 240);
TALVO_CHECK_OFFSET(talvo_solution_struct, ddDop, 248);
TALVO_CHECK_OFFSET(talvo_solution_struct, pdop, 256);
TALVO_CHECK_OFFSET(talvo_solution_struct, hdop, 264);
TALVO_CHECK_OFFSET(talvo_solution_struct, vdop, 272);
TALVO_CHECK_OFFSET(talvo_solution_struct, positionSd, 280);
TALVO_CHECK_OFFSET(talvo_solution_struct, velocitySd, 304);
TALVO_CHECK_OFFSET(talvo_solution_struct, predictedState, 328);
TALVO_CHECK_OFFSET(talvo_solution_struct, pad672, 672);
TALVO_CHECK_OFFSET(talvo_solution_struct, updatedState, 1016);
TALVO_CHECK_OFFSET(talvo_solution_struct, outputState, 1360);
TALVO_CHECK_OFFSET(talvo_solution_struct, epochsProcessed, 1704);
TALVO_CHECK_OFFSET(talvo_solution_struct, slipCount1, 1708);
TALVO_CHECK_OFFSET(talvo_solution_struct, slipCount2, 1712);
TALVO_CHECK_OFFSET(talvo_solution_struct, residualsGood, 1716);
TALVO_CHECK_OFFSET(talvo_solution_struct, residualsBad, 1720);
TALVO_CHECK_OFFSET(talvo_solution_struct, residualsTotal, 1724);
TALVO_CHECK_OFFSET(talvo_solution_struct, disturbedEpochs, 1728);
TALVO_CHECK_OFFSET(talvo_solution_struct, movingBaseline, 1732);
TALVO_CHECK_OFFSET(talvo_solution_struct, fixed, 1736);
TALVO_CHECK_OFFSET(talvo_solution_struct, karEngaged, 1740);
TALVO_CHECK_OFFSET(talvo_solution_struct, kinematic, 1744);
TALVO_CHECK_OFFSET(talvo_solution_struct, reverse, 1752);
TALVO_CHECK_OFFSET(talvo_solution_struct, numSats, 1756);
TALVO_CHECK_OFFSET(talvo_solution_struct, sats, 1760);
TALVO_CHECK_OFFSET(talvo_solution_struct, filterValid, 3104);
TALVO_CHECK_OFFSET(talvo_solution_struct, failedGroups, 3108);
TALVO_CHECK_OFFSET(talvo_solution_struct, positionCov, 3112);
TALVO_CHECK_OFFSET(talvo_solution_struct, velocityCov, 3184);
TALVO_CHECK_OFFSET(talvo_solution_struct, ppmScaleSq, 3256);
TALVO_CHECK_OFFSET(talvo_solution_struct, cpos, 3264);
TALVO_CHECK_OFFSET(talvo_solution_struct, baselineLength, 3272);
TALVO_CHECK_OFFSET(talvo_solution_struct, glonassOffsetPresent, 3280);
TALVO_CHECK_OFFSET(talvo_solution_struct, glonassOffset, 3284);
TALVO_CHECK_OFFSET(talvo_solution_struct, glonassOffsetSpread, 3292);
TALVO_CHECK_OFFSET(talvo_solution_struct, accelerationEnu, 3300);
TALVO_CHECK_OFFSET(talvo_solution_struct, antennaHeight, 3324);
TALVO_CHECK_OFFSET(talvo_solution_struct, pad3332, 3332);

TALVO_STATIC_ASSERT(sizeof(talvo_result_sat_struct) == TALVO_RESULT_SAT_STRUCT_SIZE,
                    "talvo_result_sat_struct size");
TALVO_CHECK_OFFSET(talvo_result_sat_struct, prn, 0);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, basePrn, 4);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, startTime, 8);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, endTime, 16);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, span, 24);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, bestRms, 32);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, bestIndex, 40);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, firstRms, 44);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, numRms, 52);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, numEpochs, 56);
TALVO_CHECK_OFFSET(talvo_result_sat_struct, rejected, 60);

TALVO_STATIC_ASSERT(sizeof(talvo_result_struct) == TALVO_RESULT_STRUCT_SIZE,
                    "talvo_result_struct size");
TALVO_CHECK_OFFSET(talvo_result_struct, size, 0);
TALVO_CHECK_OFFSET(talvo_result_struct, type, 4);
TALVO_CHECK_OFFSET(talvo_result_struct, validMask, 8);
TALVO_CHECK_OFFSET(talvo_result_struct, failedTests, 12);
TALVO_CHECK_OFFSET(talvo_result_struct, frequencies, 16);
TALVO_CHECK_OFFSET(talvo_result_struct, week, 20);
TALVO_CHECK_OFFSET(talvo_result_struct, startTime, 24);
TALVO_CHECK_OFFSET(talvo_result_struct, endTime, 32);
TALVO_CHECK_OFFSET(talvo_result_struct, span, 40);
TALVO_CHECK_OFFSET(talvo_result_struct, latitude, 48);
TALVO_CHECK_OFFSET(talvo_result_struct, longitude, 56);
TALVO_CHECK_OFFSET(talvo_result_struct, height, 64);
TALVO_CHECK_OFFSET(talvo_result_struct, sdEast, 72);
TALVO_CHECK_OFFSET(talvo_result_struct, sdNorth, 80);
TALVO_CHECK_OFFSET(talvo_result_struct, sdUp, 88);
TALVO_CHECK_OFFSET(talvo_result_struct, rms, 96);
TALVO_CHECK_OFFSET(talvo_result_struct, reliability, 104);
TALVO_CHECK_OFFSET(talvo_result_struct, pad112, 112);
TALVO_CHECK_OFFSET(talvo_result_struct, fixedWord1, 120);
TALVO_CHECK_OFFSET(talvo_result_struct, fixedWord2, 124);
TALVO_CHECK_OFFSET(talvo_result_struct, typeName, 128);
TALVO_CHECK_OFFSET(talvo_result_struct, covariance, 160);
TALVO_CHECK_OFFSET(talvo_result_struct, baseline, 232);
TALVO_CHECK_OFFSET(talvo_result_struct, avgSats, 256);
TALVO_CHECK_OFFSET(talvo_result_struct, avgPdop, 264);
TALVO_CHECK_OFFSET(talvo_result_struct, avgDdDop, 272);
TALVO_CHECK_OFFSET(talvo_result_struct, firstTime, 280);
TALVO_CHECK_OFFSET(talvo_result_struct, lastTime, 288);
TALVO_CHECK_OFFSET(talvo_result_struct, searchTime, 296);
TALVO_CHECK_OFFSET(talvo_result_struct, numSats, 304);
#if TALVO_POINTER_32
TALVO_CHECK_OFFSET(talvo_result_struct, sats, 308);
#else
TALVO_CHECK_OFFSET(talvo_result_struct, pad308, 308);
TALVO_CHECK_OFFSET(talvo_result_struct, sats, 312);
#endif

TALVO_STATIC_ASSERT(sizeof(talvo_config_struct) == TALVO_CONFIG_STRUCT_SIZE,
                    "talvo_config_struct size");
TALVO_CHECK_OFFSET(talvo_config_struct, size, 0);
TALVO_CHECK_OFFSET(talvo_config_struct, pad4, 4);
TALVO_CHECK_OFFSET(talvo_config_struct, version, 8);
TALVO_CHECK_OFFSET(talvo_config_struct, flags, 16);
TALVO_CHECK_OFFSET(talvo_config_struct, pad20, 20);
TALVO_CHECK_OFFSET(talvo_config_struct, cfgFileName, 24);
TALVO_CHECK_OFFSET(talvo_config_struct, cfgText, 280);
TALVO_CHECK_OFFSET(talvo_config_struct, outputName, 288);
TALVO_CHECK_OFFSET(talvo_config_struct, processingMode, 544);
TALVO_CHECK_OFFSET(talvo_config_struct, staticMode, 548);
TALVO_CHECK_OFFSET(talvo_config_struct, karMode, 552);
TALVO_CHECK_OFFSET(talvo_config_struct, glonassMode, 556);
TALVO_CHECK_OFFSET(talvo_config_struct, runMode, 560);
TALVO_CHECK_OFFSET(talvo_config_struct, pad564, 564);
TALVO_CHECK_OFFSET(talvo_config_struct, programDir, 568);
TALVO_CHECK_OFFSET(talvo_config_struct, ShowTextFunc, 824);
#if TALVO_POINTER_32
TALVO_CHECK_OFFSET(talvo_config_struct, pad284, 284);
TALVO_CHECK_OFFSET(talvo_config_struct, MessageFunc, 828);
TALVO_CHECK_OFFSET(talvo_config_struct, ProgressFunc, 832);
TALVO_CHECK_OFFSET(talvo_config_struct, SolutionFunc, 836);
TALVO_CHECK_OFFSET(talvo_config_struct, ResultFunc, 840);
TALVO_CHECK_OFFSET(talvo_config_struct, reservedFunc, 844);
TALVO_CHECK_OFFSET(talvo_config_struct, ResidValueFunc, 848);
TALVO_CHECK_OFFSET(talvo_config_struct, padTail, 852);
#else
TALVO_CHECK_OFFSET(talvo_config_struct, MessageFunc, 832);
TALVO_CHECK_OFFSET(talvo_config_struct, ProgressFunc, 840);
TALVO_CHECK_OFFSET(talvo_config_struct, SolutionFunc, 848);
TALVO_CHECK_OFFSET(talvo_config_struct, ResultFunc, 856);
TALVO_CHECK_OFFSET(talvo_config_struct, reservedFunc, 864);
TALVO_CHECK_OFFSET(talvo_config_struct, ResidValueFunc, 872);
TALVO_CHECK_OFFSET(talvo_config_struct, padTail, 880);
#endif

#endif /* TALVO_H */
