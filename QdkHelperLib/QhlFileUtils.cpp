#define QO_SOURCE_PATH "QdkHelperLib/QhlFileUtils"

#include "QhlFileUtils.h"

#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kArrayList.h>
#include <kApi/kDirectory.h>
#include <kApi/kFile.h>
#include <kApi/kPath.h>
#include <kApi/kStream.h>
#include <kApi/kString.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const kChar* const userFolder = "/user";
const kSize pathBufferSize = 256;
const kSize pathFormatCapacity = 255;
const int numberedNameCount = 10000;

const kChar* SkipDot(const kChar* extension)
{
    return (extension && extension[0] == '.') ? extension + 1 : extension;
}

bool HasSlash(const kChar* text)
{
    return text && std::strchr(text, '/') != nullptr;
}

/* The working buffer copied out to the caller; a cut at either step is reported as 0. */
kStatus CopyOut(kStatus formatted, const kChar* buffer, kChar* out, kSize capacity)
{
    kStatus copied = kStrCopy(out, capacity, buffer);
    if (formatted != kOK || copied != kOK) return kERROR;
    return kOK;
}

/* Refuses parts that would name something other than a file of the flat user folder. */
kStatus Refuse(kChar* out, kSize capacity)
{
    if (out && capacity > 0) out[0] = 0;
    return kERROR;
}

bool IsDotName(const kChar* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void ReleaseList(kArrayList list)
{
    if (!list) return;
    kArrayList_Purge(list);
    kObject_Destroy(list);
}

const kChar* EntryAt(kArrayList list, kSize index)
{
    kString* item = static_cast<kString*>(kArrayList_At(list, index));
    return item ? kString_Chars(*item) : "";
}

/* Removes, last to first, every entry whose name does not contain the word. */
void KeepContaining(kArrayList list, const kChar* word)
{
    if (!list || !word || !*word) return;
    for (kSize i = kArrayList_Count(list); i-- > 0;)
    {
        if (kStrFindFirst(EntryAt(list, i), word)) continue;
        kString removed = kNULL;
        if (kArrayList_Remove(list, i, &removed) == kOK) kObject_Destroy(removed);
    }
}

void RemoveAll(kArrayList list)
{
    if (list) kArrayList_Purge(list);
}

int AlphanumCore(const char* left, const char* right)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(left);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(right);
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    for (;;)
    {
        if (!*a) return *b ? -1 : 0;
        if (!*b) return 1;
        if (digit(*a) && digit(*b))
        {
            /* By value, whatever the length: leading zeros off, then the longer run is larger,
             * then the first differing digit decides. */
            while (*a == '0') ++a;
            while (*b == '0') ++b;
            const unsigned char* ea = a;
            const unsigned char* eb = b;
            while (digit(*ea)) ++ea;
            while (digit(*eb)) ++eb;
            if (ea - a != eb - b) return (ea - a) < (eb - b) ? -1 : 1;
            for (; a < ea; ++a, ++b)
                if (*a != *b) return *a < *b ? -1 : 1;
            b = eb;
            continue;
        }
        if (digit(*a)) return -1;
        if (digit(*b)) return 1;
        if (*a != *b) return (int)*a - (int)*b;
        ++a;
        ++b;
    }
}

void AlphanumCheck(const void* text, const char* name)
{
    if (text) return;
    std::fprintf(stderr, "Assertion failed: %s, file ./QdkHelperLib/alphanum\n", name);
    std::abort();
}

/* Whether the parameter shows `entry` as the option of value `index`. */
bool ShowsName(QdkParam param, k32u index, const kChar* entry)
{
    QdkParamInfo info = QdkParam_Info(param);
    kSize count = QdkParamInfo_OptionCount(info);
    for (kSize i = 0; i < count; ++i)
    {
        if ((k32u)QdkParamInfo_OptionValueAt(info, i) != index) continue;
        const kChar* text = QdkParamInfo_OptionTextAt(info, i);
        return text && std::strcmp(text, entry) == 0;
    }
    return false;
}

