/*
 * Opens plug-in modules with dlopen, refuses those built for an incompatible platform, constructs
 * their assemblies and collects the tool classes in them. LoadDirectory gathers the .so files for
 * LoadFiles, which orders them and passes them one by one to LoadOne; ToolTypes, FindToolType and
 * PrintModules then read the result from _modules. A module enters _modules as soon as its handle
 * is open, so the destructor also releases what a failed load left behind. Tool types refer to
 * classes of the loaded assemblies, so they must not be used once the set is gone.
 */
#include "QdkHost.h"
#include "QdkHostText.h"

#include <Qdk/QdkDriver.h>
#include <kApi/kAssembly.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace QdkHost
{
namespace
{
typedef kStatus (*ConstructFx)(kAssembly* assembly);
typedef const kChar* (*VersionFx)(void);

std::string VersionText(kVersion v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
           std::to_string(v.build);
}

std::string ModuleName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

/* heron first: the others resolve its helper and vision functions. */
std::vector<std::string> LoadOrder(std::vector<std::string> paths)
{
    // Sorting makes the load order independent of the order the paths came in; the stable
    // partition then moves heron forward and keeps the rest sorted. In one directory, b.so,
    // heron.so, a.so load as heron, a, b.
    std::sort(paths.begin(), paths.end());
    std::stable_partition(paths.begin(), paths.end(), [](const std::string& p) { return ModuleName(p) == "heron"; });
    return paths;
}
}

ModuleSet::~ModuleSet()
{
    // All libraries stay mapped while the assemblies are destroyed, because that may run code
    // inside them. Both passes go backwards, so heron outlives the modules that resolve against
    // it.
    for (auto it = _modules.rbegin(); it != _modules.rend(); ++it)
    {
        if (it->assembly) kObject_Destroy(it->assembly);
        it->assembly = kNULL;
    }
    for (auto it = _modules.rbegin(); it != _modules.rend(); ++it)
    {
        if (it->handle) dlclose(it->handle);
    }
}

void ModuleSet::LoadDirectory(const std::string& directory)
{
    std::error_code error;
    // With an error_code this returns false instead of throwing, so a missing path and a plain
    // file end in the same Error.
    if (!std::filesystem::is_directory(directory, error))
    {
        throw Error("module directory \"" + directory + "\" does not exist");
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    {
        if (entry.path().extension() == ".so") paths.push_back(entry.path().string());
    }
    // Tested before the empty list, or a directory that cannot be opened would be reported as one
    // without modules.
    if (error) throw Error("cannot read module directory \"" + directory + "\": " + error.message());
    if (paths.empty()) throw Error("no modules (*.so) in \"" + directory + "\"");
    LoadFiles(paths);
}

void ModuleSet::LoadFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : LoadOrder(paths))
    {
        LoadOne(path, ModuleName(path) == "heron");
    }
}

void ModuleSet::LoadOne(const std::string& path, bool global)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
    {
        throw Error("module \"" + path + "\" does not exist");
    }

    Module module;
    module.path = path;
    module.name = ModuleName(path);
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call. RTLD_GLOBAL offers heron's symbols to the modules opened after it.
    module.handle = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!module.handle)
    {
        const char* reason = dlerror();
        throw Error("cannot load module \"" + path + "\": " + (reason ? reason : "unknown reason"));
    }
    // Owned from here on, so a failure below unloads it again.
    _modules.push_back(module);
    // Changes must go to the entry in the set from here on; the local module was only copied into
    // it.
    Module& loaded = _modules.back();

    ConstructFx construct = reinterpret_cast<ConstructFx>(dlsym(loaded.handle, "kPlugin_ConstructAssembly"));
    VersionFx assemblyVersion = reinterpret_cast<VersionFx>(dlsym(loaded.handle, "kPlugin_AssemblyVersion"));
    VersionFx platformVersion = reinterpret_cast<VersionFx>(dlsym(loaded.handle, "kPlugin_PlatformVersion"));
    if (!construct || !assemblyVersion || !platformVersion)
    {
        throw Error("module \"" + path + "\" is not a plug-in module (kPlugin_ConstructAssembly, "
                    "kPlugin_AssemblyVersion or kPlugin_PlatformVersion missing)");
    }

    // Both versions are read before construct is called, so an incompatible module is refused
    // before it builds anything.
    const kChar* builtFor = platformVersion();
    const kChar* ownVersion = assemblyVersion();
    loaded.platformVersion = builtFor ? builtFor : "";
    loaded.assemblyVersion = ownVersion ? ownVersion : "";
    kVersion built{};
    if (kVersion_Parse(&built, loaded.platformVersion.c_str()) != kOK)
    {
        throw Error("module \"" + loaded.name + "\" has an unreadable platform version \"" + loaded.platformVersion + "\"");
    }
    if (!kPlatform_IsCompatible(built))
    {
        throw Error("module \"" + loaded.name + "\" was built for platform " + loaded.platformVersion +
                    ", which this platform (" + VersionText(kPlatform_Version()) + ") cannot load");
    }

    kAssembly assembly = kNULL;
    const kStatus status = construct(&assembly);
    if (status != kOK || !assembly)
    {
        throw Error("module \"" + loaded.name + "\" failed to construct its assembly (status " + std::to_string(status) + ")");
    }
    // Stored before the types are walked, so the destructor finds the assembly if that loop
    // throws.
    loaded.assembly = assembly;

    for (kSize i = 0; i < kAssembly_TypeCount(assembly); ++i)
    {
        kType type = kAssembly_TypeAt(assembly, i);
        if (!QdkDriver_IsToolClass(type)) continue;
        ToolType tool;
        tool.module = loaded.name;
        tool.className = kType_Name(type) ? kType_Name(type) : "";
        tool.name = QdkDriver_Name(type) ? QdkDriver_Name(type) : "";
        tool.type = type;
        loaded.tools.push_back(tool);
    }
}

std::vector<ToolType> ModuleSet::ToolTypes() const
{
    std::vector<ToolType> tools;
    for (const Module& module : _modules) tools.insert(tools.end(), module.tools.begin(), module.tools.end());
    return tools;
}

ToolType ModuleSet::FindToolType(const std::string& name) const
{
    // The first match in load order wins, on either name and with case respected. The names passed
    // over serve the error message.
    std::vector<std::string> known;
    for (const ToolType& tool : ToolTypes())
    {
        if (tool.name == name || tool.className == name) return tool;
        known.push_back(tool.name);
    }
    throw Error("unknown tool type \"" + name + "\" (tool types: " + (known.empty() ? "none" : Join(known, ", ")) + ")");
}

void PrintModules(const ModuleSet& modules, std::ostream& out)
{
    for (const Module& module : modules.Modules())
    {
        out << "module " << module.name << " version " << module.assemblyVersion << " platform " << module.platformVersion
            << " assembly " << kAssembly_Name(module.assembly) << "\n";
        for (const ToolType& tool : module.tools)
        {
            out << "tool " << tool.name << " class " << tool.className << " module " << module.name << "\n";
        }
    }
}
}
