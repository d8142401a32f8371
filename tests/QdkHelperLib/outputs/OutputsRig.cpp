/*
 * Builds a tool, its configuration and an output container on a counting allocator, so that tests
 * can inspect outputs and detect leaked blocks. The constructor turns a layout into tool info,
 * then derives the tool, config and output from it; the destructor tears them down and checks that
 * the block count is back to zero. Tests flip enable flags on the shared config and call
 * ResetOutput for a fresh container. The free functions copy results and points into vectors and
 * compare points with readable failure messages.
 */
#include "OutputsRig.h"

#include <QdkHelperLib/QhlOutputUtils.h>

#include <cmath>
#include <string>

namespace outtest
{
namespace
{
kType BaseToolClass()
{
    // The static initializer runs the lambda on the first call only, so several rigs in one
    // process share a single library construction.
    static kAssembly lib = [] {
        kAssembly assembly = kNULL;
        EXPECT_EQ(QdkLib_Construct(&assembly), kOK);
        return assembly;
    }();
    (void)lib;
    return xkQdkTool_Type();
}
}

Rig::Rig(const RigLayout& layout)
{
    kType toolClass = BaseToolClass();
    // EXPECT is used because ASSERT returns from the function, which GoogleTest does not support
    // in constructors.
    EXPECT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
    EXPECT_EQ(QdkToolInfo_Construct(&info, alloc), kOK);
    for (int i = 0; i < layout.measurements; ++i)
    {
        // Names follow the index: a layout with 2 measurements yields M0 and M1.
        std::string name = "M" + std::to_string(i);
        EXPECT_EQ(QdkToolInfo_AddMeasurement(info, name.c_str(), kNULL), kOK);
    }
    for (size_t i = 0; i < layout.features.size(); ++i)
    {
        std::string key = "F" + std::to_string(i);
        EXPECT_EQ(QdkToolInfo_AddFeature(info, layout.features[i], key.c_str(), key.c_str(), kNULL), kOK);
    }
    for (size_t i = 0; i < layout.dataOutputs.size(); ++i)
    {
        std::string key = "D" + std::to_string(i);
        EXPECT_EQ(QdkToolInfo_AddOutput(info, layout.dataOutputs[i], key.c_str(), key.c_str(), kNULL), kOK);
    }
    if (layout.describeSelection)
    {
        EXPECT_EQ(QhlControlOutputs_Describe(info), kOK);
    }
    // The info must be fully populated by now, since the tool and the config are both constructed
    // from it.
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, toolClass, info, kNULL, alloc), kOK);
    EXPECT_EQ(QdkToolCfg_Construct(&config, info, alloc), kOK);
    EXPECT_EQ(QdkDriver_SetToolConfig(tool, config), kOK);
    EXPECT_EQ(QdkToolOutput_Construct(&output, config, alloc), kOK);
}

Rig::~Rig()
{
    kObject_Destroy(output);
    if (tool) QdkDriver_DestroyTool(tool);
    kObject_Destroy(config);
    kObject_Destroy(info);
    // Runs after the other objects are gone but before the allocator itself is destroyed. A
    // graphic from NewGraphic that is still alive would be counted too.
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0) << "objects of the rig's allocator were leaked";
    kObject_Destroy(alloc);
}

void Rig::EnableMeasurement(int index, bool enabled)
{
    ASSERT_EQ(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(config, index), enabled), kOK);
}

void Rig::EnableFeature(int index, bool enabled)
{
    ASSERT_EQ(QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(config, index), enabled), kOK);
}

void Rig::EnableDataOutput(int index, bool enabled)
{
    ASSERT_EQ(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(config, index), enabled), kOK);
}

QdkGraphic Rig::NewGraphic()
{
    QdkGraphic graphic = kNULL;
    EXPECT_EQ(QdkGraphic_Construct(&graphic, alloc), kOK);
    return graphic;
}

void Rig::ResetOutput()
{
    kObject_Destroy(output);
    // Drops the destroyed handle before a new one is requested.
    output = kNULL;
    EXPECT_EQ(QdkToolOutput_Construct(&output, config, alloc), kOK);
}

std::vector<Result> Results(QdkToolOutput output)
{
    std::vector<Result> results;
    for (kSize i = 0; i < QdkToolOutput_ResultCount(output); ++i)
    {
        Result r{};
        EXPECT_EQ(QdkToolOutput_ResultAt(output, i, &r.index, &r.value, &r.decision), kOK);
        // A failed read is still appended, so the vector keeps one entry per result index.
        results.push_back(r);
    }
    return results;
}

std::vector<kPoint3d32f> LinePoints(QdkGraphicLineSet set)
{
    const kPoint3d32f* points = QdkGraphicLineSet_Points(set);
    // Copies the points, so the vector stays valid after the set is destroyed.
    return std::vector<kPoint3d32f>(points, points + QdkGraphicLineSet_Count(set));
}

std::vector<kPoint3d32f> SetPoints(QdkGraphicPointSet set)
{
    const kPoint3d32f* points = QdkGraphicPointSet_Points(set);
    return std::vector<kPoint3d32f>(points, points + QdkGraphicPointSet_Count(set));
}
}

namespace
{
std::string Text(const kPoint3d32f& p)
{
    char text[128];
    // Nine significant digits tell any two different 32-bit floats apart.
    std::snprintf(text, sizeof(text), "(%.9g, %.9g, %.9g)", p.x, p.y, p.z);
    return text;
}
}

::testing::AssertionResult SamePoint(const kPoint3d32f& expected, const kPoint3d32f& actual)
{
    // Exact comparison: 0 matches -0, while a NaN coordinate never matches.
    if (expected.x == actual.x && expected.y == actual.y && expected.z == actual.z) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Text(expected) << ", got " << Text(actual);
}

::testing::AssertionResult NearPoint(const kPoint3d32f& expected, const kPoint3d32f& actual, double tolerance)
{
    // The limit is inclusive and applies per axis, not to the distance: with tolerance 0.5,
    // offsets of 0.5 on all three axes pass.
    if (std::fabs(expected.x - actual.x) <= tolerance && std::fabs(expected.y - actual.y) <= tolerance &&
        std::fabs(expected.z - actual.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Text(expected) << ", got " << Text(actual) << " (tolerance "
                                         << tolerance << ")";
}