/* The path of the entry the parameter selects; kOK only when there is one that the parameter
 * shows and the path fits. */
kStatus SelectedPath(kArrayList list, QdkParams params, const kChar* name, bool checkShown, kChar* path)
{
    QdkParam param = QdkParams_Find(params, name);
    if (!param) return kERROR;
    k32u index = (k32u)QdkParam_AsInt(param);
    if (index >= kArrayList_Count(list)) return kERROR;
    const kChar* entry = EntryAt(list, index);
    if (checkShown && !ShowsName(param, index, entry)) return kERROR;
    return QhlConvertFilename(userFolder, entry, "", path, pathBufferSize);
}

kStatus DeleteSelected(kArrayList list, QdkParams params, const kChar* name, bool twice)
{
    kChar path[pathBufferSize];
    kStatus status = SelectedPath(list, params, name, true, path);
    if (status == kOK)
    {
        status = kFile_Delete(path);
        if (twice && status != kOK) status = kFile_Delete(path);
    }
    ReleaseList(list);
    return status;
}

kStatus UpdateWith(kArrayList list, QdkParams params, const kChar* name, kArrayList* handle)
{
    if (handle)
    {
        DeleteFilelist(handle);
        *handle = list;
    }
    return QhlUpdateParamWithFileList(params, name, list, handle ? kFALSE : kTRUE);
}
}

/* ---- paths ------------------------------------------------------------------------------------ */

kStatus QhlGetFolder(void* unused, kChar* out, kSize capacity)
{
    (void)unused;
    if (!out || capacity == 0) return kERROR_PARAMETER;
    kChar buffer[pathBufferSize];
    kStatus formatted = kStrPrintf(buffer, pathFormatCapacity, "%s", userFolder);
    return CopyOut(formatted, buffer, out, capacity);
}

kStatus QhlConvertFilename(const kChar* folder, const kChar* name, const kChar* extension, kChar* out, kSize capacity)
{
    (void)folder;
    if (!out || capacity == 0 || !name || !extension) return kERROR_PARAMETER;
    extension = SkipDot(extension);
    if (HasSlash(name) || HasSlash(extension)) return Refuse(out, capacity);
    if (!*extension && IsDotName(name)) return Refuse(out, capacity);
    kChar buffer[pathBufferSize];
    kStatus formatted = *extension ? kStrPrintf(buffer, pathFormatCapacity, "/user/%s.%s", name, extension)
                                   : kStrPrintf(buffer, pathFormatCapacity, "/user/%s", name);
    return CopyOut(formatted, buffer, out, capacity);
}

kStatus QhlConvertFilenameWithPrefix(const kChar* folder, const kChar* prefix, const kChar* name,
                                     const kChar* extension, kChar* out, kSize capacity)
{
    (void)folder;
    if (!out || capacity == 0 || !prefix || !name || !extension) return kERROR_PARAMETER;
    extension = SkipDot(extension);
    if (HasSlash(prefix) || HasSlash(name) || HasSlash(extension)) return Refuse(out, capacity);
    kChar buffer[pathBufferSize];
    kStatus formatted = *extension
        ? kStrPrintf(buffer, pathFormatCapacity, "/user/%s-%s.%s", prefix, name, extension)
        : kStrPrintf(buffer, pathFormatCapacity, "/user/%s-%s", prefix, name);
    return CopyOut(formatted, buffer, out, capacity);
}

kStatus QhlConvertFilenameForTool(const kChar* folder, const kChar* prefix, k32s toolId, const kChar* name,
                                  const kChar* extension, kChar* out, kSize capacity)
{
    (void)folder;
    if (!out || capacity == 0 || !prefix || !name || !extension) return kERROR_PARAMETER;
    extension = SkipDot(extension);
    if (HasSlash(prefix) || HasSlash(name) || HasSlash(extension)) return Refuse(out, capacity);
    kChar buffer[pathBufferSize];
    kStatus formatted = *extension
        ? kStrPrintf(buffer, pathFormatCapacity, "/user/%s-%d-%s.%s", prefix, (int)toolId, name, extension)
        : kStrPrintf(buffer, pathFormatCapacity, "/user/%s-%d-%s", prefix, (int)toolId, name);
    return CopyOut(formatted, buffer, out, capacity);
}

