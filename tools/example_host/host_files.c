#include "tools/example_host/host_files.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

/* The files a start reads from the program folder, in the engines' case. */
static const char* const kProgramFiles[] = {"Manufact.dtm", "MANUFACT.ADF"};

/* The engines' output extensions: solution, summary, message log. */
static const char* const kOutputExtensions[] = {".fwd", ".fss", ".fml", ".rev", ".rss", ".rml"};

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

int HostWrittenFiles(const char* base, time_t since, char* list, size_t size) {
  int count = 0;
  list[0] = '\0';
  for (size_t i = 0; i < sizeof kOutputExtensions / sizeof kOutputExtensions[0]; ++i) {
    char path[4096];
    const int n = snprintf(path, sizeof path, "%s%s", base, kOutputExtensions[i]);
    struct stat info;
    if (n < 0 || (size_t)n >= sizeof path || stat(path, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_mtime < since) {
      continue;
    }
    const size_t used = strlen(list);
    snprintf(list + used, size - used, "%s%s", count > 0 ? ", " : "", path);
    ++count;
  }
  return count;
}
