/* talvo_host: a small command-line host of the Talvo engines.
 *
 * Loads an engine library, fills talvo_config_struct from a .cfg path and
 * options, runs InitializeGps and ProcessAllEpochs, prints what the engine
 * reports through its callbacks, and ends with the return code's text and a
 * summary of the epochs solved (against the simulator's truth when given).
 * Written against interface/talvo.h only, as any host program would be. */
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "interface/talvo.h"
#include "tools/example_host/host_accuracy.h"
#include "tools/example_host/host_epochs.h"
#include "tools/example_host/host_files.h"
#include "tools/example_host/host_repeats.h"
#include "tools/example_host/host_setup.h"
#include "tools/example_host/host_summary.h"
#include "tools/example_host/host_truth.h"

/* The functions of the loaded library that the host calls. */
typedef struct Engine {
  void* handle;
  int32_t(TALVO_CALL* initialize)(const talvo_config_struct*);
  int32_t(TALVO_CALL* allEpochs)(void);
  int32_t(TALVO_CALL* close)(void);
  int32_t(TALVO_CALL* version)(void);
  uint32_t(TALVO_CALL* lastError)(char*);
  void(TALVO_CALL* stop)(void);
} Engine;

static Engine g_engine;
static int g_progressShown;                 /* a progress line is on the terminal */
static volatile sig_atomic_t g_interrupted; /* Ctrl-C seen, stop not yet sent */
static int g_quiet;                         /* no per-epoch solution lines */
static int g_progress;                      /* progress lines: a terminal, or --progress */
static char g_atmosphereFile[PATH_MAX];     /* the atmosphere file the engine named */
static int g_headerShown;                   /* the column header of the solution lines */
static HostRepeats g_repeats;               /* the last message and its repeats */
static HostEpochTable g_epochs;             /* the last solution of each epoch */

/* The solution line and its column header, kept side by side. */
static const char kSolutionFormat[] = "%4d %9.1f  %13.9f %14.9f %9.3f  q%d  %2d sats  %s\n";
static const char kHeaderFormat[] = "%4s %9s  %13s %14s %9s  %-2s  %7s  %s\n";

static void OnInterrupt(int signal) {
  (void)signal;
  g_interrupted = 1;
}

/* The stop is sent from the engine's own thread, inside a callback. */
static void ForwardInterrupt(void) {
  if (g_interrupted) {
    g_interrupted = 0;
    g_engine.stop();
  }
}

static void EndProgressLine(void) {
  if (g_progressShown) {
    fputc('\n', stdout);
    g_progressShown = 0;
  }
}

/* Prints the count line of a finished run of repeated messages. */
static void EndRepeats(void) {
  char line[kRepeatTextSize + 64];
  if (HostRepeatsEnd(&g_repeats, line, sizeof line)) printf("%s\n", line);
}

static void TALVO_CALL ShowText(const char* title, const char* text, uint32_t flags) {
  (void)flags;
  EndProgressLine();
  EndRepeats();
  printf("== %s ==\n%s\n", title, text);
}

static void TALVO_CALL Message(double time, const char* text) {
  (void)HostAtmosphereFileOf(text, g_atmosphereFile, sizeof g_atmosphereFile);
  char countLine[kRepeatTextSize + 64];
  const int show = HostRepeatsSee(&g_repeats, time, text, countLine, sizeof countLine);
  if (!show) {
    ForwardInterrupt();
    return;
  }
  EndProgressLine();
  if (countLine[0] != '\0') printf("%s\n", countLine);
  if (time < 0.0) {
    printf("        : %s\n", text);
  } else {
    printf("%08.1f: %s\n", time, text);
  }
  ForwardInterrupt();
}

static void TALVO_CALL Progress(const char* text, int32_t percent, int32_t total) {
  (void)total;
  if (!g_progress) {
    /* Redirected output gets no line per update. */
  } else if (percent < 0) {
    EndProgressLine();
  } else {
    printf("\r%-64.64s %3d%%", text, (int)percent);
    fflush(stdout);
    g_progressShown = 1;
  }
  ForwardInterrupt();
}

static void TALVO_CALL Solution(const talvo_solution_struct* s) {
  /* A table that cannot grow drops the epoch; the summary says so. */
  (void)HostEpochRecord(&g_epochs, s);
  if (!g_quiet) {
    EndProgressLine();
    if (!g_headerShown) {
      printf(kHeaderFormat, "week", "time", "latitude", "longitude", "height", "q", "sats",
             "float/fixed");
      g_headerShown = 1;
    }
    printf(kSolutionFormat, (int)s->week, s->epochTime, s->latitude, s->longitude, s->height,
           (int)s->quality, (int)s->numSats, s->fixed ? "fixed" : "float");
  }
  ForwardInterrupt();
}

static void TALVO_CALL Result(const talvo_result_struct* r) {
  EndProgressLine();
  EndRepeats();
  printf("Result type %u %.32s: %.9f %.9f %.3f  rms %.4f  failed tests 0x%02x\n", (unsigned)r->type,
         r->typeName, r->latitude, r->longitude, r->height, r->rms, (unsigned)r->failedTests);
}

/* Looks up one function of the library; 1 when it is missing. */
static int Resolve(void* handle, const char* name, void* function, size_t size) {
  void* address = dlsym(handle, name);
  if (address == NULL) {
    fprintf(stderr, "talvo_host: the library has no function %s\n", name);
    return 1;
  }
  memcpy(function, &address, size); /* object to function pointer, as POSIX allows */
  return 0;
}

