/* Files and directories on the host, under the user and platform directories. */
#include <kApi/kFile.h>
#include <kApi/kDirectory.h>
#include <kApi/kPath.h>
#include <kApi/kString.h>
#include <kApi/kArrayList.h>
#include "xkServices.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using xk::StreamObject;

namespace xk
{
namespace
{
// Implements files and directories on top of the Beneath helpers and stdio. Paths go through
// OpenBeneath to a parent directory descriptor and a last name, and later calls act on that pair,
// not on the path text. An open file is a stream object whose fileOps table does the work; the
// public read, write, seek and flush calls check the object and then go through the kStream
// functions. Links are refused or skipped, except in RemoveTree, which deletes the link itself.
enum LastOp { kOpNone, kOpRead, kOpWrite };

// base has to stay the first member: the stream functions cast the same pointer to FileObject.
struct FileObject
{
    StreamObject base;
    // Null before fdopen has succeeded and again after closing; each operation checks it first.
    FILE* handle;
    k32s mode;
    int lastOp;
    // Tells a closed file from one that never got a handle, which kFile_Close reports differently.
    bool closed;
};

// ops is set by kFile_Construct, so an object of the right type that was made in another way is
// turned down here.
FileObject* AsFile(kFile file)
{
    FileObject* f = Cast<FileObject>(file, kTypeOf(kFile));
    return (f && f->base.ops) ? f : nullptr;
}

/* stdio needs a flush or a seek between a write and a read on the same stream. */
void Switch(FileObject* f, int op)
{
    // Moving by 0 from the current position meets the stdio rule and leaves the position as it
    // was.
    if (f->lastOp != kOpNone && f->lastOp != op) std::fseek(f->handle, 0, SEEK_CUR);
    f->lastOp = op;
}

// Succeeds once minCount bytes have arrived. With minCount 10, maxCount 100 and 40 bytes left it
// gives 40 and kOK; with 5 left it gives 5 and kERROR_INCOMPLETE, and those 5 bytes are in the
// buffer.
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
    // stdio buffers the data, so kOK does not mean it has reached the file: a full disk may show
    // only on flush or close.
    if (size && std::fwrite(buffer, 1, size, f->handle) != size) return kERROR_IO;
    return kOK;
}

kStatus FileSeek(kStream stream, k64s offset, k32s origin)
{
    FileObject* f = static_cast<FileObject*>(stream);
    if (!f->handle) return kERROR_CLOSED;
    // Any origin other than begin and current counts as the end.
    int whence = origin == kSEEK_ORIGIN_BEGIN ? SEEK_SET : origin == kSEEK_ORIGIN_CURRENT ? SEEK_CUR : SEEK_END;
    if (fseeko(f->handle, (off_t)offset, whence) != 0) return kERROR_PARAMETER;
    // The seek itself allows either direction next, so Switch need not add one.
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

// A second call finds no handle and returns kOK, so releasing a file after kFile_Close does no
// harm.
kStatus CloseHandle(FileObject* f)
{
    if (!f->handle) return kOK;
    int rc = std::fclose(f->handle);
    // Cleared even when fclose fails, because the FILE is gone either way and must not be used
    // again.
    f->handle = nullptr;
    f->closed = true;
    return rc == 0 ? kOK : kERROR_IO;
}

// The status is lost here. Code that has to know whether its last bytes were written must call
// kFile_Close first.
void FileRelease(kStream stream) { CloseHandle(static_cast<FileObject*>(stream)); }

// The entries are positional and have to follow the member order of StreamOps.
const StreamOps fileOps = {FileRead, FileWrite, FileSeek, FileFlush, FilePosition, FileReadBuffer, FileRelease};

/* The stdio mode and open(2) flags of a file mode; false for a mode that is not one. */
bool ModeOf(k32s mode, const char** text, int* flags)
{
    // Text and flags of a mode have to agree, because the file is opened with the flags and then
    // wrapped by fdopen with the text. Truncating and creating come from the flags alone; fdopen
    // does neither. Mode 4 is refused, like any number outside 1 to 7.
    switch (mode)
    {
    case 1: *text = "rb"; *flags = O_RDONLY; return true;
    case 2: *text = "wb"; *flags = O_WRONLY | O_CREAT | O_TRUNC; return true;
    case 3: *text = "w+b"; *flags = O_RDWR | O_CREAT | O_TRUNC; return true;
    case 5: *text = "r+b"; *flags = O_RDWR; return true;
    case 6: *text = "ab"; *flags = O_WRONLY | O_CREAT | O_APPEND; return true;
    case 7: *text = "a+b"; *flags = O_RDWR | O_CREAT | O_APPEND; return true;
    default: return false;
    }
}

/* The last component of `path` in *at, and what it is. */
kStatus Locate(const kChar* path, Beneath* at, EntryKind* kind, bool createDirectories = false)
{
    // A missing last component is not an error here: KindBeneath returns kOK with kEntryMissing,
    // so callers have to check the kind as well as the status.
    kStatus status = OpenBeneath(path, createDirectories, at);
    if (status != kOK) return status;
    return KindBeneath(*at, kind);
}

// Copies from the current offsets until read reports the end. Both descriptors stay open and
// belong to the caller.
kStatus CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;)
    {
        ssize_t n = read(from, buffer, sizeof(buffer));
        if (n == 0) return kOK;
        if (n < 0)
        {
            if (errno == EINTR) continue;
            return kERROR_IO;
        }
        // write may take less than it was given: if 40000 of 65536 bytes go out, the next round
        // sends the other 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;)
        {
            ssize_t w = write(to, buffer + done, (size_t)(n - done));
            if (w < 0)
            {
                if (errno == EINTR) continue;
                return kERROR_IO;
            }
            done += w;
        }
    }
}

