/* How the tool framework and the message library make their objects: a header followed by a
 * pointer to the object's C++ state. The state lives on the C++ heap; the block itself comes
 * from the object's allocator, so counting allocators see every object. */
#ifndef QV_OBJECT_H
#define QV_OBJECT_H

#include <kApi/kObject.h>
#include <kApi/kAssembly.h>
#include "../kCore/kObjectImpl.h"
#include <atomic>
#include <mutex>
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

/* A platform class of `objectSize` bytes whose slot 0 is `release`, or null. A class that does
 * not register whole is forgotten again, so that its name never resolves to a class that would
 * leave its objects' state behind. */
inline kType DefineClass(const char* name, kType base, kSize objectSize, kStatus (*release)(kObject))
{
    kType type = xkType_DefineClass(name, base, objectSize);
    if (!type) return nullptr;
    if (xkType_AddVMethod(type, 0, reinterpret_cast<void*>(release), "VRelease") != kOK)
    {
        xk::ForgetClassName(type);
        return nullptr;
    }
    return type;
}

/* A class registered on first use. Only a class that registered whole is kept: after a failure
 * each call tries afresh (and constructions fail meanwhile). */
class TypeOnce
{
public:
    template <class Define>
    kType Get(Define&& define)
    {
        kType type = _type.load(std::memory_order_acquire);
        if (type) return type;
        std::lock_guard<std::mutex> lock(_mutex);
        type = _type.load(std::memory_order_relaxed);
        if (!type)
        {
            type = define();
            _type.store(type, std::memory_order_release);
        }
        return type;
    }

private:
    std::atomic<kType> _type{nullptr};
    std::mutex _mutex;
};

/* A platform class whose slot 0 deletes the state; a class with a base needs that base. */
inline kType Define(const char* name)
{
    return DefineClass(name, nullptr, sizeof(Holder), &ReleaseHolder);
}
inline kType Define(const char* name, kType base)
{
    return base ? DefineClass(name, base, sizeof(Holder), &ReleaseHolder) : nullptr;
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