static int LoadEngine(const char* path) {
  g_engine.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (g_engine.handle == NULL) {
    fprintf(stderr, "talvo_host: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  return Resolve(g_engine.handle, "InitializeGps", &g_engine.initialize,
                 sizeof g_engine.initialize) |
         Resolve(g_engine.handle, "ProcessAllEpochs", &g_engine.allEpochs,
                 sizeof g_engine.allEpochs) |
         Resolve(g_engine.handle, "CloseGps", &g_engine.close, sizeof g_engine.close) |
         Resolve(g_engine.handle, "GetDllVersion", &g_engine.version, sizeof g_engine.version) |
         Resolve(g_engine.handle, "GetLastErrorString", &g_engine.lastError,
                 sizeof g_engine.lastError) |
         Resolve(g_engine.handle, "StopProcessing", &g_engine.stop, sizeof g_engine.stop);
}

/* The folder of `path` (without its last '/'), or "." for a bare name. */
static void FolderOf(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  if (slash == NULL) {
    snprintf(folder, size, ".");
  } else {
    snprintf(folder, size, "%.*s", (int)(slash - path), path);
  }
}

/* Prints how the run ended; returns the exit status. */
static int Finish(const char* step, int32_t code) {
  char text[TALVO_LAST_ERROR_SIZE];
  g_engine.lastError(text);
  EndProgressLine();
  EndRepeats();
  const int ok = IsSuccessfulEnd(code);
  printf("%s returned %d (%s): %s\n", step, (int)code, ReturnCodeText(code), text);
  fflush(stdout); /* the error lines follow the run's lines, also on one terminal */
  if (!ok) fprintf(stderr, "talvo_host: %s\n", text);
  return ok ? 0 : 1;
}

/* After a failed start: a hint when the program folder lacks the datum or
 * antenna file, the usual reason a first run stops there. */
static void HintProgramFolder(const char* programDir) {
  char line[PATH_MAX + 256];
  if (HostProgramFolderHint(programDir, line, sizeof line))
    fprintf(stderr, "talvo_host: %s\n", line);
}

/* The closing summary, after the close has logged its last messages. */
static void Summarize(const HostOptions* options, const HostTruth* truth, time_t started,
                      int32_t code) {
  static char files[64 * 1024];
  HostSummary summary;
  memset(&summary, 0, sizeof summary);
  summary.counts = HostEpochCount(&g_epochs);
  if (options->output != NULL) {
    HostWrittenFiles(options->output, g_atmosphereFile, started, files, sizeof files);
    summary.files = files;
  }
  summary.code = code;
  if (options->truthPath != NULL) {
    summary.truthPath = options->truthPath;
    summary.truth = CompareWithTruth(&g_epochs, truth);
  }
  if (g_epochs.failed) printf("talvo_host: out of memory: later epochs are not counted\n");
  PrintHostSummary(stdout, &summary);
}

int main(int argc, char** argv) {
  HostOptions options;
  if (ParseHostOptions(argc, argv, &options) != 0) {
    fprintf(stderr, "talvo_host: %s\n\n%s", options.error, HostUsage());
    return 1;
  }
  if (options.help) {
    fputs(HostUsage(), stdout);
    return 0;
  }
  const time_t started = time(NULL);
  g_quiet = options.quiet;
  g_progress = options.progress || isatty(STDOUT_FILENO);
  HostRepeatsInit(&g_repeats);
  HostEpochTableInit(&g_epochs);

  /* A bad truth file is refused before the run, not after it. */
  HostTruth truth;
  memset(&truth, 0, sizeof truth);
  if (options.truthPath != NULL) {
    char why[PATH_MAX + 128];
    if (ReadHostTruth(options.truthPath, &truth, why, sizeof why) != 0) {
      fprintf(stderr, "talvo_host: %s\n", why);
      return 1;
    }
  }

  /* Default library: the current engine in this program's own folder. */
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  char selfDir[PATH_MAX];
  FolderOf(self, selfDir, sizeof selfDir);
  char library[PATH_MAX + 32];
  if (options.library != NULL) {
    snprintf(library, sizeof library, "%s", options.library);
  } else {
    snprintf(library, sizeof library, "%s/libtalvo32.so", selfDir);
  }
  if (LoadEngine(library) != 0) return 1;
  char libraryDir[PATH_MAX + 32];
  FolderOf(library, libraryDir, sizeof libraryDir);

  talvo_config_struct config;
  char error[400];
  if (FillHostConfig(&options, libraryDir, &config, error, sizeof error) != 0) {
    fprintf(stderr, "talvo_host: %s\n", error);
    return 1;
  }
  config.ShowTextFunc = ShowText;
  config.MessageFunc = Message;
  config.ProgressFunc = Progress;
  config.SolutionFunc = Solution;
  config.ResultFunc = Result;

  printf("Engine %s, interface version %d\n", library, (int)g_engine.version());
  signal(SIGINT, OnInterrupt);

  int status;
  int32_t code = g_engine.initialize(&config);
  const int startFailed = code != TALVO_OK;
  if (startFailed) {
    status = Finish("InitializeGps", code);
    HintProgramFolder(config.programDir);
  } else {
    code = g_engine.allEpochs();
    status = Finish("ProcessAllEpochs", code);
  }
  g_engine.close();
  EndRepeats();
  Summarize(&options, &truth, started, code);
  FreeHostTruth(&truth);
  HostEpochTableFree(&g_epochs);
  dlclose(g_engine.handle);
  return status;
}
