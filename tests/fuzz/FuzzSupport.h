/* Shared pieces of the fuzz targets: a scratch user directory that "/user" maps to for the whole
 * run (made once under the temporary directory, removed at exit), a byte reader over the input,
 * and the check that stops the run on a broken promise. */
#ifndef QDK_FUZZ_SUPPORT_H
#define QDK_FUZZ_SUPPORT_H

#include <kApi/kObject.h>
#include <kApi/kPath.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz
{
/* A broken promise of the code under test: stop with the message, so that libFuzzer keeps the
 * input as a crash. */
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what)
{
    if (!condition) Fail(what);
}

class UserDirectory
{
public:
    static UserDirectory& Get()
    {
        static UserDirectory dir;
        return dir;
    }
    const std::string& Path() const { return _path; }

    /* Writes bytes into the directory under `name` and gives its platform path ("/user/NAME"). */
    std::string Write(const std::string& name, const void* data, std::size_t size) const
    {
        std::ofstream out(_path + "/" + name, std::ios::binary | std::ios::trunc);
        if (size) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return "/user/" + name;
    }

    /* Empties the directory (left as it was made for the next input). */
    void Clear() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(_path, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    UserDirectory(const UserDirectory&) = delete;
    UserDirectory& operator=(const UserDirectory&) = delete;

private:
    UserDirectory()
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/qdk-fuzz-XXXXXX";
        if (!mkdtemp(base.data())) Fail("no temporary directory");
        _path = base;
        if (kPath_SetUserRoot(_path.c_str()) != kOK) Fail("cannot set the user root");
    }
    ~UserDirectory()
    {
        kPath_SetUserRoot(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    std::string _path;
};

/* A failing platform call inside a reader: `read` runs once to count the platform calls it makes,
 * then again with one of them, picked from the input's bytes, failing with kERROR_MEMORY. Gives
 * false when the read made no platform call (the second run did not happen). The caller then
 * checks that the second run failed or gave what the first gave. */
template <typename Read>
bool WithOneCallFailing(const uint8_t* data, std::size_t size, Read read)
{
    kFault_ArmAny(~static_cast<k64u>(0), kERROR_MEMORY);
    read(false);
    const k64u passes = kFault_AnyPasses();
    kFault_Reset();
    if (passes == 0) return false;
    k64u hash = 1469598103934665603ull;   /* FNV-1a: the same input fails the same call */
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    kFault_ArmAny(1 + hash % passes, kERROR_MEMORY);
    read(true);
    kFault_Reset();
    return true;
}

/* Takes values off the front of the input; past the end every value is 0. */
class Bytes
{
public:
    Bytes(const uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::size_t Left() const { return _size - _at; }
    bool Empty() const { return _at >= _size; }
    uint8_t U8()
    {
        return _at < _size ? _data[_at++] : 0;
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    /* Up to `most` bytes, ended early by a 0 byte (which is consumed). */
    std::string Text(std::size_t most)
    {
        std::string text;
        while (!Empty() && text.size() < most)
        {
            const char c = static_cast<char>(U8());
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    /* Whatever is left. */
    std::string Rest()
    {
        std::string rest(reinterpret_cast<const char*>(_data + _at), _size - _at);
        _at = _size;
        return rest;
    }
    const uint8_t* Here() const { return _data + _at; }
    void Skip(std::size_t n) { _at = n > Left() ? _size : _at + n; }

private:
    const uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};
}

#endif
