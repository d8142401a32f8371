/* Platform files and the tool log. */
#ifndef QDK_UTILS_H
#define QDK_UTILS_H

#include <Qdk/QdkDef.h>

kBeginHeader

/* Reads a whole file through the file layer (platform paths: "_live.tfm" lies in the platform
 * directory, "/user/..." in the user directory; a path that would leave them is refused). The
 * content is a new object that the caller destroys. */
kFx(kStatus) QdkFile_Read(const kChar* name, QdkFileContent* content);
kFx(const void*) QdkFileContent_Data(QdkFileContent content);    /* null for null */
kFx(kSize) QdkFileContent_Size(QdkFileContent content);

/* Formats one line into the tool log: the platform log (kCoreLib's handler), with the format
 * prefixed by "QdkLog: ", the tag of the system's own log lines. */
kFx(kStatus) QdkLogf(const kChar* format, ...) __attribute__((format(printf, 1, 2)));
kFx(kStatus) QdkLogvf(const kChar* format, va_list args);

kEndHeader

#endif
