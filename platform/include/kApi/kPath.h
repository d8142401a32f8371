/* Platform paths and where they live on the host.
 *
 * Every path the platform opens is a platform path, with '/' as separator. "/user" and the paths
 * below it ("/user/...") live in the user directory; every other path (for instance "_live.tfm" or
 * "/xyz", with or without a leading '/') lives in the platform directory. The host chooses both
 * directories: kPath_SetUserRoot, else the environment variable QDK_USER_DIR, else "<cwd>/user";
 * kPath_SetPlatformRoot, else "<cwd>/platform-files". A directory is created when first used.
 * "." and ".." segments are resolved by their text; a path that would climb out of its directory
 * ("/user/../x", "../x") is refused with kERROR_PERMISSION, and an empty path with -997. A path
 * that names or passes through a symbolic link below either directory is refused with
 * kERROR_PERMISSION by every file, directory and XML call (the directory itself may be a link);
 * deleting a directory removes the links inside it as links, never what they point at.
 * kPath_ToHost maps by the text only. */
#ifndef K_PATH_H
#define K_PATH_H

#include <kApi/kApiDef.h>

kBeginHeader

kFx(kStatus) kPath_SetUserRoot(const kChar* hostDirectory);       /* null: back to the default */
kFx(const kChar*) kPath_UserRoot(void);          /* host directory; valid until the next call on this thread */
kFx(kStatus) kPath_SetPlatformRoot(const kChar* hostDirectory);
kFx(const kChar*) kPath_PlatformRoot(void);

/* The host path of a platform path. */
kFx(kStatus) kPath_ToHost(const kChar* platformPath, kChar* hostPath, kSize capacity);
kFx(kStatus) kPath_ToNative(const kChar* platformPath, kChar* hostPath, kSize capacity);   /* same as ToHost */

/* Text operations on platform paths; a result that does not fit gives kERROR_OVERFLOW (cut and
 * terminated). */
kFx(kStatus) kPath_Combine(const kChar* directory, const kChar* name, kChar* path, kSize capacity);
kFx(kStatus) kPath_Directory(const kChar* path, kChar* directory, kSize capacity);   /* "/user/a.b" -> "/user", "a.b" -> "" */
kFx(kStatus) kPath_FileName(const kChar* path, kChar* name, kSize capacity);         /* "/user/a.b" -> "a.b" */
kFx(kStatus) kPath_BaseName(const kChar* path, kChar* name, kSize capacity);         /* the last component, as FileName */
kFx(kStatus) kPath_Extension(const kChar* path, kChar* extension, kSize capacity);   /* "a.b" -> "b", "a" -> "" */

kEndHeader

#endif
