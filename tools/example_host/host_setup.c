/*
 * Turns the command line into an engine configuration and puts return codes into words.
 * ParseHostOptions fills HostOptions with defaults and then with what the arguments say, and
 * FillHostConfig copies the result into the fixed-size structure that the engine takes. The
 * options hold pointers into argv, not copies, so argv must outlive them, while the configuration
 * holds its own copies of the names. Both steps return 0 on success and 1 with a reason in a text
 * buffer.
 */
#include "tools/example_host/host_setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The ranges and defaults told here are set in ParseHostOptions, and the codes of a successful end
   are those of IsSuccessfulEnd, so a change in either place needs one here. */
static const char kUsage[] =
    "Usage: talvo_host [options] CONFIG.cfg\n"
    "\n"
    "Runs a Talvo engine library on a .cfg command file: prints the engine's\n"
    "messages with their epoch time (GPS seconds of week; blank before the\n"
    "first epoch), shows progress on one line when the output is a terminal,\n"
    "prints each epoch's solution and each static or ambiguity-resolution\n"
    "result briefly, and ends with a summary: the epochs solved and fixed (each\n"
    "epoch counted once, by the last solution sent for it), the first fixed\n"
    "epoch, every file the run wrote and the return code with its text. A message repeated without "
    "another\n"
    "between is printed once, and a line with its count follows the repeats.\n"
    "Ctrl-C stops the run.\n"
    "\n"
    "Options:\n"
    "  -l, --library PATH     engine library to load\n"
    "                         (default: libtalvo32.so beside talvo_host)\n"
    "  -o, --output BASE      write the output files and the message log under\n"
    "                         BASE (folder and name, no extension); without it\n"
    "                         no files are written\n"
    "  -m, --mode N           processing mode: 0 code only, 1 single-frequency\n"
    "                         carrier, 2 dual-frequency carrier (default),\n"
    "                         3 occupation mode\n"
    "  -s, --static N         static solutions: 0 none (default), 1 fixed static,\n"
    "                         2 quick static (legacy library only)\n"
    "  -k, --kar N            ambiguity resolution (KAR): 0 off, 1 automatic\n"
    "                         (default), 2 at the user's requests only\n"
    "  -p, --program-dir DIR  folder of the datum and antenna files and of the\n"
    "                         legacy engine library (default: the library's folder)\n"
    "  -q, --quiet            no per-epoch solution lines\n"
    "      --progress         the progress line also when the output is no\n"
    "                         terminal (a line per update then)\n"
    "      --truth FILE       compare the solutions with the simulator's truth\n"
    "                         file of the data set: RMS of the horizontal and\n"
    "                         vertical errors and the largest error, of the\n"
    "                         solved and of the fixed epochs\n"
    "  -h, --help             this text\n"
    "\n"
    "GLONASS is switched on.\n"
    "\n"
    "Exit status: 0 when the run ends with 0, -100 (end of data) or -101 (end\n"
    "time); 1 otherwise, after printing the engine's last-error text.\n";

const char* HostUsage(void) { return kUsage; }

/* Reads a whole argument as a decimal number from 0 to `highest`; returns 1 and leaves `value`
   alone when it is not one. */
static int ReadWord(const char* text, uint32_t highest, uint32_t* value) {
  char* end = NULL;
  const unsigned long number = strtoul(text, &end, 10);
  /* For "2x" strtoul stops at the x, and for "" it does not move at all; both are refused. The
     sign is tested apart because strtoul accepts it and would read "-0" as 0. A number too large
     for it comes back as ULONG_MAX, which is above the limits of 2 and 3 used here. */
  if (end == text || *end != '\0' || text[0] == '-' || number > highest) return 1;
  *value = (uint32_t)number;
  return 0;
}

