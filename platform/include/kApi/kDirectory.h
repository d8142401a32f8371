/* Directories, addressed by platform paths (kPath.h). */
#ifndef K_DIRECTORY_H
#define K_DIRECTORY_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kDirectory_Create(const kChar* path);     /* with missing parents; an existing one is fine */
kFx(kBool) kDirectory_Exists(const kChar* path);
/* Deletes the directory with everything in it; the user and platform directories themselves are
 * refused (kERROR_PERMISSION). */
kFx(kStatus) kDirectory_Delete(const kChar* path);
/* Appends to `files` (a kArrayList of kString) the bare names of the regular files in the
 * directory, in byte order; each new kString belongs to the list. */
kFx(kStatus) kDirectory_ListFiles(const kChar* path, kArrayList files);
/* Likewise for files and directories whose name matches `filter` (shell pattern with * and ?;
 * null or "" matches all). */
kFx(kStatus) kDirectory_ListEntries(const kChar* path, const kChar* filter, kArrayList entries);

kEndHeader

#endif
