/* Type descriptors: value types, interned byte types, classes with method tables and statics. */
#include "kObjectImpl.h"
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace xk
{
namespace
{
// Builds type descriptors on first request and keeps them for the whole process. Type functions
// hold their descriptor in a function-local static, and NewValueType and NewClassType enter it in
// the list of all types and in the name table under one mutex. A class gets its hooks, method
// slots and static block afterwards through the xkType_ setters, which write the descriptor
// without that lock and so belong to the setup of a class. Method queries walk from a class up its
// base chain, so a derived class stores just the slots it fills itself.
std::mutex& TypeMutex()
{
    static std::mutex m;
    return m;
}

/* Every type by name; a class registered again (a module loaded again) takes the name over.
 * Neither table is ever freed: objects destroyed during exit still reach their types. */
std::unordered_map<std::string, kType>& TypeNames()
{
    static auto* names = new std::unordered_map<std::string, kType>;
    return *names;
}

/* Every type ever made, so that none goes unreferenced when its name is taken over. */
std::vector<kType>& AllTypes()
{
    static auto* all = new std::vector<kType>;
    return *all;
}
}

xkTypeStruct* NewValueType(const char* name, kSize size)
{
    xkTypeStruct* type = new xkTypeStruct;   // types live for the whole process
    type->kind = xkTYPE_VALUE;
    type->size = size;
    type->name = name;
    // Just the first five characters count, so kText16 and kText256 both set the flag, and
    // kBytes16 does not.
    type->text = std::strncmp(name, "kText", 5) == 0;
    std::lock_guard<std::mutex> lock(TypeMutex());
    AllTypes().push_back(type);
    // Unlike the assignment in NewClassType, emplace leaves an existing entry alone: a value type
    // never takes over a name already in use.
    TypeNames().emplace(type->name, type);
    return type;
}

// The descriptor is filled in before the lock is taken, so another thread can find it by name only
// when its kind, base and hooks are set.
xkTypeStruct* NewClassType(const char* name, kType base, kSize size, kAssembly assembly,
                           xkObjectReleaseFx release, xkObjectDisposeFx dispose, xkObjectCloneFx clone)
{
    xkTypeStruct* type = new xkTypeStruct;
    type->kind = xkTYPE_CLASS;
    type->size = size;
    type->base = base;
    type->assembly = assembly;
    type->name = name ? name : "";
    type->dispose = dispose;
    type->clone = clone;
    if (release)
    {
        // Slot 0 is the release function. Without one the slot is not written here, and
        // kType_VMethodAt goes on to the bases.
        type->methods[0] = reinterpret_cast<void*>(release);
        type->methodNames[0] = "VRelease";
    }
    std::lock_guard<std::mutex> lock(TypeMutex());
    AllTypes().push_back(type);
    TypeNames()[type->name] = type;
    return type;
}

// Erases the name only while it still leads to this very descriptor. If a class was registered
// twice, forgetting the older one leaves the newer one findable. The descriptor itself stays in
// AllTypes, so pointers to it remain valid.
void ForgetClassName(kType type)
{
    std::lock_guard<std::mutex> lock(TypeMutex());
    auto it = TypeNames().find(type->name);
    if (it != TypeNames().end() && it->second == type) TypeNames().erase(it);
}
}

/* ---- value types ---------------------------------------------------------------------------- */

