/* Allocators (system, application default, counting) and raw memory. */
#include "kObjectImpl.h"
#include <atomic>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{
// Hands out raw memory through allocator objects of two kinds: system ones that pass straight to
// the C heap, and counting ones that wrap another allocator and keep live totals of blocks and
// bytes. Public calls turn a handle into an AllocClass with AsAlloc, where null stands for the
// application allocator, and then go through Get or Free, which recurse down a chain of counting
// allocators until a system one is reached. A block must go back to the allocator it came from,
// since a counting block carries a hidden prefix. The kMem functions skip the handle and use the
// application allocator directly.
enum AllocKind { kindSystem = 1, kindCounting = 2 };

struct AllocClass
{
    kObjectHeader base;
    int kind;
    // Read only when kind is kindCounting; the two static allocators leave it null.
    kAlloc inner;
    // Atomic because several threads may allocate through one object. The two totals are updated
    // one after the other, so a reader in between can see the new block count with the old byte
    // count.
    std::atomic<k64s> blocks;
    std::atomic<k64s> bytes;
};

/* A counting block starts with its size, so a free can be counted without a lookup. */
struct CountPrefix
{
    // The size the caller asked for, without this prefix, so that Free subtracts exactly what Get
    // added.
    k64u size;
    k32u magic;
    k32u pad;
};
static_assert(sizeof(CountPrefix) == 16, "keeps 16-byte alignment of the block");
const k32u countMagic = 0x436E7441u;

// Ends the lifetime of the members, the atomics included; it does not free the object's own
// memory.
kStatus AllocRelease(kObject object)
{
    static_cast<AllocClass*>(object)->~AllocClass();
    return kOK;
}

AllocClass* StaticAlloc(int which)
{
    // Never destroyed: objects made at exit may still free through them.
    static AllocClass* system = []
    {
        AllocClass* a = new AllocClass();
        a->kind = kindSystem;
        xk::InitStaticObject(a, kTypeOf(kAlloc), nullptr);
        return a;
    }();
    static AllocClass* app = []
    {
#ifdef __GLIBC__
        // Frames make and drop the same frame-sized arrays over and over. Left to itself the C
        // heap maps each anew or hands a freed top back to the system, and every frame pays
        // again for the kernel faulting in and zeroing its pages. Arrays up to the largest
        // fixed limit come from the heap, and up to kKeptBytes of freed top stay for the next
        // frame (what is kept is counted in the resident size, which never exceeds the peak of
        // a frame by it).
        const int kHeapBlockLimit = 32 * 1024 * 1024;
        const int kKeptBytes = 128 * 1024 * 1024;
        // These settings apply to the C heap of the whole process, not just to this allocator.
        // Both statics are initialised on the first call whichever index is asked for, so a first
        // call to kAlloc_System applies them too.
        mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
        mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
        AllocClass* a = new AllocClass();
        a->kind = kindSystem;
        xk::InitStaticObject(a, kTypeOf(kAlloc), nullptr);
        return a;
    }();
    return which == 0 ? system : app;
}

// Null selects the application allocator. Callers test the result for null before using it.
AllocClass* AsAlloc(kAlloc alloc)
{
    return xk::Cast<AllocClass>(alloc ? alloc : kAlloc_App(), kTypeOf(kAlloc));
}

// Writes *mem only on success. For a counting allocator the request grows by the 16-byte prefix
// and the caller gets the address just past it: 100 bytes become a request for 116, and bytes
// rises by 100. If the inner allocator counts as well, it sees 116, asks for 132 and adds 116 to
// its own total.
kStatus Get(AllocClass* a, kSize size, void** mem, bool zero)
{
    // malloc(0) may return null, which would look like a failure here. A zero request therefore
    // becomes one byte, and is counted as one.
    if (size == 0) size = 1;
    if (a->kind == kindSystem)
    {
        void* p = zero ? std::calloc(1, size) : std::malloc(size);
        if (!p) return kERROR_MEMORY;
        *mem = p;
        return kOK;
    }
    AllocClass* inner = AsAlloc(a->inner);
    if (!inner) return kERROR_PARAMETER;
    void* raw = nullptr;
    kStatus status = Get(inner, size + sizeof(CountPrefix), &raw, zero);
    if (status != kOK) return status;
    CountPrefix* prefix = static_cast<CountPrefix*>(raw);
    prefix->size = size;
    prefix->magic = countMagic;
    prefix->pad = 0;
    // Counted only once the inner request has succeeded, so a failed one leaves the totals alone.
    a->blocks.fetch_add(1);
    a->bytes.fetch_add(static_cast<k64s>(size));
    *mem = prefix + 1;
    return kOK;
}

