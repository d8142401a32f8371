/* The tool type's description, a new configuration and the measurement list that follows the
 * reference method, through the heron module as the host loads it. */
#include "heron/HeronRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace HeronTest;

// Six significant digits without trailing zeros: 4.0 becomes "4" and 0.5 stays "0.5". The expected
// strings rely on this form, and a difference beyond the sixth digit would not show.
std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

/* One declared parameter or input as a line: key, type, label, default, limits, units,
 * config-optional flag and options. */
std::string Line(QdkParamInfo p)
{
    const QdkParamType type = QdkParamInfo_Type(p);
    std::string line = std::string(QdkParamInfo_Key(p)) + " " + std::to_string(type) + " \"" + QdkParamInfo_Label(p) + "\"";
    // A type without a case, such as the polygon region of type 10, gets no default in its line;
    // its key, type, label and flags are still compared.
    switch (type)
    {
    case QDK_PARAM_TYPE_INT: line += " default " + std::to_string(QdkParamInfo_DefaultInt(p)); break;
    case QDK_PARAM_TYPE_FLOAT: line += " default " + Number(QdkParamInfo_DefaultFloat(p)); break;
    case QDK_PARAM_TYPE_BOOL: line += std::string(" default ") + (QdkParamInfo_DefaultBool(p) ? "true" : "false"); break;
    case QDK_PARAM_TYPE_SURFACE_REGION:
    {
        // The order is x, y, z, width, length, height, zAngle, and " zangle" follows only when
        // rotation is enabled, as in "-2,-2,-2,4,4,4,0 zangle".
        const QdkRegion3d64f* r = QdkParamInfo_DefaultSurfaceRegion(p);
        line += " default " + Number(r->x) + "," + Number(r->y) + "," + Number(r->z) + "," + Number(r->width) + "," +
                Number(r->length) + "," + Number(r->height) + "," + Number(r->zAngle);
        if (QdkParamInfo_SurfaceRegionZAngleEnabled(p)) line += " zangle";
        break;
    }
    case QDK_PARAM_TYPE_INPUT: line += " datatype " + std::to_string(QdkParamInfo_DataType(p)); break;
    default: break;
    }
    // Each limit is asked for on its own, so a one-sided range prints one side only: the inner
    // diameters give "min 0" and no max, the sector angles neither.
    if (QdkParamInfo_HasMinInt(p)) line += " min " + std::to_string(QdkParamInfo_MinInt(p));
    if (QdkParamInfo_HasMaxInt(p)) line += " max " + std::to_string(QdkParamInfo_MaxInt(p));
    if (QdkParamInfo_HasMinFloat(p)) line += " min " + Number(QdkParamInfo_MinFloat(p));
    if (QdkParamInfo_HasMaxFloat(p)) line += " max " + Number(QdkParamInfo_MaxFloat(p));
    if (*QdkParamInfo_Units(p)) line += std::string(" units \"") + QdkParamInfo_Units(p) + "\"";
    line += QdkParamInfo_ConfigOptional(p) ? " optional" : " required";
    // The first option opens the list with " options " and later ones are joined by "|", giving
    // "0=Circle|1=Ellipse". The stored value is printed as well as the text, so a renumbered
    // option fails the comparison.
    for (kSize o = 0; o < QdkParamInfo_OptionCount(p); ++o)
    {
        line += (o ? "|" : " options ") + std::to_string(QdkParamInfo_OptionValueAt(p, o)) + "=" + QdkParamInfo_OptionTextAt(p, o);
    }
    return line;
}

// Index order is kept because the tests compare line by line. The description still belongs to the
// caller, who destroys it after the strings have been copied out.
std::vector<std::string> Lines(QdkToolInfo info)
{
    std::vector<std::string> lines;
    QdkParamsInfo params = QdkToolInfo_Params(info);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i) lines.push_back(Line(QdkParamsInfo_At(params, i)));
    return lines;
}

