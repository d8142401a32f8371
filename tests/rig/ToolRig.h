/* What every whole-tool test needs: modules loaded through the host (heron first), height maps and
 * surfaces, regions, a tool with its information and configuration, frames and their recorded
 * outputs, a capture of the platform log and armed fault points. The tool tests add their own
 * tool type and helpers on top. */
#ifndef QDK_TEST_RIG_H
#define QDK_TEST_RIG_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkGraphic.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QdkTestRig
{
/* Throws when status is not kOK, naming what failed. */
void Check(kStatus status, const char* what);

/* The modules at `paths`, loaded once per program (the first paths given win). */
const QdkHost::ModuleSet& LoadModules(const std::vector<std::string>& paths);
/* A tool type of those modules, looked up once. */
const QdkHost::ToolType& LoadType(const std::vector<std::string>& paths, const std::string& typeName);
/* The loaded module of that name, or null. */
const QdkHost::Module* FindModule(const std::vector<std::string>& paths, const std::string& name);

/* A columns x rows height map of raw heights raw(c, r). */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                           const std::function<k16s(kSize, kSize)>& raw);

/* A region over the cells c0..c1, r0..r1 of the map (its edges 0.3 cell outside the outer cell
 * centres), with the height band [zMin, zMax]. */
QdkRegion3d64f CellRegion(const QdkHost::HeightMap& map, double c0, double r0, double c1, double r1, double zMin, double zMax);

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

/* One declared parameter or input as a line: key, type, label, default, limits, units, optional
 * flag and options. */
std::string ParamLine(QdkParamInfo param);
/* Every declared parameter and input, in declaration order. */
std::vector<std::string> ParamLines(QdkToolInfo info);
/* Every declared parameter key, in declaration order. */
std::vector<std::string> ParamKeys(QdkToolInfo info);
/* Every declared output as "kind key \"label\"", with " intensity" for a surface carrying one. */
std::vector<std::string> OutputLines(QdkToolInfo info);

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

/* A feature record sent by the tool. */
struct Feature
{
    k32s index;
    k32s type;                 /* QDK_FEATURE_TYPE_... */
    kPoint3d64f position;      /* points */
    kPoint3d64f normal;        /* planes */
    k64f distance;             /* planes */
};

/* A surface given to the tool at input `index`: index 0 comes from the configured source. */
struct SurfaceInput
{
    kSize index = 0;
    kSize columns = 0;
    kSize rows = 0;
    kPoint3d64f scale{1.0, 1.0, 1.0};
    kPoint3d64f offset{0.0, 0.0, 0.0};
    const k16s* heights = nullptr;
    const k8u* intensity = nullptr;   /* null: no intensity */
};

SurfaceInput InputOf(const QdkHost::HeightMap& map, kSize index = 0);
SurfaceInput InputOf(const Surface& surface, kSize index = 0);

/* A fault point to fail: its nth pass fails with `status`. */
struct FaultPoint
{
    const char* call;
    k64u nth;
    kStatus status;
};

/* Everything one frame gets; `fault` is armed once the inputs are built, until the frame is
 * processed. */
struct Inputs
{
    std::vector<SurfaceInput> surfaces;
    std::vector<Anchor> anchors;
    std::vector<FeatureInput> features;
    std::optional<FaultPoint> fault;
};

/* One frame's outputs, kept until destroyed. */
class Frame
{
public:
    Frame(QdkToolInput input, QdkToolOutput output, kStatus status) : _input(input), _output(output), status(status) {}
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    std::vector<Result> Results() const;
    /* The one result of measurement index; fails the test when it is not there exactly once. */
    Result At(k32s index) const;
    k64f Value(k32s index) const { return At(index).value; }
    bool Has(k32s index) const;
    QdkGraphic Rendering(k32s index) const;   /* or null */
    kSize RenderingCount() const;
    /* Every rendering sent, in order: measurement index and graphic (null: sent without one). */
    std::vector<std::pair<k32s, QdkGraphic>> Renderings() const;
    kSize RecordCount() const;
    std::vector<Feature> FeatureRecords() const;
    /* The features sent as output index and point position. */
    std::vector<std::pair<k32s, kPoint3d64f>> PointFeatures() const;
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

/* A frame whose Features() are the point features sent. */
class PointFeatureFrame : public Frame
{
public:
    using Frame::Frame;
    std::vector<std::pair<k32s, kPoint3d64f>> Features() const { return PointFeatures(); }
};

class Rig
{
public:
    /* Describes the type, builds a sensor whose source 0 has the given grid and makes a tool with a
     * new configuration. `alloc` is the tool's and the outputs' allocator (null: the default). */
    Rig(const QdkHost::ToolType& type, const QdkHost::HeightMap& range, kAlloc alloc = kNULL);
    Rig(const QdkHost::ToolType& type, const Surface& range, kAlloc alloc = kNULL);
    /* The same over an information described before (for tools that describe in full only once):
     * the rig holds a reference to it. */
    Rig(const QdkHost::ToolType& type, QdkToolInfo info, const Surface& range, kAlloc alloc = kNULL);
    virtual ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    QdkToolInfo Info() const { return _info; }
    QdkToolCfg Config() const { return _config; }
    QdkTool Tool() const { return _tool; }