/* The value of option argv[*i]: the next argument. */
static const char* OptionValue(int argc, char** argv, int* i, HostOptions* options) {
  /* The index moves only when a value exists, so the message still names the option. The value is
     taken as it stands, even with a leading dash: "-o -q" makes "-q" the output name. */
  if (*i + 1 >= argc) {
    snprintf(options->error, sizeof options->error, "option %s needs a value", argv[*i]);
    return NULL;
  }
  *i += 1;
  return argv[*i];
}

/* Only the exact spelling matches, so "-m2" and "--mode=2" end up as unknown options. */
static int IsOption(const char* arg, const char* shortName, const char* longName) {
  return strcmp(arg, shortName) == 0 || strcmp(arg, longName) == 0;
}

/* Goes through the arguments once and stops at the first error. An option given twice keeps its
   last value, and --help does not end the loop, so an error after it still makes the call fail. */
int ParseHostOptions(int argc, char** argv, HostOptions* options) {
  /* Null paths mean "not given" below and in FillHostConfig, so the clearing comes before the
     defaults. */
  memset(options, 0, sizeof *options);
  options->processingMode = TALVO_MODE_DF_CARRIER;
  options->staticMode = TALVO_STATIC_NONE;
  options->karMode = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = NULL;
    if (IsOption(arg, "-h", "--help")) {
      options->help = 1;
    } else if (IsOption(arg, "-q", "--quiet")) {
      options->quiet = 1;
    } else if (strcmp(arg, "--progress") == 0) {
      options->progress = 1;
    } else if (strcmp(arg, "--truth") == 0) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      options->truthPath = value;
    } else if (IsOption(arg, "-l", "--library")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      options->library = value;
    } else if (IsOption(arg, "-o", "--output")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      options->output = value;
    } else if (IsOption(arg, "-p", "--program-dir")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      options->programDir = value;
    } else if (IsOption(arg, "-m", "--mode")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      if (ReadWord(value, 3u, &options->processingMode) != 0) {
        snprintf(options->error, sizeof options->error, "processing mode must be 0 to 3, not '%s'",
                 value);
        return 1;
      }
    } else if (IsOption(arg, "-s", "--static")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      if (ReadWord(value, 2u, &options->staticMode) != 0) {
        snprintf(options->error, sizeof options->error, "static mode must be 0 to 2, not '%s'",
                 value);
        return 1;
      }
    } else if (IsOption(arg, "-k", "--kar")) {
      if ((value = OptionValue(argc, argv, &i, options)) == NULL) return 1;
      if (ReadWord(value, 2u, &options->karMode) != 0) {
        snprintf(options->error, sizeof options->error, "KAR mode must be 0 to 2, not '%s'", value);
        return 1;
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      /* A lone "-" has no second character, so it does not come here and counts as the .cfg path. */
      snprintf(options->error, sizeof options->error, "unknown option %s", arg);
      return 1;
    } else if (options->cfgPath != NULL) {
      snprintf(options->error, sizeof options->error, "only one .cfg file, not also '%s'", arg);
      return 1;
    } else {
      options->cfgPath = arg;
    }
  }
  /* A request for help needs no .cfg file, so cfgPath can still be null after a return of 0. */
  if (options->cfgPath == NULL && !options->help) {
    snprintf(options->error, sizeof options->error, "no .cfg file given");
    return 1;
  }
  return 0;
}

/* Copies `text` into a 256-byte field of the configuration. */
static int PutName(char field[256], const char* text, const char* what, char* error,
                   size_t errorSize) {
  /* snprintf returns the length the whole text needs, without the terminator: 255 characters fit,
     256 give n = 256 and are refused instead of being passed on cut. */
  const int n = snprintf(field, 256, "%s", text);
  if (n < 0 || n >= 256) {
    snprintf(error, errorSize, "%s is longer than 255 characters: %s", what, text);
    return 1;
  }
  return 0;
}

/* Needs a cfgPath that is not null, so a caller deals with options->help first. After a return of
   1 the configuration is only partly filled and is not for use. */