/* The region parameters of one side in single-region mode. */
std::vector<std::string> RegionLines(const std::string& side)
{
    // The first three numbers are the low corner, not the centre: -2 with a size of 4 spans -2 to
    // 2 on each axis.
    const std::string region = "-2,-2,-2,4,4,4,0 zangle";
    // Sixteen lines, of which only the mask source is an input (type 11); the other fifteen are
    // plain parameters, a number the failure test depends on. The rectangle's key is side +
    // "Region" without the trailing 0 that the other shapes carry.
    return {
        "Use" + side + "Region 2 \"Use " + side + " Region\" default false optional",
        side + "RegionCount 0 \"Number of " + side + " Regions\" default 1 optional options 1=1",
        side + "RegionType0 0 \"" + side + " Region Type\" default 3 optional options 0=Circle|1=Ellipse|2=Polygon|3=Rectangle|4=Surface|5=Surface Intensity",
        side + "AnnularRegion0 5 \"" + side + " Circle Region\" default " + region + " optional",
        side + "InnerCircleDiameter0 1 \"Inner Diameter\" default 3 min 0 units \"mm\" optional",
        side + "EllipseRegion0 5 \"" + side + " Ellipse Region\" default " + region + " optional",
        side + "InnerEllipseMajorAxis0 1 \"Inner Major Axis\" default 3 min 0 units \"mm\" optional",
        side + "InnerEllipseMinorAxis0 1 \"Inner Minor Axis\" default 3 min 0 units \"mm\" optional",
        side + "SectorStartAngle0 1 \"Sector Start Angle\" default 0 units \"deg\" optional",
        side + "SectorAngleRange0 1 \"Sector Angle Range\" default 360 units \"deg\" optional",
        side + "VerticesCount0 0 \"Vertex Count\" default 4 min 3 max 128 optional",
        side + "PointSetRegion0 10 \"" + side + " Polygon Region\" optional",
        side + "Region 5 \"" + side + " Rectangle Region\" default " + region + " optional",
        side + "MaskSource0 11 \"Mask Source\" datatype 5 optional",
        side + "HighIntensityThreshold0 0 \"High Threshold\" default 255 min 0 max 255 optional",
        side + "LowIntensityThreshold0 0 \"Low Threshold\" default 0 min 0 max 255 optional",
    };
}

// Both method lists start at " optional" because Line writes that flag before the options. The
// measure list leaves out 9=Plane but keeps 10=Percentile, so a value means the same method on
// either side.
const char* const kRefMethods =
    " optional options 0=Average|1=Median|2=Centroid|3=Max X|4=Min X|5=Max Y|6=Min Y|7=Max Z|8=Min Z|9=Plane|10=Percentile";
const char* const kMeasureMethods =
    " optional options 0=Average|1=Median|2=Centroid|3=Max X|4=Min X|5=Max Y|6=Min Y|7=Max Z|8=Min Z|10=Percentile";

// The order is part of the expectation: 16 reference region lines, 3 for the reference method, the
// same 19 for the measure side, then "Absolute", 39 in all.
std::vector<std::string> Golden()
{
    std::vector<std::string> lines = RegionLines("Ref");
    lines.push_back(std::string("ExtractionMethodRef 0 \"FeatureRef\" default 0") + kRefMethods);
    lines.push_back("RefHighPercentile 1 \"High Percentile\" default 90 min 0 max 100 units \"%\" optional");
    lines.push_back("RefLowPercentile 1 \"Low Percentile\" default 10 min 0 max 100 units \"%\" optional");
    for (const std::string& line : RegionLines("Measure")) lines.push_back(line);
    lines.push_back(std::string("ExtractionMethodMeasure 0 \"Feature\" default 0") + kMeasureMethods);
    lines.push_back("MeasureHighPercentile 1 \"High Percentile\" default 90 min 0 max 100 units \"%\" optional");
    lines.push_back("MeasureLowPercentile 1 \"Low Percentile\" default 10 min 0 max 100 units \"%\" optional");
    lines.push_back("Absolute 2 \"Absolute\" default true optional");
    return lines;
}

// 200 x 100 cells of 0.1 mm make 20 x 10 mm, centred on x = 0 and y = 0. The region defaults
// checked below follow from these extents.
QdkHost::HeightMap Range()
{
    return MakeMap(200, 100, {0.1, 0.1, 0.001}, {-10, -5, 0}, [](kSize, kSize) { return k16s(0); });
}

std::vector<std::string> MeasurementNames(QdkToolCfg config)
{
    std::vector<std::string> names;
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
        names.push_back(QdkMeasurementCfg_Name(QdkToolCfg_MeasurementAt(config, i)));
    return names;
}

// The index of a name is its measurement position. The value types in the description test are
// matched to it by index, so the two lists must change together.
const std::vector<std::string> kDeclared = {"Width",   "Length",  "Height",  "Distance",
                                            "PlaneDistance", "CenterX", "CenterY", "CenterZ"};

// The five statistics follow the eight declared names, so they take positions 8 to 12 and the list
// has 13 entries.
std::vector<std::string> PlaneModeNames()
{
    std::vector<std::string> names = kDeclared;
    for (const char* n : {"AverageHeight", "MedianHeight", "MinHeight", "MaxHeight", "StandardDeviation"}) names.push_back(n);
    return names;
}

