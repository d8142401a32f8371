/* Types, objects, allocators, raw memory and atomics. */
#ifndef K_OBJECT_H
#define K_OBJECT_H

#include <kApi/kApiDef.h>

kBeginHeader

/* ---- types ---------------------------------------------------------------------------- */

/* Value types by name: kTypeOf(k16s), kTypeOf(kPoint3d64f). */
#define kTypeOf(SYMBOL) (xk##SYMBOL##_Type())

#define xkDECLARE_VALUE_TYPE(SYMBOL) kFx(kType) xk##SYMBOL##_Type(void);
xkDECLARE_VALUE_TYPE(k8u)
xkDECLARE_VALUE_TYPE(k8s)
xkDECLARE_VALUE_TYPE(k16u)
xkDECLARE_VALUE_TYPE(k16s)
xkDECLARE_VALUE_TYPE(k32u)
xkDECLARE_VALUE_TYPE(k32s)
xkDECLARE_VALUE_TYPE(k64u)
xkDECLARE_VALUE_TYPE(k64s)
xkDECLARE_VALUE_TYPE(k32f)
xkDECLARE_VALUE_TYPE(k64f)
xkDECLARE_VALUE_TYPE(kChar)
xkDECLARE_VALUE_TYPE(kByte)
xkDECLARE_VALUE_TYPE(kSize)
xkDECLARE_VALUE_TYPE(kSSize)
xkDECLARE_VALUE_TYPE(kPointer)
xkDECLARE_VALUE_TYPE(kBool)
xkDECLARE_VALUE_TYPE(kStatus)
xkDECLARE_VALUE_TYPE(kPoint16s)
xkDECLARE_VALUE_TYPE(kPoint32s)
xkDECLARE_VALUE_TYPE(kPoint32f)
xkDECLARE_VALUE_TYPE(kPoint64f)
xkDECLARE_VALUE_TYPE(kPoint3d16s)
xkDECLARE_VALUE_TYPE(kPoint3d32s)
xkDECLARE_VALUE_TYPE(kPoint3d32f)
xkDECLARE_VALUE_TYPE(kPoint3d64f)
xkDECLARE_VALUE_TYPE(kRect32s)
xkDECLARE_VALUE_TYPE(kRect64f)
xkDECLARE_VALUE_TYPE(kRect3d64f)
xkDECLARE_VALUE_TYPE(kPlane3d64f)
xkDECLARE_VALUE_TYPE(kRgb)
xkDECLARE_VALUE_TYPE(kRgbInv)
xkDECLARE_VALUE_TYPE(kVersion)
xkDECLARE_VALUE_TYPE(kText16)
xkDECLARE_VALUE_TYPE(kText32)
xkDECLARE_VALUE_TYPE(kText64)
xkDECLARE_VALUE_TYPE(kText128)
xkDECLARE_VALUE_TYPE(kText256)
/* Object (class) types of the foundation library; items of these types are handles. */
xkDECLARE_VALUE_TYPE(kObject)
xkDECLARE_VALUE_TYPE(kString)
xkDECLARE_VALUE_TYPE(kArray1)
xkDECLARE_VALUE_TYPE(kArray2)
xkDECLARE_VALUE_TYPE(kArrayList)
xkDECLARE_VALUE_TYPE(kImage)
xkDECLARE_VALUE_TYPE(kMap)
xkDECLARE_VALUE_TYPE(kList)
xkDECLARE_VALUE_TYPE(kXml)
xkDECLARE_VALUE_TYPE(kMemory)
xkDECLARE_VALUE_TYPE(kFile)
xkDECLARE_VALUE_TYPE(kSerializer)
xkDECLARE_VALUE_TYPE(kDat6Serializer)
xkDECLARE_VALUE_TYPE(kAlloc)
xkDECLARE_VALUE_TYPE(kAssembly)
xkDECLARE_VALUE_TYPE(kStream)     /* base of kMemory and kFile */

/* An opaque item type of n bytes; the same n always gives the same type. */
kFx(kType) kBytes_GetType(kSize size);

kFx(const kChar*) kType_Name(kType type);
kFx(kSize) kType_Size(kType type);               /* item size of a value type, object size of a class */
kFx(kBool) kType_IsValue(kType type);            /* a plain record, copied by value */
kFx(kBool) kType_IsClass(kType type);
kFx(kBool) kType_IsReference(kType type);        /* items of this type are object handles */
kFx(kType) kType_Base(kType type);
kFx(kBool) kType_Is(kType type, kType other);    /* the same type or derived from it */
kFx(kAssembly) kType_Assembly(kType type);
kFx(kSize) kType_VMethodCount(kType type);
kFx(void*) kType_VMethodAt(kType type, kSize index);           /* null when unbound */
kFx(const kChar*) kType_VMethodNameAt(kType type, kSize index);
kFx(void*) kType_Static(kType type);                            /* type-wide static block or null */
kFx(kType) kType_FindByName(const kChar* name);                 /* a registered class or value type */
/* The least value of a numeric type (0 for unsigned ones; -FLT_MAX, -DBL_MAX for floats; -32768 in
 * each coordinate of kPoint3d16s), or null for a type without one. */
kFx(const void*) kType_Min(kType type);

/* ---- objects -------------------------------------------------------------------------- */

/* A null handle is accepted everywhere: getters give 0 or null, operations -997
 * (kObject_Destroy of null succeeds). */
