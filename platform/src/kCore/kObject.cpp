/* Objects: construction, the live-object registry, reference counts, destruction and clones. */
#include "kObjectImpl.h"
#include <mutex>
#include <unordered_set>

namespace
{
/* The registry answers kObject_Is for any pointer, live or not, without touching its memory. */
struct Registry
{
    // Guards `live`; each function that touches the set holds it for the whole access.
    std::mutex mutex;
    // Addresses only; the set owns nothing and never dereferences them.
    std::unordered_set<const void*> live;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;   // outlives objects destroyed at exit
    return *registry;
}

void Register(const void* object)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.insert(object);
}

void Unregister(const void* object)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(object);
}

bool IsRegistered(const void* object)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.count(object) != 0;
}

// The nearest class in the base chain wins, and just that one function runs; a derived class with
// its own dispose has to cover what its base would have done. Null means that there is nothing to
// dispose.
xkObjectDisposeFx FindDispose(kType type)
{
    for (; type; type = type->base)
    {
        if (type->dispose) return type->dispose;
    }
    return nullptr;
}

// Uses the same nearest-first search; CloneImpl reports a null result as unsupported.
xkObjectCloneFx FindClone(kType type)
{
    for (; type; type = type->base)
    {
        if (type->clone) return type->clone;
    }
    return nullptr;
}
}

namespace xk
{
void InitStaticObject(kObject object, kType type, kAlloc alloc)
{
    kObjectHeader* header = Header(object);
    header->magic = xkOBJECT_MAGIC;
    header->refCount = 1 << 30;   // never reaches zero
    header->type = type;
    header->alloc = alloc;
    Register(object);
}

// Runs once the last reference is gone. The steps after a failing one still run, so the memory is
// freed in any case, and the first error is the one returned.
kStatus Finalize(kObject object, bool dispose)
{
    kObjectHeader* header = Header(object);
    kType type = header->type;
    kStatus status = kOK;
    // Dispose comes first because it walks the contents that the release function is about to
    // free, such as the nodes of a list.
    if (dispose)
    {
        if (xkObjectDisposeFx fx = FindDispose(type)) status = fx(object);
    }
    if (auto release = reinterpret_cast<xkObjectReleaseFx>(kType_VMethodAt(type, 0)))
    {
        kStatus s = release(object);
        if (status == kOK) status = s;
    }
    // Must precede FreeBlock: once the block is free, another thread could get the same address
    // for a new object, and a late erase would remove that one from the registry.
    Unregister(object);
    kAlloc alloc = header->alloc;
    header->magic = xkDEAD_MAGIC;
    FreeBlock(alloc, object);
    return status;
}

void ReleaseItems(void* items, kSize count)
{
    kObject* handles = static_cast<kObject*>(items);
    for (kSize i = 0; i < count; ++i)
    {
        if (handles[i])
        {
            Release(handles[i], true);
            // Nulled so that a repeated call cannot drop the same reference twice.
            handles[i] = nullptr;
        }
    }
}

// Counterpart of ReleaseItems for handles that were copied bytewise: each copy gets a reference of
// its own. Null handles are skipped.
void ShareItems(void* items, kSize count)
{
    kObject* handles = static_cast<kObject*>(items);
    for (kSize i = 0; i < count; ++i)
    {
        if (IsObject(handles[i])) kObject_Share(handles[i]);
    }
}
}

kFx(kStatus) xkObject_Construct(kObject* object, kType type, kSize size, kAlloc allocator)
{
    kFAULT_POINT("xkObject_Construct");
    if (!object || !type || type->kind != xkTYPE_CLASS) return kERROR_PARAMETER;
    // Size 0 means the size recorded for the class, which is what the list, map and string
    // constructors pass.
    if (size == 0) size = type->size;
    if (size < sizeof(kObjectHeader)) return kERROR_PARAMETER;
    kAlloc alloc = xk::ResolveAlloc(allocator);
    if (!alloc) return kERROR_PARAMETER;
    void* mem = nullptr;
    // The classes rely on zeroed memory: a new list has null ends, a new map no table and a new
    // string no characters.
    kStatus status = kAlloc_GetZero(alloc, size, &mem);
    if (status != kOK) return status;
    kObjectHeader* header = xk::Header(mem);
    header->magic = xkOBJECT_MAGIC;
    header->refCount = 1;
    header->type = type;
    header->alloc = alloc;
    // Registered after the header is filled, so whoever finds the address in the registry can read
    // a valid type.
    Register(mem);
    *object = mem;
    return kOK;
}