TEST(HeronDescription, GoldenParametersInDeclarationOrder)
{
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkDriver_Describe(DimensionType().type, &info, kNULL), kOK);
    const std::vector<std::string> lines = Lines(info);
    const std::vector<std::string> golden = Golden();
    // A wrong count does not stop the test; the loop then compares the common part, so the first
    // differing line shows where a parameter was added or lost.
    EXPECT_EQ(lines.size(), golden.size());
    for (size_t i = 0; i < std::min(lines.size(), golden.size()); ++i) EXPECT_EQ(lines[i], golden[i]) << "parameter " << i;

    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Dimension Advanced");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfaceDimensionAdvanced");
    EXPECT_EQ(DimensionType().name, "SurfaceDimensionAdvanced");   // VName
    EXPECT_EQ(DimensionType().className, "QdkSurfaceDimension");
    EXPECT_EQ(QdkToolInfo_SourceType(info), 5);
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 4u);
    for (kSize i = 0; i < 4; ++i) EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, i), (k32s)i);
    for (k32s kind = 0; kind < 4; ++kind) EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, kind)) << kind;
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));

    // The two mask sources are inputs 1 and 2, in that order.
    ASSERT_EQ(QdkToolInfo_InputCount(info), 2u);
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 0)), "RefMaskSource0");
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 1)), "MeasureMaskSource0");

    // One entry per position in the order of kDeclared: Width and CenterX share 1, Length and
    // CenterY 2, Height and CenterZ 3, and the two distances have 0.
    const k32s valueTypes[] = {1, 2, 3, 0, 0, 1, 2, 3};
    ASSERT_EQ(QdkToolInfo_MeasurementCount(info), 8u);
    EXPECT_EQ(QdkToolInfo_FeatureCount(info), 0u);
    EXPECT_EQ(QdkToolInfo_DataOutputCount(info), 0u);
    for (kSize i = 0; i < 8; ++i)
    {
        QdkMeasurementInfo m = QdkToolInfo_MeasurementAt(info, i);
        EXPECT_EQ(QdkToolOutputInfo_Key(m), kDeclared[i]);
        EXPECT_EQ(QdkMeasurementInfo_ValueType(m), valueTypes[i]) << kDeclared[i];
    }
    kObject_Destroy(info);
}

TEST(HeronDescription, FailureAfterTheReferenceRegionKeepsItsParametersOnly)
{
    // Count the parameter declarations of the reference region set: those before "ExtractionMethodRef".
    QdkToolInfo full = kNULL;
    ASSERT_EQ(QdkDriver_Describe(DimensionType().type, &full, kNULL), kOK);
    k64u before = 0;
    QdkParamsInfo params = QdkToolInfo_Params(full);
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i)
    {
        QdkParamInfo p = QdkParamsInfo_At(params, i);
        if (std::string(QdkParamInfo_Key(p)) == "ExtractionMethodRef") break;
        if (QdkParamInfo_Type(p) != QDK_PARAM_TYPE_INPUT) ++before;
    }
    kObject_Destroy(full);
    ASSERT_EQ(before, 15u);

    QdkToolInfo info = kNULL;
    // The count of the failing call starts at 1, so before + 1 = 16 lets the 15 region parameters
    // through and fails on "ExtractionMethodRef".
    const kStatus status = DescribeWithFault(DimensionType(), "QdkToolInfo_AddParam", before + 1, kERROR_MEMORY, &info);
    EXPECT_EQ(status, kERROR_MEMORY);   // the failure is reported; what came before it is kept
    // A description comes back even with an error status, and the test has to destroy it like a
    // complete one.
    ASSERT_NE(info, nullptr);

    // All 16 lines are expected, the mask input included, although only 15 calls of the failing
    // function succeeded.
    std::vector<std::string> expected = RegionLines("Ref");
    EXPECT_EQ(Lines(info), expected);
    // What is declared after the failing parameter is absent: no measurements and no multi-frame
    // flag. The type name is already there.
    EXPECT_EQ(QdkToolInfo_MeasurementCount(info), 0u);
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfaceDimensionAdvanced");
    EXPECT_FALSE(QdkToolInfo_MultiRefFrameCompatible(info));
    kObject_Destroy(info);
}

TEST(HeronConfiguration, NewConfigurationDefaults)
{
    Rig rig(Range());
    QdkParams params = QdkToolCfg_Parameters(rig.Config());
    EXPECT_EQ(QdkParam_AsInt(rig.Param("ExtractionMethodRef")), 0);
    EXPECT_EQ(QdkParam_AsInt(rig.Param("ExtractionMethodMeasure")), 0);
    EXPECT_TRUE(QdkParam_AsBool(rig.Param("Absolute")));
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("RefLowPercentile")), 10.0);
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("RefHighPercentile")), 90.0);
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("MeasureLowPercentile")), 10.0);
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("MeasureHighPercentile")), 90.0);
    EXPECT_FALSE(QdkParam_AsBool(rig.Param("UseRefRegion")));
    EXPECT_FALSE(QdkParam_AsBool(rig.Param("UseMeasureRegion")));
    EXPECT_EQ(MeasurementNames(rig.Config()), kDeclared);
    // The region defaults come from the sensor's range: a square of half the smaller extent.
    const QdkRegion3d64f* ref = QdkParam_AsSurfaceRegion(rig.Param("RefRegion"));
    // The map measures 20 x 10 mm, so the side is 10 / 2 = 5 and the corner lies at -2.5 to centre
    // it on 0. The declared default of 4 x 4 from the description no longer applies.
    ASSERT_NE(ref, nullptr);
    EXPECT_DOUBLE_EQ(ref->width, 5.0);
    EXPECT_DOUBLE_EQ(ref->x, -2.5);
    (void)params;
}

