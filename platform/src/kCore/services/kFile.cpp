/* Files and directories on the host, under the user and platform directories. */
#include <kApi/kFile.h>
#include <kApi/kDirectory.h>
#include <kApi/kPath.h>
#include <kApi/kString.h>
#include <kApi/kArrayList.h>
#include "xkServices.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using xk::StreamObject;

namespace xk
{
namespace
{
enum LastOp { kOpNone, kOpRead, kOpWrite };

struct FileObject
{
    StreamObject base;
    FILE* handle;
    k32s mode;
    int lastOp;
    bool closed;
};

FileObject* AsFile(kFile file)
{
    FileObject* f = Cast<FileObject>(file, kTypeOf(kFile));
    return (f && f->base.ops) ? f : nullptr;
}

/* stdio needs a flush or a seek between a write and a read on the same stream. */
void Switch(FileObject* f, int op)
{
    if (f->lastOp != kOpNone && f->lastOp != op) std::fseek(f->handle, 0, SEEK_CUR);
    f->lastOp = op;
}

kStatus FileRead(kStream stream, void* buffer, kSize minCount, kSize maxCount, kSize* count)
{
    FileObject* f = static_cast<FileObject*>(stream);
    *count = 0;
    if (!f->handle) return kERROR_CLOSED;
    if (!(f->mode & kFILE_MODE_READ)) return kERROR_STATE;
    Switch(f, kOpRead);
    kSize n = maxCount ? std::fread(buffer, 1, maxCount, f->handle) : 0;
    *count = n;
    if (n < minCount) return std::ferror(f->handle) ? kERROR_IO : kERROR_INCOMPLETE;
    return kOK;
}

kStatus FileWrite(kStream stream, const void* buffer, kSize size)
{
    FileObject* f = static_cast<FileObject*>(stream);
    if (!f->handle) return kERROR_CLOSED;
    if (!(f->mode & kFILE_MODE_WRITE)) return kERROR_STATE;
    Switch(f, kOpWrite);
    if (size && std::fwrite(buffer, 1, size, f->handle) != size) return kERROR_IO;
    return kOK;
}

kStatus FileSeek(kStream stream, k64s offset, k32s origin)
{
    FileObject* f = static_cast<FileObject*>(stream);
    if (!f->handle) return kERROR_CLOSED;
    int whence = origin == kSEEK_ORIGIN_BEGIN ? SEEK_SET : origin == kSEEK_ORIGIN_CURRENT ? SEEK_CUR : SEEK_END;
    if (fseeko(f->handle, (off_t)offset, whence) != 0) return kERROR_PARAMETER;
    f->lastOp = kOpNone;
    return kOK;
}

kStatus FileFlush(kStream stream)
{
    FileObject* f = static_cast<FileObject*>(stream);
    if (!f->handle) return kERROR_CLOSED;
    return std::fflush(f->handle) == 0 ? kOK : kERROR_IO;
}

k64u FilePosition(kStream stream)
{
    FileObject* f = static_cast<FileObject*>(stream);
    if (!f->handle) return 0;
    off_t p = ftello(f->handle);
    return p < 0 ? 0 : (k64u)p;
}

kSize FileReadBuffer(kStream) { return 0; }

kStatus CloseHandle(FileObject* f)
{
    if (!f->handle) return kOK;
    int rc = std::fclose(f->handle);
    f->handle = nullptr;
    f->closed = true;
    return rc == 0 ? kOK : kERROR_IO;
}

void FileRelease(kStream stream) { CloseHandle(static_cast<FileObject*>(stream)); }

const StreamOps fileOps = {FileRead, FileWrite, FileSeek, FileFlush, FilePosition, FileReadBuffer, FileRelease};

const char* ModeText(k32s mode)
{
    switch (mode)
    {
    case 1: return "rbe";
    case 2: return "wbe";
    case 3: return "w+be";
    case 5: return "r+be";
    case 6: return "abe";
    case 7: return "a+be";
    default: return nullptr;
    }
}

kStatus StatusOfErrno(int error)
{
    switch (error)
    {
    case ENOENT: case ENOTDIR: return kERROR_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return kERROR_PERMISSION;
    case ENOMEM: return kERROR_MEMORY;
    default: return kERROR_IO;
    }
}

kStatus StatusOf(const std::error_code& ec) { return StatusOfErrno(ec.value()); }

bool IsRegular(const std::string& host)
{
    std::error_code ec;
    return fs::is_regular_file(host, ec);
}
}
}