int FillHostConfig(const HostOptions* options, const char* defaultProgramDir,
                   talvo_config_struct* config, char* error, size_t errorSize) {
  memset(config, 0, sizeof *config);
  config->size = TALVO_CONFIG_STRUCT_SIZE;
  config->version = TALVO_CONFIG_VERSION;
  config->flags = TALVO_FLAG_CFG_FILE;
  if (PutName(config->cfgFileName, options->cfgPath, "the .cfg path", error, errorSize) != 0)
    return 1;
  if (options->output != NULL) {
    /* The flag and the name go together: without -o the flag stays clear and the name empty. */
    config->flags |= TALVO_FLAG_WRITE_FILES;
    if (PutName(config->outputName, options->output, "the output base name", error, errorSize) != 0)
      return 1;
  }
  /* The option wins over the default; when both are null the field gets an empty text, as PutName
     needs a string. */
  const char* dir = options->programDir != NULL ? options->programDir : defaultProgramDir;
  if (PutName(config->programDir, dir != NULL ? dir : "", "the program directory", error,
              errorSize) != 0) {
    return 1;
  }
  config->processingMode = options->processingMode;
  config->staticMode = options->staticMode;
  config->karMode = options->karMode;
  config->glonassMode = 1;
  return 0;
}

/* End of data and end time are normal ends of a run, so they count as success though they are not
   TALVO_OK. */
int IsSuccessfulEnd(int32_t code) {
  return code == TALVO_OK || code == TALVO_END_OF_FILE || code == TALVO_END_TIME;
}

/* Every path returns a string literal, also for an unknown code, so the result can go straight to
   a %s and is not freed. */
const char* ReturnCodeText(int32_t code) {
  switch (code) {
    case TALVO_OK:
      return "success";
    case TALVO_SKIPPED_RESET:
      return "epoch skipped with a filter reset, or KAR set-up failed";
    case TALVO_FEW_SATELLITES:
      return "fewer than four satellites";
    case TALVO_OUTSIDE_STRIP:
      return "epoch outside the strips";
    case TALVO_ZERO_TIME_STEP:
      return "no time since the previous epoch";
    case TALVO_RESTART_INDUCED:
      return "filter restart induced";
    case TALVO_FILTER_RESTARTED:
      return "filter restarted, no solution";
    case TALVO_RESET_SOLUTION:
      return "solution after a reset or repair";
    case TALVO_QS_REWOUND:
      return "quick static second pass";
    case TALVO_ERR_SIZE:
      return "wrong structure size or version";
    case TALVO_ERR_ALLOC:
      return "out of memory";
    case TALVO_ERR_CONFIG:
      return "configuration failed";
    case TALVO_ERR_STATE:
      return "wrong state or missing library or antenna";
    case TALVO_ERR_FILES:
      return "raw files or output files failed";
    case TALVO_ERR_EPHEMERIS:
      return "ephemeris or correction files failed";
    case TALVO_ERR_TIMES:
      return "start equals end, or no common epoch";
    case TALVO_ERR_POSITION:
      return "remote position estimate failed";
    case TALVO_ERR_FIXED_STATIC:
      return "fixed static failed";
    case TALVO_ERR_QUICK_STATIC:
      return "quick static failed";
    case TALVO_ERR_BASE_READ:
      return "base satellite could not be read";
    case TALVO_ERR_STRIP:
      return "strip processing failed";
    case TALVO_ERR_MODE:
      return "mode refused, or reset failed";
    case TALVO_ERR_FILTER:
      return "filter failed";
    case TALVO_ERR_KAR:
      return "KAR failed";
    case TALVO_ERR_WRITE:
      return "solution file not written";
    case TALVO_USER_QUIT:
      return "stopped by the user";
    case TALVO_END_OF_FILE:
      return "end of the data";
    case TALVO_END_TIME:
      return "end time reached";
    default:
      return "unknown code";
  }
}
