/* How the tool framework and the message library make their objects: a header followed by a
 * pointer to the object's C++ state. The state lives on the C++ heap; the block itself comes
 * from the object's allocator, so counting allocators see every object. */
#ifndef QV_OBJECT_H
#define QV_OBJECT_H

#include <kApi/kObject.h>
#include <new>

namespace xobj
{
struct Impl
{
    virtual ~Impl() = default;
};

struct Holder
{
    kObjectHeader header;
    Impl* impl;
};

inline kStatus ReleaseHolder(kObject object)
{
    Holder* holder = static_cast<Holder*>(object);
    delete holder->impl;
    holder->impl = nullptr;
    return kOK;
}

/* A platform class whose slot 0 deletes the state. */
inline kType Define(const char* name, kType base)
{
    kType type = xkType_DefineClass(name, base, sizeof(Holder));
    if (type) xkType_AddVMethod(type, 0, reinterpret_cast<void*>(&ReleaseHolder), "VRelease");
    return type;
}

/* Takes `impl` over in every case. */
inline kStatus Make(kObject* object, kType type, kAlloc alloc, Impl* impl)
{
    if (!impl) return kERROR_MEMORY;
    kObject made = nullptr;
    kStatus status = xkObject_Construct(&made, type, sizeof(Holder), alloc);
    if (status != kOK)
    {
        delete impl;
        return status;
    }
    static_cast<Holder*>(made)->impl = impl;
    *object = made;
    return kOK;
}

inline bool Is(kObject object, kType type)
{
    kType actual = kObject_Type(object);
    return actual && (actual == type || kType_Is(actual, type));
}

/* The state of a live object of `type` (or a derived class), else null. */
template <typename T>
inline T* Get(kObject object, kType type)
{
    if (!Is(object, type)) return nullptr;
    return static_cast<T*>(static_cast<Holder*>(object)->impl);
}

/* Entries owned by an object (parameters, items, ...) start with a magic word, so that a
 * handle of the wrong kind is refused instead of misread. */
template <typename T>
inline T* Entry(const void* handle)
{
    if (!handle) return nullptr;
    const T* entry = static_cast<const T*>(handle);
    return entry->magic == T::kMagic ? const_cast<T*>(entry) : nullptr;
}
}

#endif