kFx(kStatus) kFile_Construct(kFile* file, const kChar* path, k32s mode, kAlloc allocator)
{
    kFAULT_POINT("kFile_Construct");
    if (!file) return kERROR_PARAMETER;
    const char* text = xk::ModeText(mode);
    if (!text) return kERROR_PARAMETER;
    std::string host;
    kStatus status = xk::MapPath(path, &host);
    if (status != kOK) return status;
    std::error_code ec;
    if (fs::is_directory(host, ec)) return kERROR_PARAMETER;

    xk::BindStreamRelease();
    kObject object = nullptr;
    status = xkObject_Construct(&object, kTypeOf(kFile), sizeof(xk::FileObject), allocator);
    if (status != kOK) return status;
    xk::FileObject* f = static_cast<xk::FileObject*>(object);
    f->base.ops = &xk::fileOps;
    f->mode = mode;
    f->handle = std::fopen(host.c_str(), text);
    if (!f->handle)
    {
        status = xk::StatusOfErrno(errno);
        kObject_Destroy(object);
        return status;
    }
    *file = object;
    return kOK;
}

kFx(kStatus) kFile_Read(kFile file, void* buffer, kSize size)
{
    kFAULT_POINT("kFile_Read");
    if (!xk::AsFile(file)) return kERROR_PARAMETER;
    return kStream_Read(file, buffer, size);
}

kFx(kStatus) kFile_ReadSome(kFile file, void* buffer, kSize minCount, kSize maxCount, kSize* count)
{
    kFAULT_POINT("kFile_ReadSome");
    if (!xk::AsFile(file)) { if (count) *count = 0; return kERROR_PARAMETER; }
    return kStream_ReadSome(file, buffer, minCount, maxCount, count);
}

kFx(kStatus) kFile_Write(kFile file, const void* buffer, kSize size)
{
    kFAULT_POINT("kFile_Write");
    if (!xk::AsFile(file)) return kERROR_PARAMETER;
    return kStream_Write(file, buffer, size);
}

kFx(kStatus) kFile_Seek(kFile file, k64s offset, k32s origin)
{
    kFAULT_POINT("kFile_Seek");
    if (!xk::AsFile(file)) return kERROR_PARAMETER;
    return kStream_Seek(file, offset, origin);
}

kFx(kStatus) kFile_Flush(kFile file)
{
    kFAULT_POINT("kFile_Flush");
    if (!xk::AsFile(file)) return kERROR_PARAMETER;
    return kStream_Flush(file);
}

kFx(kStatus) kFile_Close(kFile file)
{
    kFAULT_POINT("kFile_Close");
    xk::FileObject* f = xk::AsFile(file);
    if (!f) return kERROR_PARAMETER;
    if (!f->handle) return f->closed ? kERROR_CLOSED : kERROR_PARAMETER;
    return xk::CloseHandle(f);
}

kFx(k64u) kFile_Length(kFile file)
{
    xk::FileObject* f = xk::AsFile(file);
    if (!f || !f->handle) return 0;
    std::fflush(f->handle);
    struct stat st;
    if (fstat(fileno(f->handle), &st) != 0) return 0;
    return (k64u)st.st_size;
}

kFx(k64u) kFile_Position(kFile file)
{
    if (!xk::AsFile(file)) return 0;
    return kStream_Position(file);
}

kFx(kBool) kFile_Exists(const kChar* path)
{
    std::string host;
    if (xk::MapPath(path, &host) != kOK) return kFALSE;
    return xk::IsRegular(host) ? kTRUE : kFALSE;
}

kFx(kStatus) kFile_Delete(const kChar* path)
{
    kFAULT_POINT("kFile_Delete");
    std::string host;
    kStatus status = xk::MapPath(path, &host);
    if (status != kOK) return status;
    if (!xk::IsRegular(host)) return kERROR_NOT_FOUND;
    std::error_code ec;
    if (!fs::remove(host, ec)) return ec ? xk::StatusOf(ec) : kERROR_NOT_FOUND;
    return kOK;
}

kFx(kStatus) kFile_Copy(const kChar* source, const kChar* destination)
{
    kFAULT_POINT("kFile_Copy");
    std::string from, to;
    kStatus status = xk::MapPath(source, &from);
    if (status != kOK) return status;
    if ((status = xk::MapPath(destination, &to)) != kOK) return status;
    if (!xk::IsRegular(from)) return kERROR_NOT_FOUND;
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec ? xk::StatusOf(ec) : kOK;
}

kFx(kStatus) kFile_Move(const kChar* source, const kChar* destination)
{
    kFAULT_POINT("kFile_Move");
    std::string from, to;
    kStatus status = xk::MapPath(source, &from);
    if (status != kOK) return status;
    if ((status = xk::MapPath(destination, &to)) != kOK) return status;
    if (!xk::IsRegular(from)) return kERROR_NOT_FOUND;
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec ? xk::StatusOf(ec) : kOK;
}