kStatus QhlConvertToolFilename(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* name,
                               const kChar* extension, kChar* out, kSize capacity)
{
    const kChar* prefix = QdkTool_TypeName(tool);
    if (perInstance)
        return QhlConvertFilenameForTool(folder, prefix, QdkTool_ToolId(tool), name, extension, out, capacity);
    return QhlConvertFilenameWithPrefix(folder, prefix, name, extension, out, capacity);
}

/* ---- numbered names ------------------------------------------------------------------------- */

namespace
{
template <typename Build>
kStatus FirstFreeName(const kChar* baseName, kChar* out, kSize capacity, Build build)
{
    if (!baseName || !out || capacity == 0) return kERROR_PARAMETER;
    for (int n = 0; n < numberedNameCount; ++n)
    {
        kChar numbered[pathBufferSize];
        if (kStrPrintf(numbered, pathBufferSize, "%s-%04d", baseName, n) != kOK) return kERROR;
        kStatus status = build(numbered);
        if (status != kOK) return status == kERROR_PARAMETER ? status : kERROR;
        if (!kFile_Exists(out)) return kOK;
    }
    return kERROR;
}
}

kStatus QhlCreateFilename(const kChar* folder, const kChar* baseName, const kChar* extension, kChar* out, kSize capacity)
{
    return FirstFreeName(baseName, out, capacity, [&](const kChar* numbered) {
        return QhlConvertFilename(folder, numbered, extension, out, capacity);
    });
}

kStatus QhlCreateFilenameWithPrefix(const kChar* folder, const kChar* prefix, const kChar* baseName,
                                    const kChar* extension, kChar* out, kSize capacity)
{
    return FirstFreeName(baseName, out, capacity, [&](const kChar* numbered) {
        return QhlConvertFilenameWithPrefix(folder, prefix, numbered, extension, out, capacity);
    });
}

kStatus QhlCreateToolFilename(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* baseName,
                              const kChar* extension, kChar* out, kSize capacity)
{
    return FirstFreeName(baseName, out, capacity, [&](const kChar* numbered) {
        return QhlConvertToolFilename(tool, perInstance, folder, numbered, extension, out, capacity);
    });
}

/* ---- listings ----------------------------------------------------------------------------------- */

kArrayList QhlEnumerateFiles(const kChar* folder, const kChar* filter)
{
    (void)folder;
    kArrayList list = kNULL;
    if (kArrayList_Construct(&list, kTypeOf(kString), 100, kNULL) != kOK) return kNULL;
    /* A failing listing leaves what it managed to add. */
    kDirectory_ListFiles(userFolder, list);
    KeepContaining(list, filter);
    QhlSortFilesByAlphanum(list);
    return list;
}

kArrayList QhlEnumerateFilesWithPrefix(const kChar* folder, const kChar* prefix, const kChar* filter)
{
    kArrayList list = QhlEnumerateFiles(folder, filter);
    if (!prefix) RemoveAll(list);
    else KeepContaining(list, prefix);
    return list;
}

kArrayList QhlEnumerateFilesForTool(const kChar* folder, const kChar* prefix, k32s toolId, const kChar* filter)
{
    kArrayList list = QhlEnumerateFiles(folder, filter);
    kChar pattern[pathBufferSize];
    /* A pattern that does not fit would match more than this tool's files. */
    if (!prefix || kStrPrintf(pattern, pathFormatCapacity, "%s-%d-", prefix, (int)toolId) != kOK) RemoveAll(list);
    else KeepContaining(list, pattern);
    return list;
}

kArrayList QhlEnumerateToolFiles(QdkTool tool, kBool perInstance, const kChar* folder, const kChar* filter)
{
    const kChar* prefix = QdkTool_TypeName(tool);
    if (perInstance) return QhlEnumerateFilesForTool(folder, prefix, QdkTool_ToolId(tool), filter);
    return QhlEnumerateFilesWithPrefix(folder, prefix, filter);
}

