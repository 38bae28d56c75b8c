/* The example host's command line, the configuration it builds from it and
 * the texts of the engines' return codes. Plain C on the host header, as any
 * host program would write it. */
#ifndef TALVO_HOST_SETUP_H
#define TALVO_HOST_SETUP_H

#include <stddef.h>
#include <stdint.h>

#include "interface/talvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostOptions {
  const char* cfgPath;     /* the .cfg command file */
  const char* library;     /* engine library to load; null: the default */
  const char* output;      /* output base name; null: no output files */
  const char* programDir;  /* null: the library's folder */
  uint32_t processingMode; /* TALVO_MODE_*, default dual-frequency carrier */
  uint32_t staticMode;     /* TALVO_STATIC_*, default none */
  uint32_t karMode;        /* KAR word: 0 off, 1 automatic (default), 2 user requests only */
  const char* truthPath;   /* the simulator's truth file to compare with; null: none */
  int quiet;               /* -q: no per-epoch solution lines */
  int progress;            /* --progress: the progress line also when the output is no terminal */
  int help;                /* --help was given */
  char error[320];         /* why the command line was refused */
} HostOptions;

/* Reads the command line (argv[0] is the program). Returns 0, or 1 with the
 * reason in options->error. */
int ParseHostOptions(int argc, char** argv, HostOptions* options);

/* Fills `config` (callbacks left null) from the options: the .cfg file name
 * (flag bit 0), the output base name (and flag bit 2) when given, the modes,
 * the KAR word, GLONASS on, and the program directory (the option, else
 * `defaultProgramDir`). Returns 0, or 1 with the reason in `error` when a
 * name does not fit its 256-byte field. */
int FillHostConfig(const HostOptions* options, const char* defaultProgramDir,
                   talvo_config_struct* config, char* error, size_t errorSize);

/* The meaning of an engine's return code, in a few words. */
const char* ReturnCodeText(int32_t code);

/* True for the codes that end a run successfully: 0, -100 and -101. */
int IsSuccessfulEnd(int32_t code);

/* The usage text of --help. */
const char* HostUsage(void);

#ifdef __cplusplus
}
#endif

#endif