/* Removes the directory `name` in `parent` with everything in it; links inside are removed as
 * links, never followed. */
kStatus RemoveTree(int parent, const char* name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus(errno);
    DIR* d = fdopendir(fd);
    // On success the DIR owns fd and closedir closes it; only on failure is it closed by hand.
    if (!d)
    {
        close(fd);
        return ErrnoStatus(errno);
    }
    kStatus status = kOK;
    // Names are gathered before anything is deleted, since changing a directory during readdir may
    // affect what it still returns.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    for (const std::string& entry : names)
    {
        struct stat st;
        // An entry that cannot be examined is passed over; if it is still there, removing the
        // directory below fails and reports that.
        if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kStatus s = S_ISDIR(st.st_mode) ? RemoveTree(fd, entry.c_str())
                                         : (unlinkat(fd, entry.c_str(), 0) == 0 ? kOK : ErrnoStatus(errno));
        // The first error is kept, but the remaining entries are still removed.
        if (s != kOK && status == kOK) status = s;
    }
    // Only now, because the loop uses fd as the base for each entry. Every level of nesting thus
    // holds one descriptor open during the recursion.
    closedir(d);
    if (status == kOK && unlinkat(parent, name, AT_REMOVEDIR) != 0) status = ErrnoStatus(errno);
    return status;
}
}
}