kArrayList QhlEnumerateFiles2(const kChar* folder1, const kChar* folder2, const kChar* filter)
{
    kArrayList first = QhlEnumerateFiles(folder1, filter);
    kArrayList second = QhlEnumerateFiles(folder2, filter);
    return MergeStringsUnique(first, second);
}

kArrayList QhlEnumerateFilesWithPrefix2(const kChar* folder1, const kChar* folder2, const kChar* prefix,
                                        const kChar* filter)
{
    kArrayList first = QhlEnumerateFilesWithPrefix(folder1, prefix, filter);
    kArrayList second = QhlEnumerateFilesWithPrefix(folder2, prefix, filter);
    return MergeStringsUnique(first, second);
}

kStatus QhlSortFilesByAlphanum(kArrayList list)
{
    kSize count = kArrayList_Count(list);
    if (count < 2) return kOK;
    kString* items = static_cast<kString*>(kArrayList_Data(list));
    /* Equal names under the natural order ('x-01', 'x-1') go by their bytes, so that two listings
     * of the same folder always come out in the same order. */
    std::sort(items, items + count, [](kString a, kString b) {
        const kChar* ta = kString_Chars(a);
        const kChar* tb = kString_Chars(b);
        int order = alphanum_comp(ta, tb);
        if (order != 0) return order < 0;
        return std::strcmp(ta, tb) < 0;
    });
    return kOK;
}

kArrayList MergeStringsUnique(kArrayList first, kArrayList second)
{
    if (kArrayList_Count(first) == 0)
    {
        ReleaseList(first);
        return second;
    }
    if (kArrayList_Count(second) == 0)
    {
        ReleaseList(second);
        return first;
    }
    while (kArrayList_Count(second) > 0)
    {
        kString entry = kNULL;
        if (kArrayList_Remove(second, 0, &entry) != kOK) break;
        const kChar* text = kString_Chars(entry);
        bool covered = false;
        for (kSize i = 0; i < kArrayList_Count(first) && !covered; ++i)
        {
            const kChar* kept = EntryAt(first, i);
            covered = std::strncmp(text, kept, std::strlen(kept)) == 0;
        }
        if (covered || kArrayList_Add(first, &entry) != kOK) kObject_Destroy(entry);
    }
    ReleaseList(second);
    return first;
}

/* ---- file-list parameters ----------------------------------------------------------------------- */

kStatus QhlUpdateParamWithFileList(QdkParams params, const kChar* name, kArrayList list, kBool release)
{
    QdkParam param = QdkParams_Find(params, name);
    if (!param)
    {
        if (release) ReleaseList(list);
        return kERROR;
    }
    k32s selection = QdkParam_AsInt(param);
    QdkParamInfo info = QdkParam_Info(param);
    QdkParamInfo_ClearOptions(info);
    kSize count = kArrayList_Count(list);
    if (count == 0)
    {
        kStatus status = QdkParamInfo_AddOptionInt(info, 0, "None");
        if (status != kOK)
        {
            if (release) ReleaseList(list);
            return status;
        }
        selection = 0;
    }
    for (kSize i = 0; i < count; ++i) QdkParamInfo_AddOptionInt(info, (k32s)i, EntryAt(list, i));
    if (release) ReleaseList(list);

    k32s value = 0;
    if (count > 0) value = (k32u)selection < count ? selection : (k32s)(count - 1);
    QdkParam_SetInt(param, value);
    return kOK;
}

void DeleteFilelist(kArrayList* list)
{
    if (!list) return;
    ReleaseList(*list);
    *list = kNULL;
}

