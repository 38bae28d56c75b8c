/* talvo_host: a small command-line host of the Talvo engines.
 *
 * Loads an engine library, fills talvo_config_struct from a .cfg path and
 * options, runs InitializeGps and ProcessAllEpochs, prints what the engine
 * reports through its callbacks, and ends with the return code's text.
 * Written against interface/talvo.h only, as any host program would be. */
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "interface/talvo.h"
#include "tools/example_host/host_setup.h"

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

static void TALVO_CALL ShowText(const char* title, const char* text, uint32_t flags) {
  (void)flags;
  EndProgressLine();
  printf("== %s ==\n%s\n", title, text);
}

static void TALVO_CALL Message(double time, const char* text) {
  EndProgressLine();
  if (time < 0.0) {
    printf("        : %s\n", text);
  } else {
    printf("%08.1f: %s\n", time, text);
  }
  ForwardInterrupt();
}

static void TALVO_CALL Progress(const char* text, int32_t percent, int32_t total) {
  (void)total;
  if (percent < 0) {
    EndProgressLine();
  } else {
    printf("\r%-64.64s %3d%%", text, (int)percent);
    fflush(stdout);
    g_progressShown = 1;
  }
  ForwardInterrupt();
}

static void TALVO_CALL Solution(const talvo_solution_struct* s) {
  EndProgressLine();
  printf("%4d %9.1f  %13.9f %14.9f %9.3f  q%d  %2d sats  %s\n", (int)s->week, s->epochTime,
         s->latitude, s->longitude, s->height, (int)s->quality, (int)s->numSats,
         s->fixed ? "fixed" : "float");
  ForwardInterrupt();
}

static void TALVO_CALL Result(const talvo_result_struct* r) {
  EndProgressLine();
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
  const int ok = IsSuccessfulEnd(code);
  printf("%s returned %d (%s): %s\n", step, (int)code, ReturnCodeText(code), text);
  if (!ok) fprintf(stderr, "talvo_host: %s\n", text);
  return ok ? 0 : 1;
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
  const int32_t started = g_engine.initialize(&config);
  if (started != TALVO_OK) {
    status = Finish("InitializeGps", started);
  } else {
    status = Finish("ProcessAllEpochs", g_engine.allEpochs());
  }
  g_engine.close();
  dlclose(g_engine.handle);
  return status;
}