kFx(kStatus) kFile_Construct(kFile* file, const kChar* path, k32s mode, kAlloc allocator)
{
    kFAULT_POINT("kFile_Construct");
    if (!file) return kERROR_PARAMETER;
    const char* text = nullptr;
    int flags = 0;
    if (!xk::ModeOf(mode, &text, &flags)) return kERROR_PARAMETER;
    int fd = -1;
    // The file is opened before the object is made, so a bad path or mode costs no allocation.
    // From here on each failure has to close fd.
    kStatus status = xk::OpenFileBeneath(path, flags, &fd);
    if (status != kOK) return status;

    xk::BindStreamRelease();
    kObject object = nullptr;
    status = xkObject_Construct(&object, kTypeOf(kFile), sizeof(xk::FileObject), allocator);
    if (status != kOK)
    {
        close(fd);
        return status;
    }
    xk::FileObject* f = static_cast<xk::FileObject*>(object);
    f->base.ops = &xk::fileOps;
    f->mode = mode;
    // On success the FILE owns fd, and fclose will close it.
    f->handle = fdopen(fd, text);
    if (!f->handle)
    {
        // Read before close, which may overwrite errno. The handle is still null, so destroying
        // the object does not close fd a second time.
        status = xk::ErrnoStatus(errno);
        close(fd);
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
    // The count is cleared for an invalid file too, so a caller never reads a stale value.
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
    // Closing twice gives kERROR_CLOSED.
    if (!f->handle) return f->closed ? kERROR_CLOSED : kERROR_PARAMETER;
    return xk::CloseHandle(f);
}

kFx(k64u) kFile_Length(kFile file)
{
    xk::FileObject* f = xk::AsFile(file);
    if (!f || !f->handle) return 0;
    // fstat sees only what has left the stdio buffer: without the flush, 100 bytes just written to
    // a new file could still show as length 0.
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
    xk::Beneath at;
    xk::EntryKind kind;
    // A directory, a link and a path that cannot be resolved all give kFALSE.
    return xk::Locate(path, &at, &kind) == kOK && kind == xk::kEntryFile ? kTRUE : kFALSE;
}

kFx(kStatus) kFile_Delete(const kChar* path)
{
    kFAULT_POINT("kFile_Delete");
    xk::Beneath at;
    xk::EntryKind kind;
    kStatus status = xk::Locate(path, &at, &kind);
    if (status != kOK) return status;
    if (kind == xk::kEntryLink) return kERROR_PERMISSION;
    // Covers a missing entry as well as a directory, which kDirectory_Delete handles.
    if (kind != xk::kEntryFile) return kERROR_NOT_FOUND;
    return unlinkat(at.dir, at.name.c_str(), 0) == 0 ? kOK : xk::ErrnoStatus(errno);
}

kFx(kStatus) kFile_Copy(const kChar* source, const kChar* destination)
{
    kFAULT_POINT("kFile_Copy");
    xk::Beneath from, to;
    xk::EntryKind fromKind, toKind;
    kStatus status = xk::Locate(source, &from, &fromKind);
    if (status != kOK) return status;
    if ((status = xk::Locate(destination, &to, &toKind)) != kOK) return status;
    // Both ends are checked before the destination is opened, as opening it truncates it.
    if (fromKind == xk::kEntryLink || toKind == xk::kEntryLink) return kERROR_PERMISSION;
    if (fromKind != xk::kEntryFile) return kERROR_NOT_FOUND;
    int in = -1, out = -1;
    // The source comes first, so a source that cannot be opened leaves the destination untouched.
    if ((status = xk::OpenFileBeneath(source, O_RDONLY, &in)) != kOK) return status;
    if ((status = xk::OpenFileBeneath(destination, O_WRONLY | O_CREAT | O_TRUNC, &out)) != kOK)
    {
        close(in);
        return status;
    }
    status = xk::CopyBytes(in, out);
    close(in);
    // Some file systems report a failed write only on close. An earlier copy error takes
    // precedence.
    if (close(out) != 0 && status == kOK) status = kERROR_IO;
    return status;
}

kFx(kStatus) kFile_Move(const kChar* source, const kChar* destination)
{
    kFAULT_POINT("kFile_Move");
    xk::Beneath from, to;
    xk::EntryKind fromKind, toKind;
    kStatus status = xk::Locate(source, &from, &fromKind);
    if (status != kOK) return status;
    if ((status = xk::Locate(destination, &to, &toKind)) != kOK) return status;
    if (fromKind == xk::kEntryLink || toKind == xk::kEntryLink) return kERROR_PERMISSION;
    if (fromKind != xk::kEntryFile) return kERROR_NOT_FOUND;
    // The root has an empty name, which leaves renameat nothing to act on.
    if (to.isRoot) return kERROR_PERMISSION;
    // Replaces an existing destination file in one step. It cannot cross file systems: that gives
    // EXDEV, which ErrnoStatus turns into kERROR_PERMISSION.
    return renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) == 0 ? kOK : xk::ErrnoStatus(errno);
}

