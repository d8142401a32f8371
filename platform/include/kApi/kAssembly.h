/* Assemblies (the registry of the types a module contributes), class registration and versions. */
#ifndef K_ASSEMBLY_H
#define K_ASSEMBLY_H

#include <kApi/kObject.h>

kBeginHeader

typedef kStatus (*kAssemblyConstructFx)(kAssembly* assembly);
typedef kStatus (*kAssemblyRegisterFx)(kAssembly assembly);
typedef kStatus (*kStaticInitFx)(void);
typedef kStatus (*kStaticReleaseFx)(void);

/* "a.b.c.d", each part 0..255; anything else fails with -997. */
kFx(kStatus) kVersion_Parse(kVersion* version, const kChar* text);
kFx(kStatus) kVersion_Format(kVersion version, kChar* buffer, kSize capacity);
kFx(k32s) kVersion_Compare(kVersion a, kVersion b);
kFx(kVersion) kVersion_Create(k8u major, k8u minor, k8u release, k8u build);

/* The version of this platform build, and whether a module built for `built` can be loaded. */
kFx(kVersion) kPlatform_Version(void);
kFx(kBool) kPlatform_IsCompatible(kVersion built);

/* Creates an assembly with one reference, records it in *moduleSlot and *assembly.
 * Releasing its last reference empties the slot again. */
kFx(kStatus) xkAssembly_ConstructInternal(kAssembly* assembly, kAssembly* moduleSlot, const kChar* name,
                                           kVersion version, kVersion platformVersion);
/* Constructs the dependency's assembly and keeps a reference to it. */
kFx(kStatus) xkAssembly_AddDependency(kAssembly assembly, kAssemblyConstructFx construct);
/* Records a registrar; Finalize calls the registrars in the order added. */
kFx(kStatus) xkAssembly_AddType(kAssembly assembly, kAssemblyRegisterFx registrar, const kChar* name);
kFx(kStatus) xkAssembly_Finalize(kAssembly assembly);
/* Releases one reference of an assembly (a half-built one included). */
kFx(kStatus) xkAssembly_VRelease(kAssembly assembly);

kFx(const kChar*) kAssembly_Name(kAssembly assembly);
kFx(kVersion) kAssembly_Version(kAssembly assembly);
kFx(kVersion) kAssembly_PlatformVersion(kAssembly assembly);
kFx(kSize) kAssembly_TypeCount(kAssembly assembly);
kFx(kType) kAssembly_TypeAt(kAssembly assembly, kSize index);
kFx(kSize) kAssembly_DependencyCount(kAssembly assembly);
kFx(kAssembly) kAssembly_DependencyAt(kAssembly assembly, kSize index);
kFx(kBool) kAssembly_IsFinalized(kAssembly assembly);

/* Declares a class with a base class; fills *typeSlot. The object size includes the base. */
kFx(kStatus) xkAssembly_AddClass(kAssembly assembly, kType* typeSlot, const kChar* className,
                                  kType baseType, const kChar* baseName, kSize objectSize);
kFx(kBool) xkCheckBase(const kChar* prefix, const kChar* className, const kChar* baseName, const kChar* baseName2);
/* Binds method slot `index`; the class inherits every slot it does not bind from its base. */
kFx(kStatus) xkType_AddVMethod(kType type, kSize index, void* function, const kChar* methodName);
/* A type-wide static block of `size` zeroed bytes, with its init run at once and its release
 * run when the assembly goes. */
kFx(kStatus) xkType_AddStatic(kType type, kSize size, kStaticInitFx init, kStaticReleaseFx release);

kEndHeader

#endif
