/* A SurfaceHoleAdvanced tool loaded through the host from the wren module (heron first), with its
 * tool information, configuration, frames and recorded outputs. */
#ifndef WREN_RIG_H
#define WREN_RIG_H

#include <QdkHost.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkGraphic.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WrenTest
{
/* The modules, loaded once per test program. */
const QdkHost::ModuleSet& Modules();
const QdkHost::ToolType& HoleType();

/* A columns x rows map at 0.1 mm, 0.001 mm per unit, cell (0, 0) at offset; z(x, y) in mm, NaN for
 * no data. */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f offset, const std::function<double(double, double)>& z);
/* A plate at `level` with a hole of radius r at (cx, cy): no data inside when depth < 0, else
 * `depth` below the plate. */
std::function<double(double, double)> Hole(double cx, double cy, double r, double depth, double level = 0.0);

struct Result
{
    k32s index;
    k64f value;
    k32s decision;
};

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
    bool Has(k32s index) const;
    QdkGraphic Rendering(k32s index) const;   /* or null */
    kSize RenderingCount() const;
    /* Every rendering sent, in order: measurement index and graphic (null: sent without one). */
    std::vector<std::pair<k32s, QdkGraphic>> Renderings() const;
    /* The point features sent: output index and position. */
    std::vector<std::pair<k32s, kPoint3d64f>> Features() const;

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
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    QdkToolInfo Info() const { return _info; }
    QdkToolCfg Config() const { return _config; }

    QdkParam Param(const std::string& key) const;
    /* Each setter updates the configuration after it. */
    void SetInt(const std::string& key, k32s value);
    void SetFloat(const std::string& key, k64f value);
    void SetBool(const std::string& key, bool value);
    void SetRegion(const std::string& key, const QdkRegion3d64f& region);
    void SetRegion2D(const std::string& key, const QdkRegion2d64f& region);
    void Update();
    /* Enables the measurement positions given, disables the rest; the feature likewise. */
    void Enable(const std::vector<kSize>& positions, bool feature = true);

    void Start();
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
    X = 0,
    Y,
    Z,
    Radius,
    Match
};
}

#endif
