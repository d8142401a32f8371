/* A SurfacePlaneAdvanced tool loaded through the host (heron first, then plover), with its tool
 * information, configuration, frames and recorded outputs. */
#ifndef PLOVER_RIG_H
#define PLOVER_RIG_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkGraphic.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PloverTest
{
/* The loaded modules and the tool type, once per test program. */
const QdkHost::ModuleSet& Modules();
const QdkHost::ToolType& PlaneType();

/* A columns x rows height map of raw heights raw(c, r). */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset,
                           const std::function<k16s(kSize, kSize)>& raw);

/* A region over the cells c0..c1, r0..r1 (edges 0.3 cell outside the outer cell centres) with
 * the height band [zMin, zMax] mm. */
QdkRegion3d64f CellRegion(const QdkHost::HeightMap& map, double c0, double r0, double c1, double r1, double zMin = -30,
                          double zMax = 30);

struct Result
{
    k32s index;
    k64f value;
    k32s decision;
};

struct Feature
{
    k32s index;
    k32s type;                 /* QDK_FEATURE_TYPE_... */
    kPoint3d64f position;      /* points */
    kPoint3d64f normal;        /* planes */
    k64f distance;             /* planes */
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
    std::vector<Feature> Features() const;
    QdkGraphic Rendering(k32s index) const;   /* or null */
    kSize RenderingCount() const;
    kSize RecordCount() const;

private:
    QdkToolInput _input;
    QdkToolOutput _output;

public:
    const kStatus status;
};

struct Anchor
{
    k32s kind;
    bool hasValue;
    k64f value;
};

class Rig
{
public:
    /* Describes the type, builds a sensor from `range` and makes a tool with a new configuration
     * whose measurements and features are all enabled. `alloc` is the tool's and the output's
     * allocator (null: the default). */
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL);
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
    void SetBool(const std::string& key, bool value);
    void SetRegion(const std::string& key, const QdkRegion3d64f& region);
    void Update();
    /* Enables measurement positions (all of them when empty), disables the rest. */
    void Enable(const std::vector<kSize>& positions = {});

    void Start();
    void Stop();
    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, const std::vector<Anchor>& anchors = {}, bool withData = true);

private:
    QdkToolInfo _info = kNULL;
    QdkSensorInfo _sensor = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
    kAlloc _alloc = kNULL;
    bool _started = false;
};

enum Position
{
    XAngle = 0,
    YAngle,
    ZOffset,
    Std,
    MinError,
    MaxError,
    XNormal,
    YNormal,
    ZNormal,
    Distance,
    MeasurementCount
};
}

#endif
