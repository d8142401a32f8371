/* A SurfacePlaneAdvanced tool loaded through the host (heron first, then plover), over the shared
 * host rig. */
#ifndef PLOVER_RIG_H
#define PLOVER_RIG_H

#include "rig/ToolRig.h"

namespace PloverTest
{
using QdkTestRig::Anchor;
using QdkTestRig::DescribeWithFault;
using QdkTestRig::Feature;
using QdkTestRig::LogCapture;
using QdkTestRig::MakeMap;
using QdkTestRig::Result;
using QdkTestRig::WithFault;

/* The loaded modules and the tool type, once per test program. */
inline const QdkHost::ModuleSet& Modules()
{
    return QdkTestRig::LoadModules({QDK_HERON_MODULE, QDK_PLOVER_MODULE});
}

inline const QdkHost::ToolType& PlaneType()
{
    return QdkTestRig::LoadType({QDK_HERON_MODULE, QDK_PLOVER_MODULE}, "SurfacePlaneAdvanced");
}

/* A region over the cells c0..c1, r0..r1 (edges 0.3 cell outside the outer cell centres) with
 * the height band [zMin, zMax] mm. */
inline QdkRegion3d64f CellRegion(const QdkHost::HeightMap& map, double c0, double r0, double c1, double r1,
                                 double zMin = -30, double zMax = 30)
{
    return QdkTestRig::CellRegion(map, c0, r0, c1, r1, zMin, zMax);
}

class Frame : public QdkTestRig::Frame
{
public:
    using QdkTestRig::Frame::Frame;
    std::vector<Feature> Features() const { return FeatureRecords(); }
};

class Rig : public QdkTestRig::Rig
{
public:
    /* A new configuration whose measurements and features are all enabled. `alloc` is the tool's
     * and the output's allocator (null: the default). */
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL) : QdkTestRig::Rig(PlaneType(), range, alloc)
    {
        EnableMeasurements(true);
        EnableFeatures(true);
    }

    /* Enables measurement positions (all of them when empty), disables the rest. */
    void Enable(const std::vector<kSize>& positions = {})
    {
        if (positions.empty()) EnableMeasurements(true);
        else EnableMeasurements(positions);
    }

    void Start()
    {
        if (Started()) Stop();
        QdkTestRig::Rig::Start();
    }

    void Stop()
    {
        QdkTestRig::Check(QdkDriver_Stop(Tool()), "VStop");
        SetStarted(false);
    }

    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, const std::vector<Anchor>& anchors = {}, bool withData = true)
    {
        return RunMap<Frame>(withData ? &data : nullptr, anchors);
    }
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