    QdkParam Param(const std::string& key) const;
    /* Each setter commits the configuration after it. */
    void SetInt(const std::string& key, k32s value);
    void SetFloat(const std::string& key, k64f value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, const std::string& value);
    void SetRegion(const std::string& key, const QdkRegion3d64f& region);
    void SetRegion2D(const std::string& key, const QdkRegion2d64f& region);
    void Update();

    /* Enables every measurement and data output, or disables them. */
    void EnableAll(bool enabled = true);
    void EnableMeasurement(kSize index, bool enabled);
    /* Enables exactly these measurement positions. */
    void EnableMeasurements(const std::vector<kSize>& positions);
    void EnableMeasurements(bool enabled);
    void EnableFeatures(bool enabled);
    void EnableDataOutput(kSize index, bool enabled);

    void Start();
    /* Stops a started tool. */
    void Stop();
    bool Started() const { return _started; }

    template <class F = Frame>
    std::unique_ptr<F> Run(const Inputs& inputs)
    {
        QdkToolInput input = kNULL;
        QdkToolOutput output = kNULL;
        const kStatus status = Process(inputs, &input, &output);
        return std::make_unique<F>(input, output, status);
    }

    /* A frame of the data input `data` (none when null) and the anchors. */
    template <class F = Frame>
    std::unique_ptr<F> RunMap(const QdkHost::HeightMap* data, const std::vector<Anchor>& anchors = {})
    {
        Inputs inputs;
        if (data) inputs.surfaces.push_back(InputOf(*data));
        inputs.anchors = anchors;
        return Run<F>(inputs);
    }

protected:
    /* What a setter does after changing its parameter. */
    virtual void Commit() { Update(); }
    void SetStarted(bool started) { _started = started; }

private:
    /* Describes the type unless _info is set already. */
    void Construct(const QdkHost::ToolType& type, kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset);
    /* Builds the frame's input and output (owned by the caller from then on) and processes it. */
    kStatus Process(const Inputs& inputs, QdkToolInput* input, QdkToolOutput* output);

    QdkToolInfo _info = kNULL;
    QdkSensorInfo _sensor = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
    kAlloc _alloc = kNULL;
    bool _started = false;
};

/* Captures the platform log while alive (one at a time); the lines are kept until the next capture. */
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Has(const std::string& text) const { return !Lines(text).empty(); }
    /* Every line so far. */
    std::vector<std::string> Lines() const;
    /* The lines containing `text`. */
    std::vector<std::string> Lines(const std::string& text) const;
    void Clear();
};

/* Arms the fault point `call` to fail its nth pass with `status`; all fault points are reset on
 * arming and when it goes. */
class ArmedFault
{
public:
    ArmedFault(const char* call, k64u nth, kStatus status);
    ~ArmedFault();
    ArmedFault(const ArmedFault&) = delete;
    ArmedFault& operator=(const ArmedFault&) = delete;
};

/* What fx() returns, run with the fault point `call` failing its nth pass. */
template <class Fx>
auto WithFault(const char* call, k64u nth, kStatus status, Fx&& fx) -> decltype(fx())
{
    ArmedFault armed(call, nth, status);
    return fx();
}

/* Describes the type with the fault point `call` failing its nth pass; *info gets what was
 * described, also when it fails. */
kStatus DescribeWithFault(const QdkHost::ToolType& type, const char* call, k64u nth, kStatus status, QdkToolInfo* info);
}

#endif
