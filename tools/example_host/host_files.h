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

/* The output files of the base name `base` (.fwd, .fss, .fml of a forward
 * run, .rev, .rss, .rml of a reverse one) that exist and were changed at or
 * after `since`: their names, separated by ", ", in `list`. Returns their
 * count. */
int HostWrittenFiles(const char* base, time_t since, char* list, size_t size);

#ifdef __cplusplus
}
#endif

#endif
