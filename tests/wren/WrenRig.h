/* A SurfaceHoleAdvanced tool loaded through the host from the wren module (heron first), over the
 * shared host rig. */
#ifndef WREN_RIG_H
#define WREN_RIG_H

#include "rig/ToolRig.h"

namespace WrenTest
{
using QdkTestRig::Anchor;
using QdkTestRig::DescribeWithFault;
using QdkTestRig::Result;
using QdkTestRig::WithFault;

/* The modules, loaded once per test program. */
inline const QdkHost::ModuleSet& Modules()
{
    return QdkTestRig::LoadModules({QDK_HERON_MODULE, QDK_WREN_MODULE});
}

inline const QdkHost::ToolType& HoleType()
{
    return QdkTestRig::LoadType({QDK_HERON_MODULE, QDK_WREN_MODULE}, "SurfaceHoleAdvanced");
}

/* A columns x rows map at 0.1 mm, 0.001 mm per unit, cell (0, 0) at offset; z(x, y) in mm, NaN for
 * no data. */
QdkHost::HeightMap MakeMap(kSize columns, kSize rows, kPoint3d64f offset, const std::function<double(double, double)>& z);
/* A plate at `level` with a hole of radius r at (cx, cy): no data inside when depth < 0, else
 * `depth` below the plate. */
std::function<double(double, double)> Hole(double cx, double cy, double r, double depth, double level = 0.0);

using Frame = QdkTestRig::PointFeatureFrame;

class Rig : public QdkTestRig::Rig
{
public:
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL) : QdkTestRig::Rig(HoleType(), range, alloc) {}

    /* Enables the measurement positions given, disables the rest; the feature likewise. */
    void Enable(const std::vector<kSize>& positions, bool feature = true)
    {
        EnableMeasurements(positions);
        EnableFeatures(feature);
    }

    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, const std::vector<Anchor>& anchors = {}, bool withData = true)
    {
        return RunMap<Frame>(withData ? &data : nullptr, anchors);
    }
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