// Reverses Get: steps back over the prefix, checks it, lowers the totals by the stored size and
// passes the start of the prefix to the inner allocator, as that is the address the inner one
// handed out. Null is accepted and changes nothing.
kStatus Free(AllocClass* a, void* mem)
{
    if (!mem) return kOK;
    if (a->kind == kindSystem)
    {
        std::free(mem);
        return kOK;
    }
    CountPrefix* prefix = static_cast<CountPrefix*>(mem) - 1;
    if (prefix->magic != countMagic) return kERROR_PARAMETER;   // not one of this allocator's blocks
    // Cleared while the prefix still belongs to this allocator, so the mark is gone before the
    // memory goes back.
    prefix->magic = 0;
    a->blocks.fetch_sub(1);
    a->bytes.fetch_sub(static_cast<k64s>(prefix->size));
    AllocClass* inner = AsAlloc(a->inner);
    return inner ? Free(inner, prefix) : kERROR_PARAMETER;
}
}

kFx(kType) xkkAlloc_Type(void)
{
    static kType type = xk::NewClassType("kAlloc", kTypeOf(kObject), sizeof(AllocClass), nullptr, AllocRelease, nullptr, nullptr);
    return type;
}

namespace xk
{
kAlloc ResolveAlloc(kAlloc alloc) { return AsAlloc(alloc); }

// Leaves *buffer null with kOK when there is nothing to store, so callers must not read a null
// buffer as failure. It is also null after an error.
kStatus NewBuffer(kAlloc alloc, kSize count, kSize itemSize, void** buffer, bool zero)
{
    *buffer = nullptr;
    if (count == 0 || itemSize == 0) return kOK;
    // Tests by division because the product itself could wrap. With 8-byte items, any count above
    // SIZE_MAX / 8 is refused.
    if (count > SIZE_MAX / itemSize) return kERROR_PARAMETER;
    return zero ? kAlloc_GetZero(alloc, count * itemSize, buffer) : kAlloc_Get(alloc, count * itemSize, buffer);
}

// Drops the status, for release paths that have no use for it. A null block is fine, which lets
// empty arrays pass their data pointer unchecked.
void FreeBlock(kAlloc alloc, void* mem)
{
    AllocClass* a = AsAlloc(alloc);
    if (a) Free(a, mem);
}
}

kFx(kAlloc) kAlloc_System(void) { return StaticAlloc(0); }
kFx(kAlloc) kAlloc_App(void) { return StaticAlloc(1); }

kFx(kStatus) kAlloc_Get(kAlloc alloc, kSize size, void* mem)
{
    kFAULT_POINT("kAlloc_Get");
    AllocClass* a = AsAlloc(alloc);
    if (!a || !mem) return kERROR_PARAMETER;
    return Get(a, size, static_cast<void**>(mem), false);
}

kFx(kStatus) kAlloc_GetZero(kAlloc alloc, kSize size, void* mem)
{
    kFAULT_POINT("kAlloc_GetZero");
    AllocClass* a = AsAlloc(alloc);
    if (!a || !mem) return kERROR_PARAMETER;
    return Get(a, size, static_cast<void**>(mem), true);
}

kFx(kStatus) kAlloc_Free(kAlloc alloc, void* mem)
{
    kFAULT_POINT("kAlloc_Free");
    AllocClass* a = AsAlloc(alloc);
    if (!a) return kERROR_PARAMETER;
    return Free(a, mem);
}

// Takes the address of the caller's pointer. The pointer is cleared only if the free succeeded, so
// a refused block is still known to the caller.
kFx(kStatus) kAlloc_FreeRef(kAlloc alloc, void* mem)
{
    kFAULT_POINT("kAlloc_FreeRef");
    AllocClass* a = AsAlloc(alloc);
    if (!a || !mem) return kERROR_PARAMETER;
    void** slot = static_cast<void**>(mem);
    kStatus status = Free(a, *slot);
    if (status == kOK) *slot = nullptr;
    return status;
}

