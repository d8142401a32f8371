/* Internals shared by the stream, file, serializer and XML services. */
#ifndef XK_SERVICES_H
#define XK_SERVICES_H

#include "../kObjectImpl.h"
#include <kApi/kStream.h>
#include <mutex>
#include <string>
#include <vector>

namespace xk
{
/* Operations of one kind of stream. `read` takes between min and max bytes and reports how many. */
struct StreamOps
{
    kStatus (*read)(kStream stream, void* buffer, kSize minCount, kSize maxCount, kSize* count);
    kStatus (*write)(kStream stream, const void* buffer, kSize size);
    kStatus (*seek)(kStream stream, k64s offset, k32s origin);
    kStatus (*flush)(kStream stream);
    k64u (*position)(kStream stream);
    kSize (*readBuffer)(kStream stream);
    void (*release)(kStream stream);
};

/* Every stream object starts like this. */
struct StreamObject
{
    kObjectHeader header;
    const StreamOps* ops;       /* null while half-built */
};

inline StreamObject* AsStream(kStream stream) { return Cast<StreamObject>(stream, kTypeOf(kStream)); }

/* Binds `release` to method slot 0 of `type` once; done without a fault point, so a failure
 * injected into type calls cannot leave objects that are never released. */
inline void BindRelease(kType type, xkObjectReleaseFx release)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (type->methods[0] != reinterpret_cast<void*>(release))
    {
        type->methods[0] = reinterpret_cast<void*>(release);
        type->methodNames[0] = "VRelease";
    }
}

/* Binds the release of every stream kind (kStream's slot 0, which kMemory and kFile inherit). */
void BindStreamRelease();

/* Maps a platform path onto the host (see kPath.h). `isRoot` tells whether it names the user or
 * platform directory itself. */
kStatus MapPath(const char* path, std::string* host, bool* isRoot = nullptr);

/* The host directory of a platform path and the segments below it ("." and ".." resolved;
 * climbing above the root is refused). */
kStatus SplitPath(const char* path, std::string* root, std::vector<std::string>* segments);

/* A platform path opened down to the directory holding its last component: `dir` is open on
 * that directory, `name` is the last component (empty for the root itself). No directory on the
 * way is a link (kERROR_PERMISSION otherwise); the root may be one. With `createDirectories`
 * missing directories on the way are made. */
struct Beneath
{
    int dir = -1;
    std::string name;
    bool isRoot = false;
    Beneath() = default;
    ~Beneath();
    Beneath(const Beneath&) = delete;
    Beneath& operator=(const Beneath&) = delete;
};
kStatus OpenBeneath(const char* path, bool createDirectories, Beneath* out);

/* Opens a file below the root with open(2) flags; a link as the last component is refused
 * (kERROR_PERMISSION), a directory gives kERROR_PARAMETER. */
kStatus OpenFileBeneath(const char* path, int flags, int* fd);

enum EntryKind { kEntryMissing, kEntryFile, kEntryDirectory, kEntryLink, kEntryOther };
/* What the last component is, without following it. */
kStatus KindBeneath(const Beneath& at, EntryKind* kind);

/* The status for an errno of a file call. */
kStatus ErrnoStatus(int error);

/* Copies a text into a caller's buffer; kERROR_OVERFLOW when cut. */
kStatus CopyOut(const std::string& text, kChar* out, kSize capacity);
}

#endif
