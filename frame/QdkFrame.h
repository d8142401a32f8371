/* The plug-in frame every module repeats: its assembly constructor, its class registrar and the
 * boundary around tool methods. Compiled into each module with hidden visibility, so that no
 * module exports or captures another module's frame code; only the three kPlugin_ entry points
 * (QDK_FRAME_ENTRY_POINTS) are visible. */
#ifndef QDK_FRAME_H
#define QDK_FRAME_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>
#include <kApi/kAssembly.h>
#include <Qdk/QdkTool.h>
#include <Qo/QoException.h>

#include <exception>

#define QDK_FRAME_EXPORT __attribute__((visibility("default")))

#pragma GCC visibility push(hidden)

namespace QdkFrame
{
/* What a module contributes: one assembly holding one class registrar. */
struct AssemblyInfo
{
    const kChar* name;                          /* "XoAsm_" followed by the class name */
    const kChar* version;                       /* kPlugin_AssemblyVersion() */
    const kChar* platformVersion;               /* kPlugin_PlatformVersion() */
    const kAssemblyConstructFx* dependencies;   /* added in this order */
    kSize dependencyCount;
    kAssemblyRegisterFx registrar;
    const kChar* typeName;                      /* the class name */
};

/* Shares the module's assembly when its slot is filled; otherwise builds it. A failing step
 * releases the half-built assembly, leaves *assembly untouched and returns the step's status. */
kStatus ConstructAssembly(kAssembly* assembly, kAssembly* moduleSlot, const AssemblyInfo& info);

/* One method slot of a tool class. */
struct Method
{
    kSize index;
    void* function;
    const kChar* name;
};

template <typename F>
inline Method Bind(kSize index, F* function, const kChar* name)
{
    return Method{index, reinterpret_cast<void*>(function), name};
}

/* Optional type-wide data of a class. */
struct StaticInfo
{
    kSize size;
    kStaticInitFx init;
    kStaticReleaseFx release;
};

/* Adds the class derived from QdkTool, checks its base (untested) under `checkPrefix`, adds its
 * static when given, then binds the methods in order, stopping at the first failure. */
kStatus RegisterClass(kAssembly assembly, kType* typeSlot, const kChar* className, kSize objectSize,
                      const Method* methods, kSize methodCount, const StaticInfo* staticInfo = nullptr,
                      const kChar* checkPrefix = "Xo");

template <kSize N>
inline kStatus RegisterClass(kAssembly assembly, kType* typeSlot, const kChar* className, kSize objectSize,
                             const Method (&methods)[N], const StaticInfo* staticInfo = nullptr,
                             const kChar* checkPrefix = "Xo")
{
    return RegisterClass(assembly, typeSlot, className, objectSize, methods, N, staticInfo, checkPrefix);
}

/* Writes one "QdkLog: " line through the platform log for a caught failure. A Qo::Exception
 * with the success status is an ordinary early end and stays silent. */
void ReportException(const std::exception& exception) noexcept;

/* Reports the failure as ReportException does and returns its status: the exception's own, the
 * memory status for a failed allocation, else kERROR. An early end (success status) gives kOK. */
kStatus StatusOfException(const std::exception& exception) noexcept;
}

#pragma GCC visibility pop

/* The tool-method boundary. VDescribe, VNewToolConfigInstanced, VUpdateConfigInstanced, VStart and
 * VProcess put their body in QDK_FRAME_TRY { ... } and end with QDK_FRAME_CATCH() (or
 * QDK_FRAME_CATCH_WITH(fallback statement)): a failure part-way keeps what was done before it and
 * reports success to the platform. The body stays in the method itself so that a thrown
 * Qo::Exception names the method. VRelease ends with QDK_FRAME_CATCH_RELEASE(tool): only the
 * release of the tool's own objects is guarded; the base is released in every case and its
 * status returned. */
#define QDK_FRAME_TRY try

#define QDK_FRAME_CATCH()                                               \
    catch (const std::exception& qdkFrameException_)                    \
    {                                                                   \
        QdkFrame::ReportException(qdkFrameException_);                  \
    }                                                                   \
    return kOK

#define QDK_FRAME_CATCH_WITH(FALLBACK)                                  \
    catch (const std::exception& qdkFrameException_)                    \
    {                                                                   \
        QdkFrame::ReportException(qdkFrameException_);                  \
        try                                                             \
        {                                                               \
            FALLBACK;                                                   \
        }                                                               \
        catch (const std::exception& qdkFrameFallbackException_)        \
        {                                                               \
            QdkFrame::ReportException(qdkFrameFallbackException_);      \
        }                                                               \
    }                                                                   \
    return kOK

/* For VDescribe, VNewToolConfigInstanced, VUpdateConfigInstanced and VStart: what was done
 * before a failure is kept, and the failure's status is returned, so that a partial description
 * or configuration is never taken for a whole one. */
#define QDK_FRAME_CATCH_STATUS()                                        \
    catch (const std::exception& qdkFrameException_)                    \
    {                                                                   \
        return QdkFrame::StatusOfException(qdkFrameException_);         \
    }                                                                   \
    return kOK

#define QDK_FRAME_CATCH_RELEASE(TOOL)                                   \
    catch (const std::exception& qdkFrameException_)                    \
    {                                                                   \
        QdkFrame::ReportException(qdkFrameException_);                  \
    }                                                                   \
    return QdkTool_VRelease(TOOL)

/* The three entry points of a module, visible and bound inside the module (-Bsymbolic). */
#define QDK_FRAME_ENTRY_POINTS(CONSTRUCT, ASSEMBLY_VERSION, PLATFORM_VERSION)                          \
    extern "C" QDK_FRAME_EXPORT kStatus kPlugin_ConstructAssembly(kAssembly* assembly)                 \
    {                                                                                                  \
        return CONSTRUCT(assembly);                                                                    \
    }                                                                                                  \
    extern "C" QDK_FRAME_EXPORT const kChar* kPlugin_AssemblyVersion(void) { return ASSEMBLY_VERSION; } \
    extern "C" QDK_FRAME_EXPORT const kChar* kPlugin_PlatformVersion(void) { return PLATFORM_VERSION; }

/* Declarations for the module's own code, which calls its entry points for its versions. */
extern "C" QDK_FRAME_EXPORT kStatus kPlugin_ConstructAssembly(kAssembly* assembly);
extern "C" QDK_FRAME_EXPORT const kChar* kPlugin_AssemblyVersion(void);
extern "C" QDK_FRAME_EXPORT const kChar* kPlugin_PlatformVersion(void);

#endif
