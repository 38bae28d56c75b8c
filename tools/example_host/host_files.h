/* Files the example host looks at around a run: the datum and antenna
 * files of the program folder, and the output files the run wrote. */
#ifndef TALVO_HOST_FILES_H
#define TALVO_HOST_FILES_H

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the folder `dir` holds a file `name`, in this case of letters or
 * any other (as the engines open their fixed file names), else 0. */
int HostFileInFolder(const char* dir, const char* name);

/* After a failed start: when the program folder `dir` lacks Manufact.dtm or
 * MANUFACT.ADF, a line naming the folder, the missing files and the -p
 * option goes into `line`, and 1 is returned; else 0 and an empty line. */
int HostProgramFolderHint(const char* dir, char* line, size_t size);

/* The files a run wrote under the output base name `base`: every regular
 * file of its folder whose name is the base's file name (in any case of
 * letters) followed by '.' or ' ' and that was changed at or after `since`
 * (the solution, summary and log files, the satellite residual files, the
 * legacy library's diagnostic and strip files, the fixed-static sessions'
 * files), then `extra` (a file named elsewhere, such as the atmosphere
 * file; null for none) when it passes the same time test and is not yet in
 * the list. The solution, summary and log files come first (.fwd, .fss,
 * .fml, .rev, .rss, .rml), the others by name; the names, separated by ", ",
 * go into `list`. Returns their count. */
int HostWrittenFiles(const char* base, const char* extra, time_t since, char* list, size_t size);

/* When the engine's message `text` names the atmosphere file it writes,
 * copies that file's path into `path` and returns 1; else 0. */
int HostAtmosphereFileOf(const char* text, char* path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