kStatus SelectInParam(kArrayList* list, QdkParams params, const kChar* name, const kChar* path)
{
    kArrayList entries = list ? *list : kNULL;
    QdkParam param = QdkParams_Find(params, name);
    if (!param)
    {
        DeleteFilelist(list);
        return kERROR;
    }
    kSize count = kArrayList_Count(entries);
    k32s value = 0;
    if (count > 0 && path)
    {
        kChar base[pathBufferSize] = {0};
        kPath_BaseName(path, base, sizeof(base));
        for (kSize i = 0; i < count; ++i)
        {
            kString* item = static_cast<kString*>(kArrayList_At(entries, i));
            if (item && kString_Compare(*item, base) == 0)
            {
                value = (k32s)i;
                break;
            }
        }
    }
    QdkParam_SetInt(param, value);
    DeleteFilelist(list);
    return kOK;
}

kStatus QhlUpdateFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter, kArrayList* list)
{
    return UpdateWith(QhlEnumerateFiles(folder, filter), params, name, list);
}

kStatus QhlUpdateFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder, const kChar* prefix,
                                    const kChar* filter, kArrayList* list)
{
    return UpdateWith(QhlEnumerateFilesWithPrefix(folder, prefix, filter), params, name, list);
}

kStatus QhlUpdateFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                                     const kChar* prefix, const kChar* filter, kArrayList* list)
{
    return UpdateWith(QhlEnumerateFilesWithPrefix2(folder1, folder2, prefix, filter), params, name, list);
}

kStatus QhlUpdateFileList2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                           const kChar* filter, kArrayList* list)
{
    return UpdateWith(QhlEnumerateFiles2(folder1, folder2, filter), params, name, list);
}

kStatus QhlUpdateFileListForTool(QdkParams params, const kChar* name, const kChar* folder, const kChar* prefix,
                                 k32s toolId, const kChar* filter)
{
    return UpdateWith(QhlEnumerateFilesForTool(folder, prefix, toolId, filter), params, name, kNULL);
}

kStatus QhlUpdateToolFileList(QdkTool tool, kBool perInstance, QdkParams params, const kChar* name,
                              const kChar* folder, const kChar* filter)
{
    const kChar* prefix = QdkTool_TypeName(tool);
    if (perInstance) return QhlUpdateFileListForTool(params, name, folder, prefix, QdkTool_ToolId(tool), filter);
    return QhlUpdateFileListWithPrefix(params, name, folder, prefix, filter, kNULL);
}

kStatus QhlSelectFileInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter,
                                const kChar* path)
{
    kArrayList list = QhlEnumerateFiles(folder, filter);
    return SelectInParam(&list, params, name, path);
}

kStatus QhlSelectFileInFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder,
                                          const kChar* filter, const kChar* prefix, const kChar* path)
{
    kArrayList list = QhlEnumerateFilesWithPrefix(folder, prefix, filter);
    return SelectInParam(&list, params, name, path);
}

kStatus QhlSelectFileInFileList2(QdkParams params, const kChar* name, const kChar* folder1, const kChar* folder2,
                                 const kChar* filter, const kChar* path)
{
    kArrayList list = QhlEnumerateFiles2(folder1, folder2, filter);
    return SelectInParam(&list, params, name, path);
}

kStatus QhlSelectFileInFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1,
                                           const kChar* folder2, const kChar* filter, const kChar* prefix,
                                           const kChar* path)
{
    kArrayList list = QhlEnumerateFilesWithPrefix2(folder1, folder2, prefix, filter);
    return SelectInParam(&list, params, name, path);
}

kStatus QhlDeleteFileInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter)
{
    return DeleteSelected(QhlEnumerateFiles(folder, filter), params, name, false);
}

kStatus QhlDeleteFileInFileListWithPrefix(QdkParams params, const kChar* name, const kChar* folder,
                                          const kChar* filter, const kChar* prefix)
{
    return DeleteSelected(QhlEnumerateFilesWithPrefix(folder, prefix, filter), params, name, false);
}

kStatus QhlDeleteFileInFileListWithPrefix2(QdkParams params, const kChar* name, const kChar* folder1,
                                           const kChar* folder2, const kChar* filter, const kChar* prefix)
{
    return DeleteSelected(QhlEnumerateFilesWithPrefix2(folder1, folder2, prefix, filter), params, name, true);
}

