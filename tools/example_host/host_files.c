#include "tools/example_host/host_files.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

/* The files a start reads from the program folder, in the engines' case. */
static const char* const kProgramFiles[] = {"Manufact.dtm", "MANUFACT.ADF"};

/* The engines' output extensions: solution, summary, message log. */
static const char* const kOutputExtensions[] = {".fwd", ".fss", ".fml", ".rev", ".rss", ".rml"};

/* The current engine's message that names its atmosphere file. */
static const char kAtmosphereMessage[] = "Writing atmospheric values to ";

enum {
  kNameSize = 256, /* a file name of the output folder */
  kMaxListed = 128 /* files listed of one run; more are left out */
};

static int IsFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int HostFileInFolder(const char* dir, const char* name) {
  char path[4096];
  const int n = snprintf(path, sizeof path, "%s/%s", dir, name);
  if (n < 0 || (size_t)n >= sizeof path) return 0;
  if (IsFile(path)) return 1;
  DIR* folder = opendir(dir);
  if (folder == NULL) return 0;
  int found = 0;
  const struct dirent* entry;
  while (!found && (entry = readdir(folder)) != NULL) {
    if (strcasecmp(entry->d_name, name) != 0) continue;
    snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
    found = IsFile(path);
  }
  closedir(folder);
  return found;
}

int HostProgramFolderHint(const char* dir, char* line, size_t size) {
  char missing[64] = "";
  for (size_t i = 0; i < sizeof kProgramFiles / sizeof kProgramFiles[0]; ++i) {
    if (HostFileInFolder(dir, kProgramFiles[i])) continue;
    const size_t used = strlen(missing);
    snprintf(missing + used, sizeof missing - used, "%s%s", used > 0 ? " and " : "",
             kProgramFiles[i]);
  }
  line[0] = '\0';
  if (missing[0] == '\0') return 0;
  snprintf(line, size,
           "the program folder %s has no %s; name the folder of the datum and antenna files "
           "with -p DIR",
           dir, missing);
  return 1;
}

/* A file of the run's output folder and where it sorts in the list: its
 * place among the solution, summary and log extensions, after them the rest
 * by name. */
typedef struct Listed {
  size_t rank;
  char name[kNameSize];
} Listed;

static size_t ListRank(const char* extension) {
  const size_t known = sizeof kOutputExtensions / sizeof kOutputExtensions[0];
  for (size_t i = 0; i < known; ++i)
    if (strcmp(extension, kOutputExtensions[i]) == 0) return i;
  return known;
}

static int CompareListed(const void* a, const void* b) {
  const Listed* x = (const Listed*)a;
  const Listed* y = (const Listed*)b;
  if (x->rank != y->rank) return x->rank < y->rank ? -1 : 1;
  return strcmp(x->name, y->name);
}

/* True when `path` is a regular file changed at or after `since`. */
static int WrittenSince(const char* path, time_t since) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime >= since;
}

static void Append(char* list, size_t size, int count, const char* path) {
  const size_t used = strlen(list);
  if (used < size) snprintf(list + used, size - used, "%s%s", count > 0 ? ", " : "", path);
}

int HostWrittenFiles(const char* base, const char* extra, time_t since, char* list, size_t size) {
  list[0] = '\0';
  const char* slash = strrchr(base, '/');
  const char* stem = slash != NULL ? slash + 1 : base;
  const int folderLength = (int)(stem - base); /* the folder with its '/' */
  const size_t stemLength = strlen(stem);
  char folder[4096];
  if (slash == NULL) {
    snprintf(folder, sizeof folder, ".");
  } else if (slash == base) {
    snprintf(folder, sizeof folder, "/");
  } else {
    snprintf(folder, sizeof folder, "%.*s", (int)(slash - base), base);
  }

  Listed listed[kMaxListed];
  size_t found = 0;
  char path[4096 + kNameSize];
  DIR* dir = stemLength > 0 ? opendir(folder) : NULL;
  const struct dirent* entry;
  while (dir != NULL && found < kMaxListed && (entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    /* The legacy library upper-cases the file name of its strip file. */
    if (strlen(name) >= kNameSize || strncasecmp(name, stem, stemLength) != 0) continue;
    if (name[stemLength] != '.' && name[stemLength] != ' ') continue;
    snprintf(path, sizeof path, "%.*s%s", folderLength, base, name);
    if (!WrittenSince(path, since)) continue;
    listed[found].rank = ListRank(name + stemLength);
    snprintf(listed[found].name, kNameSize, "%s", name);
    ++found;
  }
  if (dir != NULL) closedir(dir);
  qsort(listed, found, sizeof listed[0], CompareListed);

  int count = 0;
  int extraListed = extra == NULL || extra[0] == '\0' || !WrittenSince(extra, since);
  for (size_t i = 0; i < found; ++i) {
    snprintf(path, sizeof path, "%.*s%s", folderLength, base, listed[i].name);
    if (!extraListed && strcmp(path, extra) == 0) extraListed = 1;
    Append(list, size, count, path);
    ++count;
  }
  if (!extraListed) {
    Append(list, size, count, extra);
    ++count;
  }
  return count;
}

int HostAtmosphereFileOf(const char* text, char* path, size_t size) {
  const size_t n = sizeof kAtmosphereMessage - 1;
  if (strncmp(text, kAtmosphereMessage, n) != 0 || text[n] == '\0') return 0;
  snprintf(path, size, "%s", text + n);
  return 1;
}
