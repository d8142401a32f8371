/* Assemblies, class registration and versions. */
#include "kObjectImpl.h"
#include <cstdio>
#include <vector>

namespace
{
struct Registrar
{
    kAssemblyRegisterFx fx;
    std::string name;
};

struct AssemblyClass
{
    kObjectHeader base;
    bool built;          /* the C++ members below are constructed */
    kAssembly* moduleSlot;
    std::string name;
    kVersion version;
    kVersion platformVersion;
    std::vector<kAssembly> dependencies;
    std::vector<Registrar> registrars;
    std::vector<kType> types;
    bool finalized;
};

AssemblyClass* AsAssembly(kAssembly assembly) { return xk::Cast<AssemblyClass>(assembly, kTypeOf(kAssembly)); }

kStatus AssemblyRelease(kObject object)
{
    AssemblyClass* a = static_cast<AssemblyClass*>(object);
    if (!a->built) return kOK;
    kStatus status = kOK;
    // Statics go first, newest type first; their release may still use the dependencies.
    for (auto it = a->types.rbegin(); it != a->types.rend(); ++it)
    {
        xkTypeStruct* type = *it;
        if (type->staticData)
        {
            if (type->staticRelease)
            {
                kStatus s = type->staticRelease();
                if (status == kOK) status = s;
            }
            xk::FreeBlock(kAlloc_App(), type->staticData);
            type->staticData = nullptr;
            type->staticRelease = nullptr;
        }
        xk::ForgetClassName(type);
        type->assembly = nullptr;
    }
    if (a->moduleSlot && *a->moduleSlot == object) *a->moduleSlot = nullptr;
    for (auto it = a->dependencies.rbegin(); it != a->dependencies.rend(); ++it)
    {
        kStatus s = xk::Release(*it, false);
        if (status == kOK) status = s;
    }
    a->~AssemblyClass();
    return status;
}

bool ParsePart(const char*& at, k8u& value)
{
    if (*at < '0' || *at > '9') return false;
    unsigned n = 0;
    int digits = 0;
    while (*at >= '0' && *at <= '9')
    {
        n = n * 10 + static_cast<unsigned>(*at - '0');
        if (++digits > 3 || n > 255) return false;
        ++at;
    }
    value = static_cast<k8u>(n);
    return true;
}
}

kFx(kType) xkkAssembly_Type(void)
{
    static kType type = xk::NewClassType("kAssembly", kTypeOf(kObject), sizeof(AssemblyClass), nullptr,
                                         AssemblyRelease, nullptr, nullptr);
    return type;
}

/* ---- versions ---------------------------------------------------------------------------------- */

kFx(kStatus) kVersion_Parse(kVersion* version, const kChar* text)
{
    kFAULT_POINT("kVersion_Parse");
    if (!version || !text) return kERROR_PARAMETER;
    kVersion v = {0, 0, 0, 0};
    k8u* parts[4] = {&v.major, &v.minor, &v.release, &v.build};
    const char* at = text;
    for (int i = 0; i < 4; ++i)
    {
        if (!ParsePart(at, *parts[i])) return kERROR_PARAMETER;
        if (i < 3 && *at++ != '.') return kERROR_PARAMETER;
    }
    if (*at) return kERROR_PARAMETER;
    *version = v;
    return kOK;
}

kFx(kStatus) kVersion_Format(kVersion version, kChar* buffer, kSize capacity)
{
    kFAULT_POINT("kVersion_Format");
    if (!buffer || capacity == 0) return kERROR_PARAMETER;
    int n = std::snprintf(buffer, capacity, "%u.%u.%u.%u", version.major, version.minor, version.release, version.build);
    return n >= 0 && static_cast<kSize>(n) < capacity ? kOK : kERROR_OVERFLOW;
}