kStatus QhlGetFilenameInFileList(QdkParams params, const kChar* name, const kChar* folder, const kChar* filter,
                                 kChar* out, kSize capacity)
{
    kArrayList list = QhlEnumerateFiles(folder, filter);
    kChar path[pathBufferSize];
    kStatus status = SelectedPath(list, params, name, false, path);
    ReleaseList(list);
    if (status != kOK || !out || std::strlen(path) >= capacity) return kERROR;
    return kStrCopy(out, capacity, path) == kOK ? kOK : kERROR;
}

/* ---- natural order ------------------------------------------------------------------------------ */

int alphanum_comp(const char* l, const char* r)
{
    AlphanumCheck(l, "l");
    AlphanumCheck(r, "r");
    return AlphanumCore(l, r);
}

int alphanum_comp(char* l, char* r) { return alphanum_comp(static_cast<const char*>(l), static_cast<const char*>(r)); }
int alphanum_comp(const char* l, char* r) { return alphanum_comp(l, static_cast<const char*>(r)); }
int alphanum_comp(char* l, const char* r) { return alphanum_comp(static_cast<const char*>(l), r); }
int alphanum_comp(const std::string& l, const std::string& r) { return AlphanumCore(l.c_str(), r.c_str()); }
int alphanum_comp(const std::string& l, const char* r) { return alphanum_comp(l.c_str(), r); }
int alphanum_comp(const char* l, const std::string& r) { return alphanum_comp(l, r.c_str()); }
int alphanum_comp(const std::string& l, char* r) { return alphanum_comp(l.c_str(), static_cast<const char*>(r)); }
int alphanum_comp(char* l, const std::string& r) { return alphanum_comp(static_cast<const char*>(l), r.c_str()); }

/* ---- file kinds --------------------------------------------------------------------------------- */

k32s QhlCheckExtension(const kChar* name, k32s kind)
{
    if (!name) return kERROR_NOT_FOUND;
    if (kind == 0) return 0;
    const kChar* extension = (kind == 1 || kind == 2) ? ".kdat" : "";
    kSize n = std::strlen(name);
    kSize e = std::strlen(extension);
    if (n <= e) return 0;
    return std::strcmp(name + n - e, extension) == 0 ? 1 : 0;
}

/* ---- streams ------------------------------------------------------------------------------------ */

kStatus QhlStreamPrintf(kStream stream, kSize* length, const kChar* format, ...)
{
    static const kSize capacity = 10240;
    kChar* text = static_cast<kChar*>(std::malloc(capacity));
    if (!text) return kERROR_MEMORY;
    text[0] = 0;
    va_list args;
    va_start(args, format);
    if (format) kStrPrintvf(text, capacity, format, args);
    va_end(args);
    kSize n = std::strlen(text);
    if (length) *length = n;
    kStatus status = kOK;
    if (stream) status = kStream_Write(stream, text, n);
    std::free(text);
    return status;
}

kStatus QhlStreamReadLine(kStream stream, kChar* buffer, kSize capacity)
{
    if (!buffer || capacity < 2) return kERROR;
    kSize wanted = capacity - 1;
    kSize held = kStream_ReadBufferCount(stream);
    kSize n = 0;
    kStatus status;
    if (held > 0)
    {
        n = std::min(wanted, held);
        status = kStream_Read(stream, buffer, n);
        if (status != kOK) n = 0;
    }
    else
    {
        status = kStream_ReadSome(stream, buffer, 1, wanted, &n);
    }
    buffer[capacity - 1] = 0;
    if (n == 0)
    {
        buffer[0] = 0;
        return kERROR;
    }
    const void* newline = std::memchr(buffer, '\n', n);
    kSize k = newline ? (kSize)(static_cast<const kChar*>(newline) - buffer) : n;
    if (k + 1 < n)
    {
        buffer[k + 1] = 0;
        kStream_Seek(stream, -(k64s)(n - (k + 1)), kSEEK_ORIGIN_CURRENT);
    }
    else
    {
        buffer[n] = 0;
    }
    return status;
}