kFx(kType) kObject_Type(kObject object);
kFx(kAlloc) kObject_Alloc(kObject object);
kFx(kBool) kObject_Is(kObject object, kType type);   /* a live object of this type or a derived one */
kFx(kBool) kObject_IsLive(kObject object);
kFx(k32s) kObject_RefCount(kObject object);
kFx(kStatus) kObject_Share(kObject object);          /* one more reference */
kFx(kStatus) kObject_Destroy(kObject object);        /* one reference less; freed with the last */
kFx(kStatus) kObject_Dispose(kObject object);        /* likewise; items that are handles are released too */
kFx(kStatus) xkObject_DestroyImpl(kObject object, kBool dispose);
kFx(kStatus) kObject_Clone(kObject* clone, kObject source, kAlloc allocator);
kFx(kStatus) xkObject_CloneImpl(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc);
kFx(kSize) kObject_LiveCount(void);                  /* objects alive in the process */

#define kObject_Share_(OBJ) kObject_Share(OBJ)

/* ---- platform classes -------------------------------------------------------------------
 * How the platform's own objects are made. An object is a zero-filled block that starts with a
 * kObjectHeader. When its last reference goes, the dispose hook runs first (only for Dispose). Then
 * method slot 0 of its type runs (VRelease, an xkObjectReleaseFx, inherited from the base when
 * unbound): it frees what the object holds, never the object itself. Then the foundation frees the
 * block through the object's allocator. Release functions must accept a half-built (partly zero)
 * object, because a failing constructor simply destroys what it made. */
typedef kStatus (*xkObjectReleaseFx)(kObject object);
typedef kStatus (*xkObjectDisposeFx)(kObject object);   /* releases the handles the object holds as items */
typedef kStatus (*xkObjectCloneFx)(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc);

/* A class of the platform itself, outside any assembly; a base of null means kObject. */
kFx(kType) xkType_DefineClass(const kChar* name, kType base, kSize objectSize);
/* Dispose and clone hooks of a class (either may be null); derived classes inherit them. */
kFx(kStatus) xkType_SetHooks(kType type, xkObjectDisposeFx dispose, xkObjectCloneFx clone);
/* Allocates a zero-filled object of `size` bytes (0: the class size) through the allocator, with
 * one reference, and records it as live. *object is written only on success. */
kFx(kStatus) xkObject_Construct(kObject* object, kType type, kSize size, kAlloc allocator);

kFx(k32s) xkAtomic32s_IncrementImpl(k32s* value);   /* returns the new value */
kFx(k32s) xkAtomic32s_DecrementImpl(k32s* value);

/* ---- allocators and memory ------------------------------------------------------------ */

kFx(kAlloc) kAlloc_App(void);       /* the process default; a null allocator stands for it */
kFx(kAlloc) kAlloc_System(void);
kFx(kStatus) kAlloc_Get(kAlloc alloc, kSize size, void* mem);        /* mem is a void** */
kFx(kStatus) kAlloc_GetZero(kAlloc alloc, kSize size, void* mem);
kFx(kStatus) kAlloc_Free(kAlloc alloc, void* mem);                   /* null mem succeeds */
kFx(kStatus) kAlloc_FreeRef(kAlloc alloc, void* mem);                /* frees *mem and nulls it */

/* Counts the blocks and bytes it hands out, so tests can find leaks. */
kFx(kStatus) kCountingAlloc_Construct(kAlloc* alloc, kAlloc inner);
kFx(k64s) kCountingAlloc_Blocks(kAlloc alloc);     /* blocks not yet freed */
kFx(k64s) kCountingAlloc_Bytes(kAlloc alloc);      /* bytes not yet freed */

kFx(kStatus) kMemAlloc(kSize size, void* mem);
kFx(kStatus) kMemAllocZero(kSize size, void* mem);
kFx(kStatus) kMemFree(void* mem);
kFx(kStatus) kMemFreeRef(void* mem);
kFx(kStatus) kMemCopy(void* dest, const void* src, kSize size);
kFx(kStatus) kMemMove(void* dest, const void* src, kSize size);
kFx(kStatus) kMemSet(void* dest, k8u fill, kSize size);
kFx(kStatus) kMemZero(void* dest, kSize size);
kFx(kBool) kMemEquals(const void* a, const void* b, kSize size);

/* ---- failure injection -------------------------------------------------------------------
 * Any platform call can be made to fail on its n-th call (counted from 1 after a reset) with a
 * chosen status. While nothing is armed and counting is off the check costs one relaxed load. */
kFx(void) kFault_Reset(void);                                  /* disarm all, zero the counts (counting stays as set) */
kFx(void) kFault_Arm(const kChar* call, k64u nth, kStatus status);
kFx(void) kFault_SetCounting(kBool enabled);
kFx(k64u) kFault_Count(const kChar* call);
/* The nth pass of any fault point after this call fails with `status` (0: none); reset by
 * kFault_Reset. For sweeps that fail every call of a run in turn. Releases (kObject_Destroy,
 * kObject_Dispose, xkObject_DestroyImpl, QdkDriver_DestroyTool) are not counted: a failed
 * release keeps its object. */
kFx(void) kFault_ArmAny(k64u nth, kStatus status);
kFx(k64u) kFault_AnyPasses(void);                            /* passes since kFault_ArmAny */
kFx(kStatus) kFault_AnyFailed(kChar* call, kSize capacity);  /* the call that failed, or "" */
kFx(kStatus) xkFault_Hit(const kChar* call);

kEndHeader

#ifdef __cplusplus
#include <atomic>
namespace xk { extern __attribute__((visibility("default"))) std::atomic<int> faultActive; }
/* First statement of every platform operation that returns a status. */
#define kFAULT_POINT(NAME) \
    do { if (xk::faultActive.load(std::memory_order_relaxed)) { kStatus xkFs_ = xkFault_Hit(NAME); if (xkFs_ != kOK) return xkFs_; } } while (0)
#endif

#endif
