/* A finch contour matching tool loaded through the host (heron first) over the shared host rig, a
 * private "/user" folder and a capture of the platform log, for the whole-tool tests. */
#ifndef FINCH_RIG_H
#define FINCH_RIG_H

#include "rig/ToolRig.h"

#include <finch/finch.h>

#include <gtest/gtest.h>

namespace FinchTest
{
using QdkTestRig::Result;

inline const QdkHost::ModuleSet& Modules()
{
    return QdkTestRig::LoadModules({QDK_HERON_MODULE, QDK_FINCH_MODULE});
}

inline const QdkHost::ToolType& ContourType()
{
    return QdkTestRig::LoadType({QDK_HERON_MODULE, QDK_FINCH_MODULE}, "finch");
}

/* A polygon in mm. */
using Polygon = std::vector<std::pair<double, double>>;

/* The polygon turned by `degrees` (from +x towards +y) about (cx, cy). */
Polygon Rotate(const Polygon& polygon, double cx, double cy, double degrees);
bool Inside(const Polygon& polygon, double x, double y);

/* A columns x rows map at `cell` mm, 0.001 mm per unit, cell (0, 0) at offset; a cell holds the
 * raw height `raw` where valid(x, y) of its centre, else no data. */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, double cell, kPoint3d64f offset,
                           const std::function<bool(double, double)>& valid, k16s raw = 100);

using Frame = QdkTestRig::PointFeatureFrame;

class Rig : public QdkTestRig::Rig
{
public:
    /* A new configuration with every measurement and the feature enabled. */
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL) : QdkTestRig::Rig(ContourType(), range, alloc)
    {
        EnableAll();
    }

    finch Self() const { return reinterpret_cast<finch>(Tool()); }

    /* Updates the configuration and restarts the tool when it runs. */
    kStatus Update()
    {
        const kStatus status = QdkDriver_UpdateConfig(Tool(), Config());
        // The platform restarts a running tool after every configuration change.
        if (Started())
        {
            QdkDriver_Stop(Tool());
            QdkDriver_Start(Tool());
        }
        return status;
    }

    void EnableAll(bool feature = true)
    {
        EnableMeasurements(true);
        EnableFeatures(feature);
    }

    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, bool withData = true)
    {
        return RunMap<Frame>(withData ? &data : nullptr);
    }

protected:
    void Commit() override { QdkTestRig::Check(Update(), "the update"); }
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
    std::vector<std::string> LogLines(const std::string& text) const { return _log->Lines(text); }
    void ClearLog() { _log->Clear(); }

    std::string _userDir;

private:
    std::unique_ptr<QdkTestRig::LogCapture> _log;
};

enum Position
{
    X = 0,
    Y,
    Angle
};
}

#endif
