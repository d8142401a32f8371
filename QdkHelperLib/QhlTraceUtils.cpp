// Formatted log lines queue in a process-wide list and leave it from the front, either written to
// a file or dropped. QhlLogf adds a line and trims the list, calling QhlLogFlush first when
// automatic flushing is on. The flush and the point dump both check their path before opening a
// file. Separately, QhlOverrideLogHandler installs LogfFx as the platform's handler, and LogfFx
// reaches the previous one through originalLogffx.
#define QO_SOURCE_PATH "QdkHelperLib/QhlTraceUtils"

#include <QdkHelperLib/QhlTraceUtils.h>

#include <Qdk/QdkTool.h>
#include <kApi/kArrayList.h>
#include <kApi/kFile.h>
#include <kApi/kList.h>
#include <kApi/kString.h>

char qhlLogFilename[1024] = "/user/QdkUser.log";
int qhlLogAutoFlush = 0;
kList qhlLogBuffer = kNULL;
char debugLine[10240];
kLogfFx originalLogffx = kNULL;

namespace
{
const char kPrefix[] = "QdkLog: ";
const kSize kPrefixLength = sizeof(kPrefix) - 1;
const kSize kKeptLines = 99;

/* Paths handed to these functions stay in the user directory; the file layer refuses a path that
 * climbs out of it with "..". */
kStatus CheckUserPath(const char* path)
{
    if (!path || !*path) return kERROR_PARAMETER;
    // Comparing six characters includes the second slash, so "/username/a.txt" is refused while
    // "/user/a.txt" passes.
    if (kStrEquals(path, "/user") || kStrCompareN(path, "/user/", 6) == 0) return kOK;
    return kERROR_PERMISSION;
}

void DropOldest(void)
{
    kListItem item = kList_AtIndex(qhlLogBuffer, 0);
    if (!item) return;
    kString line = kList_As_(qhlLogBuffer, item, kString);
    kList_Remove(qhlLogBuffer, item);
    kObject_Destroy(line);
}
}

kStatus QhlLogf(const char* format, ...)
{
    if (!qhlLogBuffer) kList_Construct(&qhlLogBuffer, kTypeOf(kString), 100, kNULL);

    va_list args;
    va_start(args, format);
    const kStatus status = kStrPrintvf(debugLine, sizeof(debugLine), format, args);
    va_end(args);

    kString line = kNULL;
    // The list owns the string once the add succeeds; after a failed add it is still ours to
    // destroy.
    if (kString_Construct(&line, debugLine, kNULL) == kOK && kList_Add(qhlLogBuffer, &line, kNULL) != kOK)
    {
        kObject_Destroy(line);
    }

    if (kList_Count(qhlLogBuffer) > kKeptLines)
    {
        if (qhlLogAutoFlush) QhlLogFlush();
        // A successful flush leaves nothing to drop. If the file could not be opened, the 100
        // lines are still here and losing the oldest brings the count back to 99.
        if (kList_Count(qhlLogBuffer) > 0) DropOldest();
    }
    return status;
}

kStatus QhlLogFlush(void)
{
    kFile file = kNULL;
    if (CheckUserPath(qhlLogFilename) != kOK || kFile_Construct(&file, qhlLogFilename, 6, kNULL) != kOK) return kOK;
    kFile_Seek(file, 0, 2);

    while (qhlLogBuffer && kList_Count(qhlLogBuffer) > 0)
    {
        kListItem item = kList_AtIndex(qhlLogBuffer, 0);
        kString line = kList_As_(qhlLogBuffer, item, kString);
        kFile_Write(file, kString_Chars(line), kString_Length(line));
        kList_Remove(qhlLogBuffer, item);
        kObject_Destroy(line);
    }

    kFile_Flush(file);
    kObject_Destroy(file);
    return kOK;
}

kStatus QhlLogSetFilename(const char* path)
{
    // The path is not checked here but at each flush, so an unacceptable one shows up only as
    // lines staying in the buffer.
    kStrPrintf(qhlLogFilename, sizeof(qhlLogFilename), "%s", path ? path : "");
    return kOK;
}

kStatus QhlLogSetAutoFlush(int flag)
{
    qhlLogAutoFlush = flag;
    return kOK;
}

kStatus QhlOverrideLogHandler(void)
{
    // Without this test a second call would save LogfFx as its own predecessor, and a tagged
    // message would recurse without end.
    if (xkCoreLib_logfFx != LogfFx)
    {
        originalLogffx = xkCoreLib_logfFx;
        kCoreLib_SetLogfHandler(LogfFx);
    }
    return kOK;
}

kStatus LogfFx(const kChar* format, va_list args)
{
    char text[10240] = {0};
    // Formatting consumes its argument list; the message passed on needs them untouched.
    va_list copy;
    va_copy(copy, args);
    const kStatus status = kStrPrintvf(text, sizeof(text), format, copy);
    va_end(copy);

    // The tag is looked for in the format, not in the finished text, so one supplied through a
    // "%s" argument does not count. Skipping its 8 characters leaves every conversion matched to
    // its argument.
    if (format && kStrFindFirst(format, kPrefix) == format && originalLogffx)
    {
        originalLogffx(format + kPrefixLength, args);
    }
    return status;
}

kStatus QhlLogPointList3dToFile(QdkTool tool, kArrayList points, const char* path)
{
    if (!points) return kOK;
    kStatus status = CheckUserPath(path);
    if (status != kOK) return status;
    if (kArrayList_ItemType(points) != kTypeOf(kPoint3d64f)) return kERROR_FORMAT;

    const kSize count = kArrayList_Count(points);
    kFile file = kNULL;
    if ((status = kFile_Construct(&file, path, 2, tool ? QdkTool_Alloc(tool) : kNULL)) != kOK)
    {
        if (file) kObject_Destroy(file);
        return status;
    }

    const kPoint3d64f* data = (const kPoint3d64f*)kArrayList_Data(points);
    char text[128];
    for (int axis = 0; axis < 3; ++axis)
    {
        for (kSize i = 0; i < count; ++i)
        {
            const double v = axis == 0 ? data[i].x : axis == 1 ? data[i].y : data[i].z;
            // Points (1,2,3) and (4,5,6) give "1.000000,4.000000", then the y line and the z line.
            // An empty list leaves the file without lines.
            kStrPrintf(text, sizeof(text), i + 1 < count ? "%f," : "%f\r\n", v);
            if ((status = kFile_Write(file, text, kStrLength(text))) != kOK)
            {
                kObject_Destroy(file);
                return status;
            }
        }
    }

    // Closing explicitly yields a status to return, which destroying the file alone would not.
    status = kFile_Close(file);
    kObject_Destroy(file);
    return status;
}

kStatus QhlTrace(...)
{
    return kOK;
}

kStatus QhlAssert(void)
{
    return kOK;
}

kStatus QhlAssertStop(void)
{
    return kOK;
}

kStatus QhlCheckandCreateFolder(void)
{
    return kOK;
}
