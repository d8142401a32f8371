/* Internals of the foundation library shared by its source files. */
#ifndef K_OBJECT_IMPL_H
#define K_OBJECT_IMPL_H

#include <kApi/kApi.h>
#include <string>
#include <new>
#include <cstring>

#define xkOBJECT_MAGIC  0x6B4F626Au   /* a live object */
#define xkDEAD_MAGIC    0x64456144u   /* written just before the block is freed */
#define xkTYPE_MAGIC    0x6B547970u

enum { xkTYPE_VALUE = 1, xkTYPE_CLASS = 2 };

/* Method slots per class; tool classes use indexes up to 27. */
#define xkMETHOD_CAPACITY 64

struct xkTypeStruct
{
    k32u magic = xkTYPE_MAGIC;
    int kind = xkTYPE_VALUE;
    kSize size = 0;                  /* item size of a value type, object size of a class */
    bool text = false;               /* kText16..kText256: copied up to the terminator */
    xkTypeStruct* base = nullptr;
    kAssembly assembly = nullptr;
    std::string name;
    void* methods[xkMETHOD_CAPACITY] = {};
    std::string methodNames[xkMETHOD_CAPACITY];
    void* staticData = nullptr;
    kStaticReleaseFx staticRelease = nullptr;
    xkObjectDisposeFx dispose = nullptr;
    xkObjectCloneFx clone = nullptr;
};

namespace xk
{
inline kObjectHeader* Header(kObject object) { return static_cast<kObjectHeader*>(object); }

inline bool IsObject(kObject object)
{
    return object && Header(object)->magic == xkOBJECT_MAGIC;
}

inline bool TypeIs(kType type, kType other)
{
    for (; type; type = type->base)
    {
        if (type == other) return true;
    }
    return false;
}

/* The object as its class struct when it is a live object of `type` (or derived), else null.
 * Cheap enough for item access: a magic check and a pointer compare. */
template <typename T>
inline T* Cast(kObject object, kType type)
{
    if (!IsObject(object)) return nullptr;
    kType actual = Header(object)->type;
    if (actual != type && !TypeIs(actual, type)) return nullptr;
    return static_cast<T*>(object);
}

inline bool IsRef(kType type) { return type && type->kind == xkTYPE_CLASS; }

/* Size of one item of this type inside a container: handles for classes. */
inline kSize ItemSize(kType type)
{
    if (!type) return 0;
    return type->kind == xkTYPE_CLASS ? sizeof(kObject) : type->size;
}

/* The allocator object itself for a null or given allocator; null when `alloc` is not one. */
kAlloc ResolveAlloc(kAlloc alloc);

/* Allocation without a fault point, for paths that must not fail half-way (release). */
void FreeBlock(kAlloc alloc, void* mem);

/* A buffer of count items (null for none), zeroed unless `zero` is false; fails on a size that
 * does not fit. */
kStatus NewBuffer(kAlloc alloc, kSize count, kSize itemSize, void** buffer, bool zero = true);

/* Releases (disposing) every non-null handle among `count` items and nulls them. */
void ReleaseItems(void* items, kSize count);
/* Shares every non-null handle among `count` items. */
void ShareItems(void* items, kSize count);

xkTypeStruct* NewValueType(const char* name, kSize size);
xkTypeStruct* NewClassType(const char* name, kType base, kSize size, kAssembly assembly,
                           xkObjectReleaseFx release, xkObjectDisposeFx dispose, xkObjectCloneFx clone);
/* Drops a class from the name lookup when the lookup still points at it. */
void ForgetClassName(kType type);

/* Fills a header and records the object as live (used for static objects). */
void InitStaticObject(kObject object, kType type, kAlloc alloc);

kStatus Finalize(kObject object, bool dispose);
/* One reference less, without a fault point (for cleanup paths). */
kStatus Release(kObject object, bool dispose);

/* Copies one item in: texts stop at the terminator, so a short literal can be given. */
inline void CopyItemIn(kType type, void* dest, const void* src, kSize itemSize);

/* Copies a text of a fixed-size text type (kText64, ...): stops at the terminator, zero-fills. */
inline void CopyText(char* dest, const char* src, kSize size)
{
    kSize i = 0;
    if (src)
    {
        for (; i + 1 < size && src[i]; ++i) dest[i] = src[i];
    }
    for (; i < size; ++i) dest[i] = 0;
}

inline void CopyItemIn(kType type, void* dest, const void* src, kSize itemSize)
{
    if (!src) { std::memset(dest, 0, itemSize); return; }
    if (type->text) CopyText(static_cast<char*>(dest), static_cast<const char*>(src), itemSize);
    else std::memcpy(dest, src, itemSize);
}
}

#endif