// Wraps inner, or the application allocator when inner is null. The handle is stored without
// taking a reference here, and every later Get and Free goes through it, so inner has to outlive
// the blocks.
kFx(kStatus) kCountingAlloc_Construct(kAlloc* alloc, kAlloc inner)
{
    kFAULT_POINT("kCountingAlloc_Construct");
    if (!alloc) return kERROR_PARAMETER;
    if (!AsAlloc(inner)) return kERROR_PARAMETER;
    kObject object = nullptr;
    // The object itself comes from the system allocator and so never shows up in its own totals.
    kStatus status = xkObject_Construct(&object, kTypeOf(kAlloc), sizeof(AllocClass), kAlloc_System());
    if (status != kOK) return status;
    AllocClass* a = static_cast<AllocClass*>(object);
    a->kind = kindCounting;
    a->inner = inner ? inner : kAlloc_App();
    // The memory did not come from a constructor call, so the atomics are started in place before
    // first use.
    new (&a->blocks) std::atomic<k64s>(0);
    new (&a->bytes) std::atomic<k64s>(0);
    *alloc = a;
    return kOK;
}

// Blocks handed out and not yet freed; 0 for an allocator that is not a counting one.
kFx(k64s) kCountingAlloc_Blocks(kAlloc alloc)
{
    AllocClass* a = xk::Cast<AllocClass>(alloc, kTypeOf(kAlloc));
    return a && a->kind == kindCounting ? a->blocks.load() : 0;
}

kFx(k64s) kCountingAlloc_Bytes(kAlloc alloc)
{
    AllocClass* a = xk::Cast<AllocClass>(alloc, kTypeOf(kAlloc));
    return a && a->kind == kindCounting ? a->bytes.load() : 0;
}

/* ---- raw memory: blocks of the application allocator ---------------------------------------- */

kFx(kStatus) kMemAlloc(kSize size, void* mem)
{
    kFAULT_POINT("kMemAlloc");
    if (!mem) return kERROR_PARAMETER;
    return Get(StaticAlloc(1), size, static_cast<void**>(mem), false);
}

kFx(kStatus) kMemAllocZero(kSize size, void* mem)
{
    kFAULT_POINT("kMemAllocZero");
    if (!mem) return kERROR_PARAMETER;
    return Get(StaticAlloc(1), size, static_cast<void**>(mem), true);
}

kFx(kStatus) kMemFree(void* mem)
{
    kFAULT_POINT("kMemFree");
    return Free(StaticAlloc(1), mem);
}

kFx(kStatus) kMemFreeRef(void* mem)
{
    kFAULT_POINT("kMemFreeRef");
    if (!mem) return kERROR_PARAMETER;
    void** slot = static_cast<void**>(mem);
    // The status can be ignored: the application allocator is of the system kind, for which Free
    // returns kOK on every path.
    Free(StaticAlloc(1), *slot);
    *slot = nullptr;
    return kOK;
}

kFx(kStatus) kMemCopy(void* dest, const void* src, kSize size)
{
    kFAULT_POINT("kMemCopy");
    if (size == 0) return kOK;
    if (!dest || !src) return kERROR_PARAMETER;
    std::memmove(dest, src, size);   // overlap is harmless this way
    return kOK;
}

kFx(kStatus) kMemMove(void* dest, const void* src, kSize size)
{
    kFAULT_POINT("kMemMove");
    if (size == 0) return kOK;
    if (!dest || !src) return kERROR_PARAMETER;
    std::memmove(dest, src, size);
    return kOK;
}

kFx(kStatus) kMemSet(void* dest, k8u fill, kSize size)
{
    kFAULT_POINT("kMemSet");
    if (size == 0) return kOK;
    if (!dest) return kERROR_PARAMETER;
    std::memset(dest, fill, size);
    return kOK;
}

kFx(kStatus) kMemZero(void* dest, kSize size)
{
    kFAULT_POINT("kMemZero");
    if (size == 0) return kOK;
    if (!dest) return kERROR_PARAMETER;
    std::memset(dest, 0, size);
    return kOK;
}

// Zero bytes compare equal whatever the pointers are. With a nonzero size, two null pointers are
// equal and a single null is not.
kFx(kBool) kMemEquals(const void* a, const void* b, kSize size)
{
    if (size == 0) return kTRUE;
    if (!a || !b) return a == b;
    return std::memcmp(a, b, size) == 0;
}
