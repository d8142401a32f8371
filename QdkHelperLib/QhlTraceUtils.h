/* A user log for tool developers: formatted lines kept in memory (the latest 99) and appended to
 * a text file in the user directory on request, or when the 100th line arrives with automatic
 * flushing on. Also a filter for the platform's log that passes on only messages tagged
 * "QdkLog: ", a dump of a point list to a text file, and trace and assertion hooks that do
 * nothing. The state is process-wide and not locked. */
#ifndef QHL_TRACE_UTILS_H
#define QHL_TRACE_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>
#include <kApi/kCoreLib.h>

extern char qhlLogFilename[1024];   /* "/user/QdkUser.log" at load */
extern int qhlLogAutoFlush;         /* 0 at load */
extern kList qhlLogBuffer;          /* kString lines, oldest first; null until the first line */
extern char debugLine[10240];       /* where each line is formatted */
extern kLogfFx originalLogffx;      /* the platform handler replaced by QhlOverrideLogHandler */

/* Formats one line (no line end is added) and buffers it; returns the formatting's status. */
kStatus QhlLogf(const char* format, ...);
/* Appends the buffered lines to the log file, oldest first, and empties the buffer. When the file
 * cannot be opened, or its path lies outside the user directory ("/user/..."), the buffer is
 * kept. Returns 1. */
kStatus QhlLogFlush(void);
/* The log file's path, cut to 1023 characters. Returns 1. */
kStatus QhlLogSetFilename(const char* path);
kStatus QhlLogSetAutoFlush(int flag);

/* Makes LogfFx the platform's log handler (once). Returns 1. */
kStatus QhlOverrideLogHandler(void);
/* Passes a message whose format begins with "QdkLog: " on to the previous handler, without the
 * prefix and with its arguments; drops every other one. Returns the status of formatting it. */
kStatus LogfFx(const kChar* format, va_list args);

/* Writes the kPoint3d64f points as three lines (every x, every y, every z), "%f" values separated
 * by commas, each line ended by CR LF. A null list writes nothing and returns 1. A path outside
 * the user directory gives kERROR_PERMISSION, a list of another item type kERROR_FORMAT;
 * otherwise the first failing status of opening, writing or closing. */
kStatus QhlLogPointList3dToFile(QdkTool tool, kArrayList points, const char* path);

/* Hooks that do nothing; each returns 1. */
kStatus QhlTrace(...);
kStatus QhlAssert(void);
kStatus QhlAssertStop(void);
kStatus QhlCheckandCreateFolder(void);

#endif