kFx(kStatus) kFile_Load(const kChar* path, void* data, kSize* size, kAlloc allocator)
{
    kFAULT_POINT("kFile_Load");
    if (!data || !size) return kERROR_PARAMETER;
    kFile file = nullptr;
    kStatus status = kFile_Construct(&file, path, kFILE_MODE_READ, allocator);
    if (status != kOK) return status;
    k64u length = kFile_Length(file);
    kAlloc alloc = kObject_Alloc(file);
    void* block = nullptr;
    if (length > (k64u)SIZE_MAX) status = kERROR_MEMORY;
    else if (length > 0) status = kAlloc_Get(alloc, (kSize)length, &block);
    if (status == kOK && length > 0) status = kFile_Read(file, block, (kSize)length);
    kObject_Destroy(file);
    if (status != kOK)
    {
        if (block) xk::FreeBlock(alloc, block);
        return status;
    }
    *static_cast<void**>(data) = block;
    *size = (kSize)length;
    return kOK;
}

kFx(kStatus) kFile_Save(const kChar* path, const void* data, kSize size)
{
    kFAULT_POINT("kFile_Save");
    if (!data && size) return kERROR_PARAMETER;
    kFile file = nullptr;
    kStatus status = kFile_Construct(&file, path, kFILE_MODE_WRITE, nullptr);
    if (status != kOK) return status;
    if (size) status = kFile_Write(file, data, size);
    kStatus closed = kFile_Close(file);
    kObject_Destroy(file);
    return status != kOK ? status : closed;
}

/* ---- directories ------------------------------------------------------------------------ */

kFx(kStatus) kDirectory_Create(const kChar* path)
{
    kFAULT_POINT("kDirectory_Create");
    std::string host;
    kStatus status = xk::MapPath(path, &host);
    if (status != kOK) return status;
    std::error_code ec;
    fs::create_directories(host, ec);
    if (ec) return xk::StatusOf(ec);
    return fs::is_directory(host, ec) ? kOK : kERROR_ALREADY_EXISTS;
}

kFx(kBool) kDirectory_Exists(const kChar* path)
{
    std::string host;
    if (xk::MapPath(path, &host) != kOK) return kFALSE;
    std::error_code ec;
    return fs::is_directory(host, ec) ? kTRUE : kFALSE;
}

kFx(kStatus) kDirectory_Delete(const kChar* path)
{
    kFAULT_POINT("kDirectory_Delete");
    std::string host;
    bool isRoot = false;
    kStatus status = xk::MapPath(path, &host, &isRoot);
    if (status != kOK) return status;
    if (isRoot) return kERROR_PERMISSION;
    std::error_code ec;
    if (!fs::is_directory(host, ec)) return kERROR_NOT_FOUND;
    fs::remove_all(host, ec);
    return ec ? xk::StatusOf(ec) : kOK;
}

namespace xk
{
namespace
{
kStatus List(const kChar* path, const kChar* filter, bool directories, kArrayList list)
{
    if (!list || kArrayList_ItemType(list) != kTypeOf(kString)) return kERROR_PARAMETER;
    std::string host;
    kStatus status = MapPath(path, &host);
    if (status != kOK) return status;
    std::error_code ec;
    if (!fs::is_directory(host, ec)) return kERROR_NOT_FOUND;

    std::vector<std::string> names;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code typeError;
        bool file = it->is_regular_file(typeError);
        bool dir = !file && it->is_directory(typeError);
        if (!file && !(directories && dir)) continue;
        std::string name = it->path().filename().string();
        if (filter && *filter && fnmatch(filter, name.c_str(), 0) != 0) continue;
        names.push_back(name);
    }
    if (ec) return StatusOf(ec);
    std::sort(names.begin(), names.end());

    kAlloc alloc = kObject_Alloc(list);
    for (const auto& name : names)
    {
        kString text = nullptr;
        status = kString_Construct(&text, name.c_str(), alloc);
        if (status != kOK) return status;
        status = kArrayList_Add(list, &text);
        if (status != kOK)
        {
            kObject_Destroy(text);
            return status;
        }
    }
    return kOK;
}
}
}

kFx(kStatus) kDirectory_ListFiles(const kChar* path, kArrayList files)
{
    kFAULT_POINT("kDirectory_ListFiles");
    return xk::List(path, nullptr, false, files);
}

kFx(kStatus) kDirectory_ListEntries(const kChar* path, const kChar* filter, kArrayList entries)
{
    kFAULT_POINT("kDirectory_ListEntries");
    return xk::List(path, filter, true, entries);
}
