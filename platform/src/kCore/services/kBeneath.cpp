/* Host files under the user and platform directories, reached without following a link.
 *
 * Mapping a path by its text alone is not enough: a link inside the user directory could lead
 * anywhere. So every directory on the way is opened relative to the one before it, refusing a
 * link, and the last component is acted on relative to its directory with the *at calls. Where
 * the kernel has openat2 the walk to the last directory is one call (no link, never above the
 * root); elsewhere, or when a missing directory is to be made, it goes component by component. */
#include "xkServices.h"
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace xk
{
namespace
{
/* Set QDK_PATH_WALK=1 to always take the component walk (the path a kernel without openat2
 * takes). */
bool WalkOnly()
{
    const char* env = std::getenv("QDK_PATH_WALK");
    return env && *env == '1';
}

std::atomic<bool> noOpenat2{false};

bool IsLinkAt(int dir, const char* name)
{
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

/* Opens the directory `name` inside `dir`; refuses a link; makes it first when asked. */
kStatus OpenChild(int dir, const std::string& name, bool create, int* out)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            *out = fd;
            return kOK;
        }
        const int error = errno;
        if (error == ELOOP || IsLinkAt(dir, name.c_str())) return kERROR_PERMISSION;
        if (error == ENOENT && create && attempt == 0)
        {
            if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return ErrnoStatus(errno);
            continue;
        }
        return ErrnoStatus(error);
    }
    return kERROR_IO;
}

/* One call from the root to the directory `relative`, or -1 with errno. */
int Openat2(int root, const std::string& relative)
{
    struct open_how how;
    std::memset(&how, 0, sizeof(how));
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return (int)syscall(SYS_openat2, root, relative.c_str(), &how, sizeof(how));
}
}

kStatus ErrnoStatus(int error)
{
    switch (error)
    {
    case ENOENT: case ENOTDIR: return kERROR_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case ELOOP: case EXDEV: return kERROR_PERMISSION;
    case ENOMEM: return kERROR_MEMORY;
    default: return kERROR_IO;
    }
}

Beneath::~Beneath()
{
    if (dir >= 0) close(dir);
}

kStatus OpenBeneath(const char* path, bool createDirectories, Beneath* out)
{
    if (!out) return kERROR_PARAMETER;
    std::string root;
    std::vector<std::string> segments;
    kStatus status = SplitPath(path, &root, &segments);
    if (status != kOK) return status;

    // The root itself may be a link: it is the host's choice.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return ErrnoStatus(errno);

    out->isRoot = segments.empty();
    out->name = segments.empty() ? std::string() : segments.back();
    const size_t parents = segments.empty() ? 0 : segments.size() - 1;
    if (parents == 0)
    {
        out->dir = dir;
        return kOK;
    }

    if (!WalkOnly() && !noOpenat2.load(std::memory_order_relaxed))
    {
        std::string relative = segments[0];
        for (size_t i = 1; i < parents; ++i) relative += "/" + segments[i];
        int fd = Openat2(dir, relative);
        if (fd >= 0)
        {
            close(dir);
            out->dir = fd;
            return kOK;
        }
        const int error = errno;
        if (error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG)
        {
            noOpenat2.store(true, std::memory_order_relaxed);   // not on this kernel (or not allowed)
        }
        else if (!(error == ENOENT && createDirectories))
        {
            close(dir);
            return ErrnoStatus(error);
        }
    }

    for (size_t i = 0; i < parents; ++i)
    {
        int next = -1;
        status = OpenChild(dir, segments[i], createDirectories, &next);
        close(dir);
        if (status != kOK) return status;
        dir = next;
    }
    out->dir = dir;
    return kOK;
}

kStatus OpenFileBeneath(const char* path, int flags, int* fd)
{
    Beneath at;
    kStatus status = OpenBeneath(path, false, &at);
    if (status != kOK) return status;
    if (at.isRoot) return kERROR_PARAMETER;   // a directory
    int handle = openat(at.dir, at.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (handle < 0)
    {
        const int error = errno;
        if (error == EISDIR) return kERROR_PARAMETER;
        if (error == ELOOP || IsLinkAt(at.dir, at.name.c_str())) return kERROR_PERMISSION;
        return ErrnoStatus(error);
    }
    struct stat st;
    if (fstat(handle, &st) != 0 || S_ISDIR(st.st_mode))
    {
        close(handle);
        return kERROR_PARAMETER;
    }
    *fd = handle;
    return kOK;
}

kStatus KindBeneath(const Beneath& at, EntryKind* kind)
{
    if (at.isRoot)
    {
        *kind = kEntryDirectory;
        return kOK;
    }
    struct stat st;
    if (fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno != ENOENT) return ErrnoStatus(errno);
        *kind = kEntryMissing;
        return kOK;
    }
    *kind = S_ISLNK(st.st_mode) ? kEntryLink : S_ISREG(st.st_mode) ? kEntryFile : S_ISDIR(st.st_mode) ? kEntryDirectory : kEntryOther;
    return kOK;
}
}
