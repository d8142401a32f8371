/*
 * Builds or shares a module's assembly, registers its tool class, and turns caught exceptions into
 * log lines and status codes. Construction hands the registrar to the platform along with the
 * dependencies, and RegisterClass then fills in the type through its slot. Each step runs only if
 * the one before it succeeded.
 */
#include <new>
#include "QdkFrame.h"

#include <kApi/kCoreLib.h>

#pragma GCC visibility push(hidden)

namespace QdkFrame
{
kStatus ConstructAssembly(kAssembly* assembly, kAssembly* moduleSlot, const AssemblyInfo& info)
{
    if (!assembly || !moduleSlot) return kERROR_PARAMETER;

    // The slot test and the first construction are not locked; the platform loads modules
    // from one thread.
    if (*moduleSlot)
    {
        // The caller gets a reference of its own, so the count must rise before the pointer is
        // handed out.
        xkAtomic32s_IncrementImpl(&xkObject_Header(*moduleSlot)->refCount);
        *assembly = *moduleSlot;
        return kOK;
    }

    kVersion version{};
    kVersion platformVersion{};
    // Both versions are parsed before anything is constructed, so a malformed one returns with
    // nothing to release.
    kStatus status = kVersion_Parse(&version, info.version);
    if (status != kOK) return status;
    status = kVersion_Parse(&platformVersion, info.platformVersion);
    if (status != kOK) return status;

    kAssembly output = kNULL;
    status = xkAssembly_ConstructInternal(&output, moduleSlot, info.name, version, platformVersion);

    for (kSize i = 0; status == kOK && i < info.dependencyCount; ++i)
    {
        status = xkAssembly_AddDependency(output, info.dependencies[i]);
    }
    if (status == kOK) status = xkAssembly_AddType(output, info.registrar, info.typeName);
    if (status == kOK) status = xkAssembly_Finalize(output);

    if (status != kOK)
    {
        // The output is still null when construction itself failed.
        if (output) xkAssembly_VRelease(output);
        return status;
    }

    *assembly = output;
    return kOK;
}

kStatus RegisterClass(kAssembly assembly, kType* typeSlot, const kChar* className, kSize objectSize,
                      const Method* methods, kSize methodCount, const StaticInfo* staticInfo,
                      const kChar* checkPrefix)
{
    kStatus status = xkAssembly_AddClass(assembly, typeSlot, className, xxQdkTool_type, "QdkTool", objectSize);
    if (status != kOK) return status;

    // Only a sanity check of the names; the platform resolves the base itself.
    xkCheckBase(checkPrefix, className, "QdkTool", "QdkTool");

    if (staticInfo)
    {
        // The type slot is read only after AddClass has succeeded.
        status = xkType_AddStatic(*typeSlot, staticInfo->size, staticInfo->init, staticInfo->release);
        if (status != kOK) return status;
    }

    for (kSize i = 0; i < methodCount; ++i)
    {
        status = xkType_AddVMethod(*typeSlot, methods[i].index, methods[i].function, methods[i].name);
        if (status != kOK) return status;
    }
    return status;
}

void ReportException(const std::exception& exception) noexcept
{
    // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, which
    // matters inside a noexcept function.
    if (const Qo::Exception* qo = dynamic_cast<const Qo::Exception*>(&exception))
    {
        if (qo->Status() == kOK) return;
        kLogf("QdkLog: exception caught: status %d in %s line %d function %s",
              qo->Status(), qo->File(), qo->Line(), qo->Function());
    }
    else
    {
        kLogf("QdkLog: exception caught: %s", exception.what());
    }
}

kStatus StatusOfException(const std::exception& exception) noexcept
{
    ReportException(exception);
    // The exception's own status comes first; a std::bad_alloc from a vector gives kERROR_MEMORY,
    // and a std::runtime_error falls through to kERROR.
    if (const Qo::Exception* qo = dynamic_cast<const Qo::Exception*>(&exception)) return qo->Status();
    if (dynamic_cast<const std::bad_alloc*>(&exception)) return kERROR_MEMORY;
    return kERROR;
}
}

#pragma GCC visibility pop
