/* A finch contour matching tool loaded through the host (heron first), a private "/user" folder
 * and a capture of the platform log, for the whole-tool tests. */
#ifndef FINCH_RIG_H
#define FINCH_RIG_H

#include <QdkHost.h>

#include <finch/finch.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkGraphic.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace FinchTest
{
const QdkHost::ModuleSet& Modules();
const QdkHost::ToolType& ContourType();

/* A polygon in mm. */
using Polygon = std::vector<std::pair<double, double>>;

/* The polygon turned by `degrees` (from +x towards +y) about (cx, cy). */
Polygon Rotate(const Polygon& polygon, double cx, double cy, double degrees);
bool Inside(const Polygon& polygon, double x, double y);

/* A columns x rows map at `cell` mm, 0.001 mm per unit, cell (0, 0) at offset; a cell holds the
 * raw height `raw` where valid(x, y) of its centre, else no data. */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, double cell, kPoint3d64f offset,
                           const std::function<bool(double, double)>& valid, k16s raw = 100);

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
    Result At(k32s index) const;   /* fails the test unless sent exactly once */
    QdkGraphic Rendering(k32s index) const;
    kSize RenderingCount() const;
    std::vector<std::pair<k32s, kPoint3d64f>> Features() const;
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
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    QdkToolInfo Info() const { return _info; }
    QdkToolCfg Config() const { return _config; }
    QdkTool Tool() const { return _tool; }
    finch Self() const { return reinterpret_cast<finch>(_tool); }

    QdkParam Param(const std::string& key) const;
    /* Each setter updates the configuration and restarts the tool when it runs. */
    void SetInt(const std::string& key, k32s value);
    void SetFloat(const std::string& key, k64f value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, const std::string& value);
    kStatus Update();
    void EnableAll(bool feature = true);

    void Start();
    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, bool withData = true);

private:
    QdkToolInfo _info = kNULL;
    QdkSensorInfo _sensor = kNULL;
    QdkTool _tool = kNULL;
    QdkToolCfg _config = kNULL;
    kAlloc _alloc = kNULL;
    bool _started = false;
};

/* A fresh user folder and an empty log for each test. */
class FinchFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string UserPath(const std::string& name) const { return _userDir + "/" + name; }
    std::vector<std::string> UserFiles() const;   /* sorted */
    /* Log lines containing `text`. */
    std::vector<std::string> LogLines(const std::string& text) const;
    void ClearLog();

    std::string _userDir;
};

enum Position
{
    X = 0,
    Y,
    Angle
};
}

#endif