#define xkDEFINE_VALUE_TYPE(SYMBOL) \
    kFx(kType) xk##SYMBOL##_Type(void) \
    { \
        static kType type = xk::NewValueType(#SYMBOL, sizeof(SYMBOL)); \
        return type; \
    }

// Each use defines one function, such as xkk8u_Type. The language runs a local static's
// initializer once, even when threads race for the first call, so the pointer never changes and
// types can be compared by address.
xkDEFINE_VALUE_TYPE(k8u)
xkDEFINE_VALUE_TYPE(k8s)
xkDEFINE_VALUE_TYPE(k16u)
xkDEFINE_VALUE_TYPE(k16s)
xkDEFINE_VALUE_TYPE(k32u)
xkDEFINE_VALUE_TYPE(k32s)
xkDEFINE_VALUE_TYPE(k64u)
xkDEFINE_VALUE_TYPE(k64s)
xkDEFINE_VALUE_TYPE(k32f)
xkDEFINE_VALUE_TYPE(k64f)
xkDEFINE_VALUE_TYPE(kChar)
xkDEFINE_VALUE_TYPE(kByte)
xkDEFINE_VALUE_TYPE(kSize)
xkDEFINE_VALUE_TYPE(kSSize)
xkDEFINE_VALUE_TYPE(kPointer)
xkDEFINE_VALUE_TYPE(kBool)
xkDEFINE_VALUE_TYPE(kStatus)
xkDEFINE_VALUE_TYPE(kPoint16s)
xkDEFINE_VALUE_TYPE(kPoint32s)
xkDEFINE_VALUE_TYPE(kPoint32f)
xkDEFINE_VALUE_TYPE(kPoint64f)
xkDEFINE_VALUE_TYPE(kPoint3d16s)
xkDEFINE_VALUE_TYPE(kPoint3d32s)
xkDEFINE_VALUE_TYPE(kPoint3d32f)
xkDEFINE_VALUE_TYPE(kPoint3d64f)
xkDEFINE_VALUE_TYPE(kRect32s)
xkDEFINE_VALUE_TYPE(kRect64f)
xkDEFINE_VALUE_TYPE(kRect3d64f)
xkDEFINE_VALUE_TYPE(kPlane3d64f)
xkDEFINE_VALUE_TYPE(kRgb)
xkDEFINE_VALUE_TYPE(kRgbInv)
xkDEFINE_VALUE_TYPE(kVersion)
xkDEFINE_VALUE_TYPE(kText16)
xkDEFINE_VALUE_TYPE(kText32)
xkDEFINE_VALUE_TYPE(kText64)
xkDEFINE_VALUE_TYPE(kText128)
xkDEFINE_VALUE_TYPE(kText256)

/* ---- classes whose implementation lives elsewhere in the platform --------------------------
 * Their objects are made with xkObject_Construct and an explicit size. */

kFx(kType) xkkObject_Type(void)
{
    // The null base ends every walk up the base chain.
    static kType type = xk::NewClassType("kObject", nullptr, sizeof(kObjectHeader), nullptr, nullptr, nullptr, nullptr);
    return type;
}

// BASE is evaluated before NewClassType takes the mutex, so a base is made first and without
// nesting the lock: asking for kDat6Serializer makes kSerializer before it.
#define xkDEFINE_OPEN_CLASS(SYMBOL, BASE) \
    kFx(kType) xk##SYMBOL##_Type(void) \
    { \
        static kType type = xk::NewClassType(#SYMBOL, BASE, sizeof(kObjectHeader), nullptr, nullptr, nullptr, nullptr); \
        return type; \
    }

xkDEFINE_OPEN_CLASS(kXml, kTypeOf(kObject))
xkDEFINE_OPEN_CLASS(kStream, kTypeOf(kObject))
xkDEFINE_OPEN_CLASS(kMemory, kTypeOf(kStream))
xkDEFINE_OPEN_CLASS(kFile, kTypeOf(kStream))
xkDEFINE_OPEN_CLASS(kSerializer, kTypeOf(kObject))
xkDEFINE_OPEN_CLASS(kDat6Serializer, kTypeOf(kSerializer))

/* ---- byte types ------------------------------------------------------------------------------ */

kFx(kType) kBytes_GetType(kSize size)
{
    // Held from the lookup to the insert, so two threads asking for the same size get one
    // descriptor. NewValueType takes TypeMutex while this is held; code that holds TypeMutex must
    // therefore not call in here.
    static std::mutex mutex;
    static auto& types = *new std::map<kSize, kType>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = types.find(size);
    if (it != types.end()) return it->second;
    // A size of 12 gives the name kBytes12.
    std::string name = "kBytes" + std::to_string(size);
    kType type = xk::NewValueType(name.c_str(), size);
    types.emplace(size, type);
    return type;
}

/* ---- queries --------------------------------------------------------------------------------- */

kFx(const kChar*) kType_Name(kType type) { return type ? type->name.c_str() : nullptr; }
kFx(kSize) kType_Size(kType type) { return type ? type->size : 0; }
kFx(kBool) kType_IsValue(kType type) { return type && type->kind == xkTYPE_VALUE; }
kFx(kBool) kType_IsClass(kType type) { return type && type->kind == xkTYPE_CLASS; }
kFx(kBool) kType_IsReference(kType type) { return xk::IsRef(type); }
kFx(kType) kType_Base(kType type) { return type ? type->base : nullptr; }
kFx(kBool) kType_Is(kType type, kType other) { return type && other && xk::TypeIs(type, other); }
kFx(kAssembly) kType_Assembly(kType type) { return type ? type->assembly : nullptr; }

// Gives the highest filled slot in the whole chain plus one, so gaps are counted. If a class fills
// slot 1 and its base slots 0 and 3, the class raises count to 2, the base raises it to 4, and
// slot 2 is an empty slot within the range.
kFx(kSize) kType_VMethodCount(kType type)
{
    kSize count = 0;
    for (; type; type = type->base)
    {
        // Starting at count is enough, because a lower slot could not raise it.
        for (kSize i = count; i < xkMETHOD_CAPACITY; ++i)
        {
            if (type->methods[i]) count = i + 1;
        }
    }
    return count;
}

// The class nearest to the start of the chain wins, which is how a derived class overrides its
// base. Null means that no class in the chain fills the slot.
kFx(void*) kType_VMethodAt(kType type, kSize index)
{
    if (index >= xkMETHOD_CAPACITY) return nullptr;
    for (; type; type = type->base)
    {
        if (type->methods[index]) return type->methods[index];
    }
    return nullptr;
}

// Tests the function, not the name, so that the name comes from the same class as the result of
// kType_VMethodAt. It may be an empty string, and it points into the descriptor, where
// xkType_AddVMethod can replace it.
kFx(const kChar*) kType_VMethodNameAt(kType type, kSize index)
{
    if (index >= xkMETHOD_CAPACITY) return nullptr;
    for (; type; type = type->base)
    {
        if (type->methods[index]) return type->methodNames[index].c_str();
    }
    return nullptr;
}

kFx(void*) kType_Static(kType type) { return type ? type->staticData : nullptr; }

// Byte types are not in the list below: kBytes12 is found only after kBytes_GetType(12) has been
// called.
kFx(kType) kType_FindByName(const kChar* name)
{
    if (!name) return nullptr;
    // The foundation's own types exist once asked for; make sure they can be found by name.
    static const bool touched = []
    {
        kType (*all[])(void) = {
            xkk8u_Type, xkk8s_Type, xkk16u_Type, xkk16s_Type, xkk32u_Type, xkk32s_Type, xkk64u_Type,
            xkk64s_Type, xkk32f_Type, xkk64f_Type, xkkChar_Type, xkkByte_Type, xkkSize_Type,
            xkkSSize_Type, xkkPointer_Type, xkkBool_Type, xkkStatus_Type, xkkPoint16s_Type,
            xkkPoint32s_Type, xkkPoint32f_Type, xkkPoint64f_Type, xkkPoint3d16s_Type,
            xkkPoint3d32s_Type, xkkPoint3d32f_Type, xkkPoint3d64f_Type, xkkRect32s_Type,
            xkkRect64f_Type, xkkRect3d64f_Type, xkkPlane3d64f_Type, xkkRgb_Type, xkkRgbInv_Type,
            xkkVersion_Type, xkkText16_Type, xkkText32_Type, xkkText64_Type, xkkText128_Type,
            xkkText256_Type, xkkObject_Type, xkkString_Type, xkkArray1_Type, xkkArray2_Type,
            xkkArrayList_Type, xkkImage_Type, xkkMap_Type, xkkList_Type, xkkXml_Type,
            xkkMemory_Type, xkkFile_Type, xkkSerializer_Type, xkkDat6Serializer_Type,
            xkkAlloc_Type, xkkAssembly_Type, xkkStream_Type};
        // This has to happen before the lock below: making a type locks TypeMutex, which is not
        // recursive.
        for (auto fx : all) fx();
        return true;
    }();
    (void)touched;
    std::lock_guard<std::mutex> lock(xk::TypeMutex());
    auto it = xk::TypeNames().find(name);
    return it == xk::TypeNames().end() ? nullptr : it->second;
}

// Types are matched by address, so kSize gets null here although it is an unsigned integer. The
// result points to static storage and must not be freed.
kFx(const void*) kType_Min(kType type)
{
    // One 64-bit zero serves all four unsigned types, since its first 1, 2, 4 or 8 bytes read as
    // zero at any width.
    static const k64u zero = 0;
    static const k8s min8s = INT8_MIN;
    static const k16s min16s = INT16_MIN;
    static const k32s min32s = INT32_MIN;
    static const k64s min64s = INT64_MIN;
    // FLT_MIN would be the smallest positive normal value, so the lowest one is the negated
    // maximum. The same goes for DBL_MAX.
    static const k32f min32f = -FLT_MAX;
    static const k64f min64f = -DBL_MAX;
    static const kPoint3d16s minPoint3d16s = {INT16_MIN, INT16_MIN, INT16_MIN};
    if (!type) return nullptr;
    if (type == kTypeOf(k8u) || type == kTypeOf(k16u) || type == kTypeOf(k32u) || type == kTypeOf(k64u)) return &zero;
    if (type == kTypeOf(k8s)) return &min8s;
    if (type == kTypeOf(k16s)) return &min16s;
    if (type == kTypeOf(k32s)) return &min32s;
    if (type == kTypeOf(k64s)) return &min64s;
    if (type == kTypeOf(k32f)) return &min32f;
    if (type == kTypeOf(k64f)) return &min64f;
    if (type == kTypeOf(kPoint3d16s)) return &minPoint3d16s;
    return nullptr;
}

/* ---- platform classes ------------------------------------------------------------------------ */

kFx(kType) xkType_DefineClass(const kChar* name, kType base, kSize objectSize)
{
    if (!name) return nullptr;
    if (!base) base = kTypeOf(kObject);
    if (base->kind != xkTYPE_CLASS) return nullptr;
    // An object has to hold its base's part: with a base of 64 bytes, a request for 40 becomes 64.
    if (objectSize < base->size) objectSize = base->size;
    return xk::NewClassType(name, base, objectSize, nullptr, nullptr, nullptr, nullptr);
}

// Sets both hooks at once; a null argument clears that hook instead of keeping the earlier one.
kFx(kStatus) xkType_SetHooks(kType type, xkObjectDisposeFx dispose, xkObjectCloneFx clone)
{
    kFAULT_POINT("xkType_SetHooks");
    if (!type || type->kind != xkTYPE_CLASS) return kERROR_PARAMETER;
    type->dispose = dispose;
    type->clone = clone;
    return kOK;
}

kFx(kStatus) xkType_AddVMethod(kType type, kSize index, void* function, const kChar* methodName)
{
    kFAULT_POINT("xkType_AddVMethod");
    if (!type || type->kind != xkTYPE_CLASS || index >= xkMETHOD_CAPACITY) return kERROR_PARAMETER;
    // A null function empties the slot, and lookups then fall through to the base again.
    type->methods[index] = function;
    type->methodNames[index] = methodName ? methodName : "";
    return kOK;
}

kFx(kStatus) xkType_AddStatic(kType type, kSize size, kStaticInitFx init, kStaticReleaseFx release)
{
    kFAULT_POINT("xkType_AddStatic");
    if (!type || type->kind != xkTYPE_CLASS) return kERROR_PARAMETER;
    // A type has at most one static block. Refusing a second keeps pointers from kType_Static
    // valid.
    if (type->staticData) return kERROR_ALREADY_EXISTS;
    // Statics sized for a 32-bit handle still get a pointer-sized slot.
    kSize bytes = size < sizeof(void*) ? sizeof(void*) : size;
    void* data = nullptr;
    kStatus status = kAlloc_GetZero(kAlloc_App(), bytes, &data);
    if (status != kOK) return status;
    // Stored before init runs, because init takes no arguments and can reach the block only
    // through the type.
    type->staticData = data;
    type->staticRelease = release;
    if (init)
    {
        status = init();
        if (status != kOK)
        {
            // The release function is not called on this path, so a failing init has to undo its
            // own work. With the pointer cleared, a later call may try again.
            type->staticData = nullptr;
            type->staticRelease = nullptr;
            xk::FreeBlock(kAlloc_App(), data);
            return status;
        }
    }
    return kOK;
}

// Compares the two base names by their text. className must not be empty but takes no part in the
// comparison.
kFx(kBool) xkCheckBase(const kChar* prefix, const kChar* className, const kChar* baseName, const kChar* baseName2)
{
    (void)prefix;
    if (!className || !*className || !baseName || !baseName2) return kFALSE;
    return std::strcmp(baseName, baseName2) == 0;
}