TEST(HeronConfiguration, PercentilesAreShownOnlyForThePercentileMethod)
{
    Rig rig(Range());
    struct Case
    {
        k32s ref, measure;
    };
    // One rig runs through the pairs in turn, so going from {10, 0} to {0, 10} also checks that
    // the reference percentiles are hidden again. {9, 8} shows that Plane and Min Z need none on
    // either side.
    for (Case k : {Case{0, 0}, Case{10, 0}, Case{0, 10}, Case{10, 10}, Case{9, 8}})
    {
        // Both methods are set before the single update, which is what brings the Used flags in
        // line with them.
        QdkParam_SetInt(rig.Param("ExtractionMethodRef"), k.ref);
        QdkParam_SetInt(rig.Param("ExtractionMethodMeasure"), k.measure);
        rig.Update();
        // The comparison with 0 turns the host's flag into a bool, so that any nonzero value
        // equals true on the other side.
        EXPECT_EQ(QdkParam_Used(rig.Param("RefLowPercentile")) != 0, k.ref == 10) << k.ref;
        EXPECT_EQ(QdkParam_Used(rig.Param("RefHighPercentile")) != 0, k.ref == 10) << k.ref;
        EXPECT_EQ(QdkParam_Used(rig.Param("MeasureLowPercentile")) != 0, k.measure == 10) << k.measure;
        EXPECT_EQ(QdkParam_Used(rig.Param("MeasureHighPercentile")) != 0, k.measure == 10) << k.measure;
        EXPECT_TRUE(QdkParam_Used(rig.Param("ExtractionMethodRef")));
    }
}

TEST(HeronConfiguration, PlaneModeGrowsTheListToThirteenAndBack)
{
    Rig rig(Range());
    // No separate update follows: the rig's SetInt already brings the measurement list up to date,
    // unlike the bare QdkParam_SetInt of the test above.
    rig.SetInt("ExtractionMethodRef", 9);
    EXPECT_EQ(MeasurementNames(rig.Config()), PlaneModeNames());
    // Appended measurements keep their positions; a second update adds nothing.
    QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(rig.Config(), 12), kTRUE);
    rig.Update();
    EXPECT_EQ(MeasurementNames(rig.Config()), PlaneModeNames());
    // The flag set on the last entry survives the update, so the entry was kept and not removed
    // and added again under the same name.
    EXPECT_TRUE(QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(rig.Config(), 12)));

    // Leaving plane mode for another method cuts the list back to the eight declared entries; 10
    // shows that this does not depend on going back to 0.
    rig.SetInt("ExtractionMethodRef", 10);
    EXPECT_EQ(MeasurementNames(rig.Config()), kDeclared);
    rig.SetInt("ExtractionMethodRef", 0);
    EXPECT_EQ(MeasurementNames(rig.Config()), kDeclared);
}

TEST(HeronConfiguration, PlaneModeAppendsFiveToAnyListOfAtMostTwelve)
{
    Rig rig(Range());
    rig.SetInt("ExtractionMethodRef", 9);
    // Position 12 goes first so that 11 is still the last entry when its turn comes. MaxHeight and
    // StandardDeviation are gone, and positions 0 to 10 end with MinHeight.
    ASSERT_EQ(QdkToolCfg_RemoveMeasurement(rig.Config(), 12), kOK);
    ASSERT_EQ(QdkToolCfg_RemoveMeasurement(rig.Config(), 11), kOK);
    rig.Update();   // eleven: five more, the names repeat
    std::vector<std::string> expected = PlaneModeNames();
    // The 11 entries left plus five appended ones make 16. The length alone decides:
    // AverageHeight, MedianHeight and MinHeight are still present and appear twice.
    expected.resize(11);
    for (const char* n : {"AverageHeight", "MedianHeight", "MinHeight", "MaxHeight", "StandardDeviation"}) expected.push_back(n);
    EXPECT_EQ(MeasurementNames(rig.Config()), expected);
    rig.Update();   // sixteen: nothing added
    EXPECT_EQ(QdkToolCfg_MeasurementCount(rig.Config()), 16u);
    // The cut goes back to the eight declared names whatever the length was, here from 16 instead
    // of 13.
    rig.SetInt("ExtractionMethodRef", 1);
    EXPECT_EQ(MeasurementNames(rig.Config()), kDeclared);
}
}