// IsObject reads the header, so the pointer must lead to readable memory; kObject_Is and
// kObject_IsLive ask the registry instead and accept any address.
kFx(kType) kObject_Type(kObject object)
{
    return xk::IsObject(object) ? xk::Header(object)->type : nullptr;
}

kFx(kAlloc) kObject_Alloc(kObject object)
{
    return xk::IsObject(object) ? xk::Header(object)->alloc : nullptr;
}

kFx(kBool) kObject_IsLive(kObject object)
{
    return object && IsRegistered(object);
}

kFx(kBool) kObject_Is(kObject object, kType type)
{
    if (!object || !type || !IsRegistered(object)) return kFALSE;
    return xk::TypeIs(xk::Header(object)->type, type);
}

// Just a snapshot when other threads share or release the object; 0 stands for a handle that is
// not an object.
kFx(k32s) kObject_RefCount(kObject object)
{
    return xk::IsObject(object) ? __atomic_load_n(&xk::Header(object)->refCount, __ATOMIC_SEQ_CST) : 0;
}

kFx(kStatus) kObject_Share(kObject object)
{
    kFAULT_POINT("kObject_Share");
    if (!xk::IsObject(object)) return kERROR_PARAMETER;
    __atomic_add_fetch(&xk::Header(object)->refCount, 1, __ATOMIC_SEQ_CST);
    return kOK;
}

namespace xk
{
kStatus Release(kObject object, bool dispose)
{
    if (!object) return kOK;
    if (!xk::IsObject(object)) return kERROR_PARAMETER;
    // The decrement and the test use one atomic result, so exactly one thread sees 0 and
    // finalizes. Going from 2 to 1 returns kOK and leaves the object alive, and `dispose` then has
    // no effect.
    k32s count = __atomic_sub_fetch(&xk::Header(object)->refCount, 1, __ATOMIC_SEQ_CST);
    if (count > 0) return kOK;
    if (count < 0) return kERROR_STATE;
    return xk::Finalize(object, dispose);
}
}

namespace
{
kStatus CloneImpl(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    if (!clone || !xk::IsObject(source)) return kERROR_PARAMETER;
    // Checked here for all classes, because the clone functions store the resolved allocator
    // without testing it.
    if (!xk::ResolveAlloc(objectAlloc) || !xk::ResolveAlloc(valueAlloc)) return kERROR_PARAMETER;
    xkObjectCloneFx fx = FindClone(xk::Header(source)->type);
    if (!fx) return kERROR_UNSUPPORTED;
    return fx(clone, source, objectAlloc, valueAlloc);
}
}

kFx(kStatus) xkObject_DestroyImpl(kObject object, kBool dispose)
{
    kFAULT_POINT("xkObject_DestroyImpl");
    return xk::Release(object, dispose != kFALSE);
}

// Frees a container without touching the references of its items, whereas kObject_Dispose drops
// those as well.
kFx(kStatus) kObject_Destroy(kObject object)
{
    kFAULT_POINT("kObject_Destroy");
    return xk::Release(object, false);
}

kFx(kStatus) kObject_Dispose(kObject object)
{
    kFAULT_POINT("kObject_Dispose");
    return xk::Release(object, true);
}

kFx(kStatus) xkObject_CloneImpl(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kFAULT_POINT("xkObject_CloneImpl");
    return CloneImpl(clone, source, objectAlloc, valueAlloc);
}

kFx(kStatus) kObject_Clone(kObject* clone, kObject source, kAlloc allocator)
{
    kFAULT_POINT("kObject_Clone");
    return CloneImpl(clone, source, allocator, allocator);
}

// Static objects set up through InitStaticObject are registered too and therefore count.
kFx(kSize) kObject_LiveCount(void)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.size();
}

// Returns the new value. A null pointer gives 0, which a caller cannot tell from a counter that
// reached 0.
kFx(k32s) xkAtomic32s_IncrementImpl(k32s* value)
{
    return value ? __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST) : 0;
}

kFx(k32s) xkAtomic32s_DecrementImpl(k32s* value)
{
    return value ? __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST) : 0;
}