kFx(k32s) kVersion_Compare(kVersion a, kVersion b)
{
    const k8u pa[4] = {a.major, a.minor, a.release, a.build};
    const k8u pb[4] = {b.major, b.minor, b.release, b.build};
    for (int i = 0; i < 4; ++i)
    {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

kFx(kVersion) kVersion_Create(k8u major, k8u minor, k8u release, k8u build)
{
    kVersion v = {major, minor, release, build};
    return v;
}

kFx(kVersion) kPlatform_Version(void) { return kVersion_Create(6, 1, 32, 12); }

kFx(kBool) kPlatform_IsCompatible(kVersion built)
{
    kVersion own = kPlatform_Version();
    return built.major == own.major && built.minor == own.minor;
}

/* ---- assemblies -------------------------------------------------------------------------------- */

kFx(kStatus) xkAssembly_ConstructInternal(kAssembly* assembly, kAssembly* moduleSlot, const kChar* name,
                                           kVersion version, kVersion platformVersion)
{
    kFAULT_POINT("xkAssembly_ConstructInternal");
    if (!assembly || !name) return kERROR_PARAMETER;
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kAssembly), 0, kAlloc_App());
    if (status != kOK) return status;
    AssemblyClass* a = static_cast<AssemblyClass*>(object);
    new (&a->name) std::string(name);
    new (&a->dependencies) std::vector<kAssembly>();
    new (&a->registrars) std::vector<Registrar>();
    new (&a->types) std::vector<kType>();
    a->built = true;
    a->moduleSlot = moduleSlot;
    a->version = version;
    a->platformVersion = platformVersion;
    if (moduleSlot) *moduleSlot = object;
    *assembly = object;
    return kOK;
}

kFx(kStatus) xkAssembly_AddDependency(kAssembly assembly, kAssemblyConstructFx construct)
{
    kFAULT_POINT("xkAssembly_AddDependency");
    AssemblyClass* a = AsAssembly(assembly);
    if (!a || !construct) return kERROR_PARAMETER;
    kAssembly dependency = nullptr;
    kStatus status = construct(&dependency);
    if (status != kOK) return status;
    if (!AsAssembly(dependency)) return kERROR_NOT_FOUND;
    a->dependencies.push_back(dependency);
    return kOK;
}

kFx(kStatus) xkAssembly_AddType(kAssembly assembly, kAssemblyRegisterFx registrar, const kChar* name)
{
    kFAULT_POINT("xkAssembly_AddType");
    AssemblyClass* a = AsAssembly(assembly);
    if (!a || !registrar) return kERROR_PARAMETER;
    a->registrars.push_back(Registrar{registrar, name ? name : ""});
    return kOK;
}

kFx(kStatus) xkAssembly_Finalize(kAssembly assembly)
{
    kFAULT_POINT("xkAssembly_Finalize");
    AssemblyClass* a = AsAssembly(assembly);
    if (!a) return kERROR_PARAMETER;
    if (a->finalized) return kOK;
    for (const Registrar& r : a->registrars)
    {
        kStatus status = r.fx(assembly);
        if (status != kOK) return status;
    }
    a->finalized = true;
    return kOK;
}

kFx(kStatus) xkAssembly_VRelease(kAssembly assembly)
{
    kFAULT_POINT("xkAssembly_VRelease");
    if (!AsAssembly(assembly)) return kERROR_PARAMETER;
    return xk::Release(assembly, false);
}

kFx(const kChar*) kAssembly_Name(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a ? a->name.c_str() : nullptr;
}

kFx(kVersion) kAssembly_Version(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a ? a->version : kVersion_Create(0, 0, 0, 0);
}

kFx(kVersion) kAssembly_PlatformVersion(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a ? a->platformVersion : kVersion_Create(0, 0, 0, 0);
}

kFx(kSize) kAssembly_TypeCount(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a ? a->types.size() : 0;
}

kFx(kType) kAssembly_TypeAt(kAssembly assembly, kSize index)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a && index < a->types.size() ? a->types[index] : nullptr;
}

kFx(kSize) kAssembly_DependencyCount(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a ? a->dependencies.size() : 0;
}

kFx(kAssembly) kAssembly_DependencyAt(kAssembly assembly, kSize index)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a && index < a->dependencies.size() ? a->dependencies[index] : nullptr;
}

kFx(kBool) kAssembly_IsFinalized(kAssembly assembly)
{
    AssemblyClass* a = AsAssembly(assembly);
    return a && a->finalized;
}

kFx(kStatus) xkAssembly_AddClass(kAssembly assembly, kType* typeSlot, const kChar* className,
                                  kType baseType, const kChar* baseName, kSize objectSize)
{
    kFAULT_POINT("xkAssembly_AddClass");
    AssemblyClass* a = AsAssembly(assembly);
    if (!a || !typeSlot || !className || !*className) return kERROR_PARAMETER;
    kType base = baseType;
    if (!base && baseName && *baseName)
    {
        base = kType_FindByName(baseName);
        if (!base) return kERROR_NOT_FOUND;
    }
    if (!base) base = kTypeOf(kObject);
    if (base->kind != xkTYPE_CLASS || objectSize < base->size) return kERROR_PARAMETER;
    kType type = xk::NewClassType(className, base, objectSize, assembly, nullptr, nullptr, nullptr);
    a->types.push_back(type);
    *typeSlot = type;
    return kOK;
}
