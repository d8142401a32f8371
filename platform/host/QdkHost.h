/* The host: loads plug-in modules, lists their tool types and runs a tool over frames. The
 * command line (qdkhost) is a thin layer over this library, which tests call directly. */
#ifndef QDK_HOST_H
#define QDK_HOST_H

#include "QdkHostDraw.h"
#include "QdkHostFrames.h"
#include "QdkHostParse.h"

#include <Qdk/QdkDef.h>

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QdkHost
{
/* A tool class of a loaded module. */
struct ToolType
{
    std::string module;      /* the module's name, its file name without ".so" */
    std::string className;   /* "QdkSurfaceDimension" */
    std::string name;        /* VName: "SurfaceDimensionAdvanced" */
    kType type = kNULL;
};

/* A loaded module with its constructed assembly. */
struct Module
{
    std::string path;
    std::string name;
    void* handle = nullptr;
    kAssembly assembly = kNULL;
    std::string assemblyVersion;
    std::string platformVersion;
    std::vector<ToolType> tools;
};

/* The loaded modules. heron goes first and with its symbols global, so that the other modules
 * resolve the helper and vision functions against it; the others are loaded with local symbols.
 * Every module's platform version is checked before its assembly is constructed. Any failure
 * throws Error with a message naming the module. The destructor releases the assemblies and
 * unloads the modules in reverse order. */
class ModuleSet
{
public:
    ModuleSet() = default;
    ~ModuleSet();
    ModuleSet(const ModuleSet&) = delete;
    ModuleSet& operator=(const ModuleSet&) = delete;

    /* Every "*.so" of the directory. */
    void LoadDirectory(const std::string& directory);
    /* These files; heron among them still goes first. */
    void LoadFiles(const std::vector<std::string>& paths);

    const std::vector<Module>& Modules() const { return _modules; }
    std::vector<ToolType> ToolTypes() const;
    /* By VName or class name; an unknown name throws Error listing the known ones. */
    ToolType FindToolType(const std::string& name) const;

private:
    void LoadOne(const std::string& path, bool global);
    std::vector<Module> _modules;
};

/* Writes the modules and their tool types, one line each. */
void PrintModules(const ModuleSet& modules, std::ostream& out);

/* The frames of one tool input: frame n uses map n modulo the count. */
struct InputFrames
{
    std::string description;
    std::vector<HeightMap> maps;
};

/* One tool instance, described, configured, started and fed frames through the framework. */
class ToolSession
{
public:
    /* Describes the type, builds the sensor information from `range` (the data source's grid),
     * constructs the tool and gives it a new configuration (with its update). */
    ToolSession(const ToolType& type, const SurfaceGrid& range);
    ToolSession(const ToolType& type, const HeightMap& range) : ToolSession(type, range.Grid()) {}
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    QdkToolInfo Info() const { return _info; }
    QdkToolCfg Config() const { return _config; }
    QdkTool Tool() const { return _tool; }
    const ToolType& Type() const { return _type; }

    /* Sets a parameter by key from text, by the parameter's type: int (or an option's text),
     * float, bool, string, surface region "x,y,z,width,length,height,zAngle", 2-D region
     * "x,y,width,length", profile region "x,z,width,height", point set "x,y,z;x,y,z;...".
     * Then updates the configuration. Unknown keys and values of the wrong kind throw Error. */
    void SetParameter(const std::string& key, const std::string& value);

    /* Enables or disables a measurement, feature or data output by name ("measurement:Width",
     * "feature:Center", "output:Surface", or a bare name searched in that order; "all" for
     * every one). Then updates the configuration. */
    void SetEnabled(const std::string& name, bool enabled);

    void SetAnchor(k32s kind, const AnchorSetting& anchor);
    /* Frames for an input: 0 is the data input, 1, 2, ... the declared extra inputs. */
    void AttachInput(kSize index, InputFrames frames);
    kSize AttachedFrameCount() const;   /* frames of input 0, or 0 */

    /* Files written for every frame, each kind into its directory (created when missing):
     * draw: frame-<n>.png, the data input with every rendering of the frame drawn over it;
     * drawEach: frame-<n>-<output index>-<name>.png, one picture per rendering;
     * saveOutputs: frame-<n>-<output index>-<name>.png and .txt, every surface data output as a
     * 16-bit height map with its scale and offset (intensity is not saved, an empty surface
     * writes nothing). Empty paths write nothing. Throws Error when a directory cannot be made
     * or the spectrum for the pictures is not loaded. */
    struct OutputFiles
    {
        std::string draw;
        std::string drawEach;
        std::string saveOutputs;
    };
    void SetOutputFiles(const OutputFiles& files);

    /* The frames that will run, 0 .. count - 1 in order: a map that no later frame uses is
     * released once its frame's surface is built, so that it does not stay beside the tool's
     * own memory. Without a plan every map is kept. */
    void PlanFrames(kSize count) { _frameLimit = count; }

    void Start();
    /* Runs frame n and writes every output it sent, one line each. */
    void ProcessFrame(kSize n, std::ostream& out);
    void Stop();

    /* The type's information and the current configuration, one item a line. */
    void Describe(std::ostream& out) const;

private:
    void Release() noexcept;
    QdkParam FindParam(const std::string& key) const;
    void Update();
    void PrintOutputs(kSize n, QdkToolOutput output, std::ostream& out) const;
    void WriteFiles(kSize n, QdkToolOutput output, kObject data) const;
    std::string MeasurementName(k32s index) const;
    std::string FeatureName(k32s index) const;
    std::string DataName(k32s index) const;

    ToolType _type;
    QdkToolInfo _info = kNULL;
    QdkSensorInfo _sensorInfo = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
    std::map<kSize, InputFrames> _inputs;
    std::map<k32s, AnchorSetting> _anchors;
    bool _started = false;
    kSize _frameLimit = static_cast<kSize>(-1);
    SurfaceGrid _range;
    std::unique_ptr<OutputDirectory> _drawDirectory;
    std::unique_ptr<OutputDirectory> _drawEachDirectory;
    std::unique_ptr<OutputDirectory> _saveDirectory;
    ToColorFx _toColor = nullptr;
};

/* The command line: parses `args` (without the program name), writes results to `out` and
 * messages to `err`, and returns the exit status (0 success, 1 failure, 2 bad usage). */
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}

#endif
