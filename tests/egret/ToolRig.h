/* A tool of one module loaded through the host (heron first), with its tool information,
 * configuration, frames and recorded outputs. Shared by the egret and petrel tests. */
#ifndef TOOL_RIG_H
#define TOOL_RIG_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ToolTest
{
/* heron and the module at `modulePath`, loaded once per program (the first path given wins). */
const QdkHost::ModuleSet& LoadModules(const std::string& modulePath);
/* A tool type of those modules. */
const QdkHost::ToolType& LoadType(const std::string& modulePath, const std::string& typeName);
/* The loaded module of that name, or null. */
const QdkHost::Module* FindModule(const std::string& modulePath, const std::string& name);

/* One declared parameter or input as a line: key, type, label, default, limits, units, optional
 * flag and options. */
std::string ParamLine(QdkParamInfo param);
/* Every declared parameter and input, in declaration order. */
std::vector<std::string> ParamLines(QdkToolInfo info);
/* Every declared output as "kind key \"label\"", with " intensity" for a surface carrying one. */
std::vector<std::string> OutputLines(QdkToolInfo info);

/* A surface frame: raw heights row by row, an optional intensity of the same size. */
struct Surface
{
    kSize columns = 0;
    kSize rows = 0;
    std::vector<k16s> heights;
    std::vector<k8u> intensity;   /* empty: no intensity */
    kPoint3d64f scale{1.0, 1.0, 1.0};
    kPoint3d64f offset{0.0, 0.0, 0.0};

    k16s At(kSize c, kSize r) const { return heights[r * columns + c]; }
    k8u IntensityAt(kSize c, kSize r) const { return intensity[r * columns + c]; }
};

Surface MakeSurface(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                    const std::function<k16s(kSize, kSize)>& raw,
                    const std::function<k8u(kSize, kSize)>& intensity = nullptr);

/* A surface data output read back from its message. */
struct SentSurface
{
    k32s index = -1;
    Surface surface;
    bool hasIntensity = false;
};

struct Result
{
    k32s index;
    k64f value;
    k32s decision;
};

struct Anchor
{
    k32s kind;
    bool hasValue;
    k64f value;
};

/* A point feature at extra input `input` (1, 2, ...). */
struct FeatureInput
{
    kSize input;
    kPoint3d64f position;
};

class Frame
{
public:
    Frame(QdkToolInput input, QdkToolOutput output, kStatus status) : _input(input), _output(output), status(status) {}
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    std::vector<Result> Results() const;
    std::vector<SentSurface> Surfaces() const;
    /* The one surface sent at data output index; fails the test unless it is there exactly once. */
    SentSurface SurfaceAt(k32s index) const;
    QdkToolOutput Output() const { return _output; }

private:
    QdkToolInput _input;
    QdkToolOutput _output;

public:
    const kStatus status;
};

class Rig
{
public:
    /* Describes the type, builds a sensor whose source 0 has `range`'s grid and makes a tool with a
     * new configuration. `alloc` is the tool's allocator (null: the default). */
    Rig(const QdkHost::ToolType& type, const Surface& range, kAlloc alloc = kNULL);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    QdkToolInfo Info() const { return _info; }
    QdkToolCfg Config() const { return _config; }
    QdkTool Tool() const { return _tool; }

    QdkParam Param(const std::string& key) const;
    /* Each setter updates the configuration after it. */
    void SetInt(const std::string& key, k32s value);
    void SetFloat(const std::string& key, k64f value);
    void Update();
    /* Enables every measurement and data output, or disables them. */
    void EnableAll(bool enabled = true);
    void EnableMeasurement(kSize index, bool enabled);
    void EnableDataOutput(kSize index, bool enabled);

    void Start();
    void Stop();
    /* Runs a frame; `beforeProcess` (may be empty) runs once the inputs are built. */
    std::unique_ptr<Frame> Run(const Surface* data, const std::vector<Anchor>& anchors = {},
                               const std::vector<FeatureInput>& features = {},
                               const std::function<void()>& beforeProcess = nullptr);

private:
    QdkToolInfo _info = kNULL;
    QdkSensorInfo _sensor = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
    kAlloc _alloc = kNULL;
    bool _started = false;
};
}

#endif
