/* Platform paths and their place on the host. */
#include <kApi/kPath.h>
#include "xkServices.h"
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace xk
{
namespace
{
struct Roots
{
    std::mutex mutex;
    std::string user, platform;         /* empty: not chosen yet */
};

Roots& TheRoots()
{
    static Roots* roots = new Roots;   /* used by late destructors too */
    return *roots;
}

std::string Absolute(const std::string& dir)
{
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(dir), ec);
    return (ec ? fs::path(dir) : p).lexically_normal().string();
}

std::string DefaultUser()
{
    const char* env = std::getenv("QDK_USER_DIR");
    if (env && *env) return Absolute(env);
    return Absolute("user");
}

std::string DefaultPlatform() { return Absolute("platform-files"); }

/* The root, chosen on first use; trailing separators dropped. */
std::string RootOf(bool user)
{
    Roots& r = TheRoots();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::string& root = user ? r.user : r.platform;
    if (root.empty()) root = user ? DefaultUser() : DefaultPlatform();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

kStatus SetRoot(bool user, const kChar* dir)
{
    Roots& r = TheRoots();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::string& root = user ? r.user : r.platform;
    if (!dir) root.clear();
    else if (!*dir) return kERROR_PARAMETER;
    else root = Absolute(dir);
    return kOK;
}
}

kStatus SplitPath(const char* path, std::string* root, std::vector<std::string>* segments)
{
    if (!path || !*path || !root || !segments) return kERROR_PARAMETER;
    std::string p(path);
    bool user = false;
    std::string rest = p;
    if (p == "/user" || p.compare(0, 6, "/user/") == 0)
    {
        user = true;
        rest = p.substr(5);
    }

    segments->clear();
    size_t i = 0;
    while (i <= rest.size())
    {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string seg = rest.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..")
        {
            if (segments->empty()) return kERROR_PERMISSION;
            segments->pop_back();
            continue;
        }
        segments->push_back(seg);
    }
    *root = RootOf(user);
    return kOK;
}

kStatus MapPath(const char* path, std::string* host, bool* isRoot)
{
    if (!host) return kERROR_PARAMETER;
    std::string root;
    std::vector<std::string> segments;
    kStatus status = SplitPath(path, &root, &segments);
    if (status != kOK) return status;
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string out = root;
    for (const auto& seg : segments) out += "/" + seg;
    *host = out;
    if (isRoot) *isRoot = segments.empty();
    return kOK;
}

kStatus CopyOut(const std::string& text, kChar* out, kSize capacity)
{
    if (!out || capacity == 0) return kERROR_PARAMETER;
    kSize n = text.size();
    kStatus status = kOK;
    if (n + 1 > capacity)
    {
        n = capacity - 1;
        status = kERROR_OVERFLOW;
    }
    text.copy(out, n);
    out[n] = 0;
    return status;
}
}

kFx(kStatus) kPath_SetUserRoot(const kChar* hostDirectory)
{
    kFAULT_POINT("kPath_SetUserRoot");
    return xk::SetRoot(true, hostDirectory);
}

kFx(const kChar*) kPath_UserRoot(void)
{
    static thread_local std::string copy;
    copy = xk::RootOf(true);
    return copy.c_str();
}

kFx(kStatus) kPath_SetPlatformRoot(const kChar* hostDirectory)
{
    kFAULT_POINT("kPath_SetPlatformRoot");
    return xk::SetRoot(false, hostDirectory);
}

kFx(const kChar*) kPath_PlatformRoot(void)
{
    static thread_local std::string copy;
    copy = xk::RootOf(false);
    return copy.c_str();
}

kFx(kStatus) kPath_ToHost(const kChar* platformPath, kChar* hostPath, kSize capacity)
{
    kFAULT_POINT("kPath_ToHost");
    if (!hostPath || capacity == 0) return kERROR_PARAMETER;
    std::string host;
    kStatus status = xk::MapPath(platformPath, &host);
    if (status != kOK) return status;
    return xk::CopyOut(host, hostPath, capacity);
}

kFx(kStatus) kPath_ToNative(const kChar* platformPath, kChar* hostPath, kSize capacity)
{
    kFAULT_POINT("kPath_ToNative");
    return kPath_ToHost(platformPath, hostPath, capacity);
}

kFx(kStatus) kPath_Combine(const kChar* directory, const kChar* name, kChar* path, kSize capacity)
{
    kFAULT_POINT("kPath_Combine");
    if (!directory || !name || !path || capacity == 0) return kERROR_PARAMETER;
    std::string d(directory), n(name);
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    std::string out;
    if (d.empty()) out = n;
    else if (n.empty()) out = d;
    else out = (d.back() == '/') ? d + n : d + "/" + n;
    return xk::CopyOut(out, path, capacity);
}

kFx(kStatus) kPath_Directory(const kChar* path, kChar* directory, kSize capacity)
{
    kFAULT_POINT("kPath_Directory");
    if (!path || !directory || capacity == 0) return kERROR_PARAMETER;
    std::string p(path);
    size_t slash = p.rfind('/');
    std::string out;
    if (slash == std::string::npos) out = "";
    else if (slash == 0) out = "/";
    else out = p.substr(0, slash);
    return xk::CopyOut(out, directory, capacity);
}

kFx(kStatus) kPath_FileName(const kChar* path, kChar* name, kSize capacity)
{
    kFAULT_POINT("kPath_FileName");
    if (!path || !name || capacity == 0) return kERROR_PARAMETER;
    std::string p(path);
    size_t slash = p.rfind('/');
    return xk::CopyOut(slash == std::string::npos ? p : p.substr(slash + 1), name, capacity);
}

kFx(kStatus) kPath_BaseName(const kChar* path, kChar* name, kSize capacity)
{
    kFAULT_POINT("kPath_BaseName");
    return kPath_FileName(path, name, capacity);
}

kFx(kStatus) kPath_Extension(const kChar* path, kChar* extension, kSize capacity)
{
    kFAULT_POINT("kPath_Extension");
    if (!path || !extension || capacity == 0) return kERROR_PARAMETER;
    std::string p(path);
    size_t slash = p.rfind('/');
    std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = file.rfind('.');
    return xk::CopyOut(dot == std::string::npos ? std::string() : file.substr(dot + 1), extension, capacity);
}
