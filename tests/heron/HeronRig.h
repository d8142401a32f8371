/* A SurfaceDimensionAdvanced tool loaded through the host from the heron module, over the shared
 * host rig. */
#ifndef HERON_RIG_H
#define HERON_RIG_H

#include "rig/ToolRig.h"

namespace HeronTest
{
using QdkTestRig::Anchor;
using QdkTestRig::CellRegion;
using QdkTestRig::DescribeWithFault;
using QdkTestRig::Frame;
using QdkTestRig::MakeMap;
using QdkTestRig::Result;
using QdkTestRig::WithFault;

/* The tool type from heron, loaded once per test program. */
inline const QdkHost::ToolType& DimensionType()
{
    return QdkTestRig::LoadType({QDK_HERON_MODULE}, "SurfaceDimensionAdvanced");
}

class Rig : public QdkTestRig::Rig
{
public:
    /* `alloc` is the tool's allocator (null: the default). */
    explicit Rig(const QdkHost::HeightMap& range, kAlloc alloc = kNULL) : QdkTestRig::Rig(DimensionType(), range, alloc) {}

    /* Enables measurement positions (all of them when empty), disables the rest. */
    void Enable(const std::vector<kSize>& positions = {})
    {
        if (positions.empty()) EnableMeasurements(true);
        else EnableMeasurements(positions);
    }

    /* Runs a frame: the data input (unless withData is false) and extra inputs by index. */
    std::unique_ptr<Frame> Run(const QdkHost::HeightMap& data, const std::map<kSize, QdkHost::HeightMap>& extra = {},
                               const std::vector<Anchor>& anchors = {}, bool withData = true)
    {
        QdkTestRig::Inputs inputs;
        if (withData) inputs.surfaces.push_back(QdkTestRig::InputOf(data));
        for (const auto& [index, map] : extra) inputs.surfaces.push_back(QdkTestRig::InputOf(map, index));
        inputs.anchors = anchors;
        return QdkTestRig::Rig::Run(inputs);
    }
};

/* The measurement positions and names. */
enum Position
{
    Width = 0,
    Length,
    Height,
    Distance,
    PlaneDistance,
    CenterX,
    CenterY,
    CenterZ,
    AverageHeight,
    MedianHeight,
    MinHeight,
    MaxHeight,
    StandardDeviation
};
}

#endif