// On success the caller owns the block. An empty file gives kOK with a null block and size 0, and
// on failure neither output is written.
kFx(kStatus) kFile_Load(const kChar* path, void* data, kSize* size, kAlloc allocator)
{
    kFAULT_POINT("kFile_Load");
    if (!data || !size) return kERROR_PARAMETER;
    kFile file = nullptr;
    kStatus status = kFile_Construct(&file, path, kFILE_MODE_READ, allocator);
    if (status != kOK) return status;
    k64u length = kFile_Length(file);
    // Fetched while the file still exists, so the block is taken from and returned to the same
    // allocator even after the file is destroyed.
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
    // Closed explicitly because destroying the file drops the status, and buffered bytes may fail
    // only now. A write error still wins over the close result.
    kStatus closed = kFile_Close(file);
    kObject_Destroy(file);
    return status != kOK ? status : closed;
}

/* ---- directories ------------------------------------------------------------------------ */

kFx(kStatus) kDirectory_Create(const kChar* path)
{
    kFAULT_POINT("kDirectory_Create");
    xk::Beneath at;
    xk::EntryKind kind;
    // Passing true makes missing parent directories on the way; the last one is made below.
    kStatus status = xk::Locate(path, &at, &kind, true);
    if (status != kOK) return status;
    if (kind == xk::kEntryMissing)
    {
        if (mkdirat(at.dir, at.name.c_str(), 0777) == 0) return kOK;
        // EEXIST means that something appeared after the first look, so its kind is read again. If
        // it is a directory, the call still succeeds.
        if (errno != EEXIST) return xk::ErrnoStatus(errno);
        if ((status = xk::KindBeneath(at, &kind)) != kOK) return status;
    }
    if (kind == xk::kEntryLink) return kERROR_PERMISSION;
    // Creating a directory that already exists is a success; a file in its place is not.
    return kind == xk::kEntryDirectory ? kOK : kERROR_ALREADY_EXISTS;
}

kFx(kBool) kDirectory_Exists(const kChar* path)
{
    xk::Beneath at;
    xk::EntryKind kind;
    return xk::Locate(path, &at, &kind) == kOK && kind == xk::kEntryDirectory ? kTRUE : kFALSE;
}

kFx(kStatus) kDirectory_Delete(const kChar* path)
{
    kFAULT_POINT("kDirectory_Delete");
    xk::Beneath at;
    xk::EntryKind kind;
    kStatus status = xk::Locate(path, &at, &kind);
    if (status != kOK) return status;
    // The root itself can never be deleted through this call.
    if (at.isRoot || kind == xk::kEntryLink) return kERROR_PERMISSION;
    if (kind != xk::kEntryDirectory) return kERROR_NOT_FOUND;
    return xk::RemoveTree(at.dir, at.name.c_str());
}

namespace xk
{
namespace
{
// Appends the names in path to list, which must hold kString items. The list is not emptied first,
// and names added before a failure stay in it.
kStatus List(const kChar* path, const kChar* filter, bool directories, kArrayList list)
{
    if (!list || kArrayList_ItemType(list) != kTypeOf(kString)) return kERROR_PARAMETER;
    Beneath at;
    EntryKind kind;
    kStatus status = Locate(path, &at, &kind);
    if (status != kOK) return status;
    if (kind == kEntryLink) return kERROR_PERMISSION;
    if (kind != kEntryDirectory) return kERROR_NOT_FOUND;
    // The root has no name to open, so its descriptor is duplicated: closedir closes fd, and at
    // closes its own in its destructor.
    int fd = at.isRoot ? dup(at.dir) : openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus(errno);
    DIR* d = fdopendir(fd);
    if (!d)
    {
        close(fd);
        return ErrnoStatus(errno);
    }

    // Links are neither files nor directories here: they are not followed.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool file = S_ISREG(st.st_mode);
        const bool dir = S_ISDIR(st.st_mode);
        if (!file && !(directories && dir)) continue;
        // The filter is a shell pattern applied to directories as well. With flags 0, a pattern
        // such as *.txt also matches a name with a leading dot.
        if (filter && *filter && fnmatch(filter, e->d_name, 0) != 0) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives no fixed order. The sort compares bytes, so B comes before a.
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
            // The list did not take the string, so it has to be destroyed here.
            kObject_Destroy(text);
            return status;
        }
    }
    return kOK;
}
}
}

// Lists regular files only; kDirectory_ListEntries adds directories and the filter.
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
