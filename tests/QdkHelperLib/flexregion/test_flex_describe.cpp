/* The flexible-region declaration: keys, labels, types, defaults, options, limits, units and
 * flags in declaration order. The keys are stored in users' configurations, so the expected
 * tables below are written out by hand and any change to one key fails. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace flextest;

namespace
{
// Each entry is value:label, the form in which DumpParam writes the options field. The list fits
// the default maximum of 16 regions.
const char* const kCountOptions16 = "1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8,9:9,10:10,11:11,12:12,13:13,14:14,15:15,16:16";

/* One region of the surface declaration, {r} the region number and {n} the display number. */
const std::vector<std::string> kSurfaceRegionRows = {
    "RegionType{r}|Region Type {n}|int|3|0:Circle,1:Ellipse,2:Polygon,3:Rectangle,4:Surface,5:Surface Intensity|||c1|o0|z0",
    "AnnularRegion{r}|Circle Region {n}|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "InnerCircleDiameter{r}|Inner Diameter|float|3||minF=0|mm|c1|o0|z0",
    "EllipseRegion{r}|Ellipse Region {n}|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "InnerEllipseMajorAxis{r}|Inner Major Axis|float|3||minF=0|mm|c1|o0|z0",
    "InnerEllipseMinorAxis{r}|Inner Minor Axis|float|3||minF=0|mm|c1|o0|z0",
    "SectorStartAngle{r}|Sector Start Angle|float|0|||deg|c1|o0|z0",
    "SectorAngleRange{r}|Sector Angle Range|float|360|||deg|c1|o0|z0",
    "VerticesCount{r}|Vertex Count|int|4||minI=3,maxI=128||c1|o0|z0",
    "PointSetRegion{r}|Polygon Region {n}|pset|none||||c1|o0|z0",
    "RectangleRegion{r}|Rectangle Region {n}|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "MaskSource{r}|Mask Source|input5|-||||c1|o0|z0",
    "HighIntensityThreshold{r}|High Threshold|int|255||minI=0,maxI=255||c1|o0|z0",
    "LowIntensityThreshold{r}|Low Threshold|int|0||minI=0,maxI=255||c1|o0|z0",
};

// Nine rows per region against the surface's fourteen: no vertex count, polygon, mask source or
// thresholds. The type options skip 2 but keep 3 for Rectangle, so the values mean the same in
// both layers. Regions have four fields and no z angle.
const std::vector<std::string> kProfileRegionRows = {
    "RegionType{r}|Region Type {n}|int|3|0:Circle,1:Ellipse,3:Rectangle|||c1|o0|z0",
    "AnnularRegion{r}|Circle Region {n}|preg|-2,-2,4,4||||c1|o0|z0",
    "InnerCircleDiameter{r}|Inner Diameter|float|3||minF=0|mm|c1|o0|z0",
    "EllipseRegion{r}|Ellipse Region {n}|preg|-2,-2,4,4||||c1|o0|z0",
    "InnerEllipseMajorAxis{r}|Inner Major Axis|float|3||minF=0|mm|c1|o0|z0",
    "InnerEllipseMinorAxis{r}|Inner Minor Axis|float|3||minF=0|mm|c1|o0|z0",
    "SectorStartAngle{r}|Sector Start Angle|float|0|||deg|c1|o0|z0",
    "SectorAngleRange{r}|Sector Angle Range|float|360|||deg|c1|o0|z0",
    "RectangleRegion{r}|Rectangle Region {n}|preg|-2,-2,4,4||||c1|o0|z0",
};

/* heron's two single-region sets, described one after the other into one tool type. */
const std::vector<std::string> kHeronRegionSets = {
    "UseRefRegion|Use Ref Region|bool|0||||c1|o0|z0",
    "RefRegionCount|Number of Ref Regions|int|1|1:1|||c1|o0|z0",
    "RefRegionType0|Ref Region Type|int|3|0:Circle,1:Ellipse,2:Polygon,3:Rectangle,4:Surface,5:Surface Intensity|||c1|o0|z0",
    "RefAnnularRegion0|Ref Circle Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "RefInnerCircleDiameter0|Inner Diameter|float|3||minF=0|mm|c1|o0|z0",
    "RefEllipseRegion0|Ref Ellipse Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "RefInnerEllipseMajorAxis0|Inner Major Axis|float|3||minF=0|mm|c1|o0|z0",
    "RefInnerEllipseMinorAxis0|Inner Minor Axis|float|3||minF=0|mm|c1|o0|z0",
    "RefSectorStartAngle0|Sector Start Angle|float|0|||deg|c1|o0|z0",
    "RefSectorAngleRange0|Sector Angle Range|float|360|||deg|c1|o0|z0",
    "RefVerticesCount0|Vertex Count|int|4||minI=3,maxI=128||c1|o0|z0",
    "RefPointSetRegion0|Ref Polygon Region|pset|none||||c1|o0|z0",
    "RefRegion|Ref Rectangle Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "RefMaskSource0|Mask Source|input5|-||||c1|o0|z0",
    "RefHighIntensityThreshold0|High Threshold|int|255||minI=0,maxI=255||c1|o0|z0",
    "RefLowIntensityThreshold0|Low Threshold|int|0||minI=0,maxI=255||c1|o0|z0",
    "UseMeasureRegion|Use Measure Region|bool|0||||c1|o0|z0",
    "MeasureRegionCount|Number of Measure Regions|int|1|1:1|||c1|o0|z0",
    "MeasureRegionType0|Measure Region Type|int|3|0:Circle,1:Ellipse,2:Polygon,3:Rectangle,4:Surface,5:Surface Intensity|||c1|o0|z0",
    "MeasureAnnularRegion0|Measure Circle Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "MeasureInnerCircleDiameter0|Inner Diameter|float|3||minF=0|mm|c1|o0|z0",
    "MeasureEllipseRegion0|Measure Ellipse Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "MeasureInnerEllipseMajorAxis0|Inner Major Axis|float|3||minF=0|mm|c1|o0|z0",
    "MeasureInnerEllipseMinorAxis0|Inner Minor Axis|float|3||minF=0|mm|c1|o0|z0",
    "MeasureSectorStartAngle0|Sector Start Angle|float|0|||deg|c1|o0|z0",
    "MeasureSectorAngleRange0|Sector Angle Range|float|360|||deg|c1|o0|z0",
    "MeasureVerticesCount0|Vertex Count|int|4||minI=3,maxI=128||c1|o0|z0",
    "MeasurePointSetRegion0|Measure Polygon Region|pset|none||||c1|o0|z0",
    "MeasureRegion|Measure Rectangle Region|sreg|-2,-2,-2,4,4,4,0||||c1|o0|z1",
    "MeasureMaskSource0|Mask Source|input5|-||||c1|o0|z0",
    "MeasureHighIntensityThreshold0|High Threshold|int|255||minI=0,maxI=255||c1|o0|z0",
    "MeasureLowIntensityThreshold0|Low Threshold|int|0||minI=0,maxI=255||c1|o0|z0",
};

// Builds the expected lines for regions first to first + count - 1. The display number is r +
// displayOffset: with offset 1, region 2 gives "RegionType2|Region Type 3", with offset 0 key and
// label carry the same number.
std::vector<std::string> Regions(const std::vector<std::string>& rows, int first, int count, int displayOffset)
{
    std::vector<std::string> lines;
    // Regions form the outer loop because the declaration finishes all rows of one region before
    // it starts the next.
    for (int r = first; r < first + count; ++r)
        for (const std::string& row : rows) lines.push_back(Expand(row, r, r + displayOffset));
    return lines;
}

/* A tool information described by the surface twin with each callback in turn. */
struct Described
{
    QdkToolInfo info = kNULL;
    // An empty callback list would declare nothing; a list holding one null pointer describes once
    // with the defaults of the record.
    explicit Described(std::vector<void (*)(QhlFlexibleRegionUniformSurfaceCustomizedParams*)> callbacks)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and that
        // is not possible in a constructor.
        EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
        // Each round appends to the same tool information, so two callbacks yield two parameter
        // sets in order. Their keys stay apart only through their prefixes.
        for (auto callback : callbacks) QhlFlexibleRegionUniformSurfaceHelper_Describe(info, callback);
    }
    ~Described() { kObject_Destroy(info); }
    std::vector<std::string> Lines() const { return DumpParams(info); }
};

// Single-region mode leaves the number off the rectangle's key, so prefix "Ref" and name "Region"
// join to "RefRegion". Its label pair is untouched and still reads "Ref Rectangle Region".
void HeronRef(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    p->singleRegion = 1;
    p->prefix = "Ref";
    p->rectangleRegion.name = "Region";
}

// Differs from HeronRef only in the prefix, which is what keeps the two sets from sharing a key.
void HeronMeasure(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    p->singleRegion = 1;
    p->prefix = "Measure";
    p->rectangleRegion.name = "Region";
}
}

TEST(FlexDescribe, DefaultDeclarationIsTheGoldenTable)
{
    Described d({nullptr});

    std::vector<std::string> expected = {std::string("RegionCount|Number of Regions|int|1|") + kCountOptions16 + "|||c1|o0|z0"};
    // 16 regions of 14 rows make 224 lines, and the count row in front makes 225. One row in each
    // region, MaskSource, is an input and not a parameter.
    std::vector<std::string> regions = Regions(kSurfaceRegionRows, 0, 16, 1);
    expected.insert(expected.end(), regions.begin(), regions.end());
    ExpectLines(expected, d.Lines());

    // 209 parameters and 16 inputs.
    EXPECT_EQ(d.Lines().size(), 225u);
    std::vector<std::string> inputs;
    for (int r = 0; r < 16; ++r) inputs.push_back("MaskSource" + std::to_string(r));
    EXPECT_EQ(InputKeys(d.info), inputs);

    // The Part's worked example for the third region, spelled out.
    EXPECT_EQ(d.Lines()[1 + 2 * 14 + 0].substr(0, 26), "RegionType2|Region Type 3|");
    EXPECT_EQ(d.Lines()[1 + 2 * 14 + 10].substr(0, 36), "RectangleRegion2|Rectangle Region 3|");
    EXPECT_EQ(d.Lines()[1 + 2 * 14 + 8].substr(0, 28), "VerticesCount2|Vertex Count|");
}

TEST(FlexDescribe, HeronRefAndMeasureSetsAreTheGoldenTable)
{
    // The order of the callbacks matters: the golden table lists all 16 Ref lines before the 16
    // Measure lines.
    Described d({HeronRef, HeronMeasure});
    ExpectLines(kHeronRegionSets, d.Lines());
    EXPECT_EQ(InputKeys(d.info), (std::vector<std::string>{"RefMaskSource0", "MeasureMaskSource0"}));
}

TEST(FlexDescribe, ProfileDefaultDeclarationIsTheGoldenTable)
{
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    QhlFlexibleRegionProfileHelper_Describe(info, nullptr);

    std::vector<std::string> expected = {std::string("RegionCount|Number of Regions|int|1|") + kCountOptions16 + "|||c1|o0|z0"};
    // 16 regions of 9 rows plus the count row give 145 lines.
    std::vector<std::string> regions = Regions(kProfileRegionRows, 0, 16, 1);
    expected.insert(expected.end(), regions.begin(), regions.end());
    ExpectLines(expected, DumpParams(info));
    // Only the surface layer declares mask sources, so the profile layer must add no input at all.
    EXPECT_EQ(QdkToolInfo_InputCount(info), 0u);
    kObject_Destroy(info);
}

TEST(FlexDescribe, ProfileSingleRegionWithPrefix)
{
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    // The callback is a plain function pointer, so a lambda can stand in for it only as long as it
    // captures nothing.
    QhlFlexibleRegionProfileHelper_Describe(info, [](QhlFlexibleRegionCustomizedParams* p) {
        p->singleRegion = 1;
        p->prefix = "Top";
        // Reaches just the Use switch: its line ends in c0, while the count and the region's own
        // parameters stay c1.
        p->useRegionConfigOptional = 0;
    });
    ExpectLines({"UseTopRegion|Use Top Region|bool|0||||c0|o0|z0",
                 "TopRegionCount|Number of Top Regions|int|1|1:1|||c1|o0|z0",
                 "TopRegionType0|Top Region Type|int|3|0:Circle,1:Ellipse,3:Rectangle|||c1|o0|z0",
                 "TopAnnularRegion0|Top Circle Region|preg|-2,-2,4,4||||c1|o0|z0",
                 "TopInnerCircleDiameter0|Inner Diameter|float|3||minF=0|mm|c1|o0|z0",
                 "TopEllipseRegion0|Top Ellipse Region|preg|-2,-2,4,4||||c1|o0|z0",
                 "TopInnerEllipseMajorAxis0|Inner Major Axis|float|3||minF=0|mm|c1|o0|z0",
                 "TopInnerEllipseMinorAxis0|Inner Minor Axis|float|3||minF=0|mm|c1|o0|z0",
                 "TopSectorStartAngle0|Sector Start Angle|float|0|||deg|c1|o0|z0",
                 "TopSectorAngleRange0|Sector Angle Range|float|360|||deg|c1|o0|z0",
                 "TopRectangleRegion|Top Rectangle Region|preg|-2,-2,4,4||||c1|o0|z0"},
                DumpParams(info));
    kObject_Destroy(info);
}

TEST(FlexDescribe, IndexBaseNumbersRegionsInNamesAndLabelsAlike)
{
    Described one({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) { p->indexBase = 1; }});
    std::vector<std::string> expected = {std::string("RegionCount|Number of Regions|int|1|") + kCountOptions16 + "|||c1|o0|z0"};
    // With base 1 the regions run from 1 to 16 and the label shows the same number as the key.
    // With the default base 0 the label is one higher than the key.
    std::vector<std::string> regions = Regions(kSurfaceRegionRows, 1, 16, 0);
    expected.insert(expected.end(), regions.begin(), regions.end());
    ExpectLines(expected, one.Lines());

    // From indexBase 2 the option values no longer match their labels; kept as declared.
    Described two({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        p->indexBase = 2;
        p->maxRegionCount = 3;
    }});
    // Three regions from base 2 give the values 2, 3 and 4, while the labels still count 1, 2, 3.
    EXPECT_EQ(two.Lines()[0], "RegionCount|Number of Regions|int|1|2:1,3:2,4:3|||c1|o0|z0");
    EXPECT_EQ(two.Lines()[1].substr(0, 26), "RegionType2|Region Type 2|");
    EXPECT_EQ(two.Lines()[1 + 2 * 14].substr(0, 26), "RegionType4|Region Type 4|");
}

TEST(FlexDescribe, RequiredRectanglesAreNotConfigOptional)
{
    Described d({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        // The two fields work together: the flag applies to the first requiredRectCount rectangles
        // only, so regions 0 and 1 lose the config-optional mark and regions 2 and 3 keep it.
        p->requiredRectConfigOptional = 0;
        p->requiredRectCount = 2;
        p->maxRegionCount = 4;
    }});
    std::vector<std::string> lines = d.Lines();
    for (int r = 0; r < 4; ++r)
    {
        const std::string& rect = lines[1 + r * 14 + 10];
        EXPECT_EQ(rect.substr(0, 16), "RectangleRegion" + std::to_string(r));
        // The last nine characters are exactly the three flag fields, so this check does not
        // depend on label, default or limits.
        EXPECT_EQ(rect.substr(rect.size() - 9), r < 2 ? "|c0|o0|z1" : "|c1|o0|z1") << rect;
    }
}

TEST(FlexDescribe, FlagsOfTheRecordReachTheDeclaration)
{
    Described d({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        p->enableZAngle = 0;
        p->regionCountConfigOptional = 0;
        p->maxRegionCount = 2;
    }});
    std::vector<std::string> lines = d.Lines();
    // Fatal, because the lines are indexed below and a short list would be read past its end.
    ASSERT_EQ(lines.size(), 1u + 2 * 14);
    EXPECT_EQ(lines[0], "RegionCount|Number of Regions|int|1|1:1,2:2|||c0|o0|z0");
    for (int r = 0; r < 2; ++r)
    {
        // Rows 1, 3 and 10 are the circle, ellipse and rectangle, the only rows that carry z1 by
        // default; the others could not show the effect of enableZAngle.
        for (int row : {1, 3, 10})
        {
            const std::string& line = lines[1 + r * 14 + row];
            EXPECT_EQ(line.substr(line.size() - 3), "|z0") << line;
        }
    }
}

TEST(FlexDescribe, ExtraParametersFollowEachRegionByKind)
{
    Described d({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        p->prefix = "Ref";
        p->maxRegionCount = 2;
        QhlFlexibleRegionCustomParam gain;
        gain.nameFormat = "Gain%d";
        gain.labelFormat = "Gain %d";
        gain.kind = 0;
        gain.defaultFloat = 1.5;
        // The lowest double stands for no lower limit: the expected row lists maxF=10 and no minF.
        gain.minFloat = -DBL_MAX;
        gain.maxFloat = 10;
        gain.units = "mm";
        // Sets the o flag of the dump, which is separate from the config-optional c flag; this is
        // the one extra that ends in o1.
        gain.isOptional = kTRUE;
        p->customParams.push_back(gain);

        QhlFlexibleRegionCustomParam flag;
        flag.nameFormat = "Flag%d";
        flag.labelFormat = "Flag %d";
        flag.kind = 1;
        flag.defaultBool = kTRUE;
        p->customParams.push_back(flag);

        QhlFlexibleRegionCustomParam free;
        free.nameFormat = "Free%d";
        free.labelFormat = "Free %d";
        free.kind = 2;
        free.defaultInt = 7;
        // With both limits at INT_MIN the limits field stays empty, so here INT_MIN also means no
        // upper limit instead of a range of one value.
        free.minInt = INT_MIN;
        free.maxInt = INT_MIN;
        p->customParams.push_back(free);

        QhlFlexibleRegionCustomParam bounded;
        bounded.nameFormat = "Steps%d";
        bounded.labelFormat = "Steps %d";
        bounded.kind = 2;
        bounded.defaultInt = 2;
        bounded.minInt = 1;
        bounded.maxInt = 5;
        bounded.units = "n";
        p->customParams.push_back(bounded);

        QhlFlexibleRegionCustomParam mode;
        mode.nameFormat = "Mode%d";
        mode.labelFormat = "Mode %d";
        // Kind 3 is declared as an int with an options list, so its dump line has the type int, as
        // for kind 2.
        mode.kind = 3;
        mode.defaultInt = 2;
        mode.options = {{1, "One"}, {2, "Two"}};
        p->customParams.push_back(mode);
    }});

    // Extras differ from the built-in rows in two ways: they are not config-optional (c0), and the
    // prefix is joined to the label without a space, "RefGain 1" against "Ref Circle Region 1".
    const std::vector<std::string> extras = {
        "RefGain{r}|RefGain {n}|float|1.5||maxF=10|mm|c0|o1|z0",
        "RefFlag{r}|RefFlag {n}|bool|1||||c0|o0|z0",
        "RefFree{r}|RefFree {n}|int|7||||c0|o0|z0",
        "RefSteps{r}|RefSteps {n}|int|2||minI=1,maxI=5|n|c0|o0|z0",
        "RefMode{r}|RefMode {n}|int|2|1:One,2:Two|||c0|o0|z0",
    };
    std::vector<std::string> expected = {"RefRegionCount|Number of Ref Regions|int|1|1:1,2:2|||c1|o0|z0"};
    for (int r = 0; r < 2; ++r)
    {
        for (const std::string& row : kSurfaceRegionRows)
        {
            std::string line = Expand(row, r, r + 1);
            // The prefix goes before the key and before the numbered labels; plain labels stay.
            line = "Ref" + line;
            for (const char* numbered : {"Region Type", "Circle Region", "Ellipse Region", "Polygon Region", "Rectangle Region"})
            {
                // The bar in front and the space behind limit the match to the start of a numbered
                // label. "RegionType0|Region Type 1|" becomes "RefRegionType0|Ref Region Type 1|",
                // while the key and plain labels such as "Inner Diameter" do not match.
                std::string label = std::string("|") + numbered + " ";
                size_t at = line.find(label);
                if (at != std::string::npos) line.replace(at, label.size(), "|Ref " + std::string(numbered) + " ");
            }
            expected.push_back(line);
        }
        // The five extras follow the 14 built-in rows of their own region, not the end of the
        // whole list, which makes 1 + 2 * 19 = 39 lines.
        for (const std::string& row : extras) expected.push_back(Expand(row, r, r + 1));
    }
    ExpectLines(expected, d.Lines());
    // Spelled out by hand, so that a mistake in the rewriting loop above cannot hide a wrong
    // label.
    EXPECT_EQ(d.Lines()[1].substr(0, 32), "RefRegionType0|Ref Region Type 1");
}

TEST(FlexDescribe, UnknownExtraKindThrowsAfterWhatCameBefore)
{
    // Built by hand and not through Described, because the half-finished declaration has to
    // outlive the exception to be inspected.
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    Qo::Exception e = Thrown([&] {
        QhlFlexibleRegionUniformSurfaceHelper_Describe(info, [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
            QhlFlexibleRegionCustomParam good;
            good.nameFormat = "Good%d";
            good.labelFormat = "Good %d";
            p->customParams.push_back(good);
            QhlFlexibleRegionCustomParam bad = good;
            bad.nameFormat = "Bad%d";
            // The known kinds are 0 to 3, so 4 is the first value the helper has to refuse.
            bad.kind = 4;
            p->customParams.push_back(bad);
        });
    });
    EXPECT_EQ(e.Status(), kERROR_PARAMETER);
    EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
    EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Describe");
    std::vector<std::string> lines = DumpParams(info);
    // Nothing is rolled back: the count row, region 0's 14 rows and Good0 remain. Bad0 throws
    // before it is declared, and region 1 is never started.
    ASSERT_EQ(lines.size(), 1u + 14 + 1);
    EXPECT_EQ(lines.back().substr(0, 6), "Good0|");
    kObject_Destroy(info);
}

TEST(FlexDescribe, FailingPlatformCallThrowsItsStatus)
{
    struct Case
    {
        const char* call;
        k64u nth;
        // Number of dump lines left after the failure. A parameter whose option or flag call fails
        // is already declared and counts; an input whose AddInput fails does not. The mask source
        // is row 11, so the count row and rows 0 to 10 give 12.
        size_t declaredBefore;
    };
    // The 3rd option of RegionCount, the 2nd config-optional flag (RegionType0), the first input.
    for (Case c : {Case{"QdkParamInfo_AddOptionInt", 3, 1}, Case{"QdkParamInfo_SetConfigOptional", 2, 2},
                   Case{"QdkToolInfo_AddInput", 1, 1 + 11}})
    {
        SCOPED_TRACE(c.call);
        QdkToolInfo info = kNULL;
        ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_FULL);
        Qo::Exception e = Thrown([&] { QhlFlexibleRegionUniformSurfaceHelper_Describe(info, nullptr); });
        // Disarmed before the dump and the destroy call, so that only the call under test can meet
        // the fault.
        kFault_Reset();
        EXPECT_EQ(e.Status(), kERROR_FULL);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Describe");
        EXPECT_EQ(DumpParams(info).size(), c.declaredBefore);
        kObject_Destroy(info);
    }

    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    kFault_Reset();
    // The profile declares RegionCount, RegionType0 and AnnularRegion0 first; the fourth call, for
    // the inner diameter, fails and leaves three.
    kFault_Arm("QdkToolInfo_AddParam", 4, kERROR_FULL);
    Qo::Exception e = Thrown([&] { QhlFlexibleRegionProfileHelper_Describe(info, nullptr); });
    kFault_Reset();
    EXPECT_EQ(e.Status(), kERROR_FULL);
    EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionProfile");
    EXPECT_STREQ(e.Function(), "QhlFlexibleRegionProfileHelper_Describe");
    EXPECT_EQ(DumpParams(info).size(), 3u);
    kObject_Destroy(info);
}

TEST(FlexDescribe, NameThatDoesNotFitThrowsTheFormattingStatus)
{
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    // 60 characters of prefix: "RegionCount" after it no longer fits in 63.
    Qo::Exception e = Thrown([&] {
        QhlFlexibleRegionUniformSurfaceHelper_Describe(info, [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
            // 60 characters plus the 11 of "RegionCount" make 71. The count is the first parameter
            // declared, so the failure leaves an empty tool information. The exact status belongs
            // to the formatting call, hence the test only asks that it is not kOK.
            p->prefix = std::string(60, 'P');
        });
    });
    EXPECT_NE(e.Status(), kOK);
    EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Describe");
    EXPECT_EQ(DumpParams(info).size(), 0u);
    kObject_Destroy(info);
}

/* ---- new configuration defaults --------------------------------------------------------------- */

namespace
{
// Gives a region the field order of the dump tables. A null region becomes the text "null", so a
// missing or wrongly typed parameter reads as a mismatch in the test output instead of a crash.
std::string RegionText(const QdkRegion3d64f* r)
{
    if (!r) return "null";
    char text[256];
    std::snprintf(text, sizeof(text), "%g,%g,%g,%g,%g,%g,%g", r->x, r->y, r->z, r->width, r->length, r->height, r->zAngle);
    return text;
}

// Writes mode/projection/point size/constant Z and then each point. The constant Z goes through
// std::to_string and has six decimals, while the points use %g; the expected text has to follow
// both forms, as in "0.000000 (15,15,0)".
std::string PointsText(QdkParam p)
{
    std::string text = std::to_string(QdkParamPointSetRegion_Mode(p)) + "/" + std::to_string(QdkParamPointSetRegion_Projection(p)) +
                       "/" + std::to_string(QdkParamPointSetRegion_PointSize(p)) + "/" +
                       std::to_string(QdkParamPointSetRegion_ConstantZ(p));
    for (kSize k = 0; k < QdkParamPointSetRegion_PointCount(p); ++k)
    {
        kPoint3d64f point = QdkParamPointSetRegion_PointAt(p, k);
        char item[128];
        std::snprintf(item, sizeof(item), " (%g,%g,%g)", point.x, point.y, point.z);
        text += item;
    }
    return text;
}

const QdkRegion3d64f kSensorRange = {-50, -30, -10, 100, 60, 20, 0};
}

TEST(FlexNewToolConfig, GeometryFitsTheMeasurementRange)
{
    Rig s({nullptr}, kSensorRange);
    QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(s.tool, s.config, nullptr);
    // All 16 regions must be fitted, although RegionCount is 1, so a region switched on later
    // already has usable geometry.
    for (int r = 0; r < 16; ++r)
    {
        std::string n = std::to_string(r);
        for (const char* key : {"AnnularRegion", "EllipseRegion", "RectangleRegion"})
        {
            // The square side is half the shorter side of the range, 60 / 2 = 30, centred on the
            // range: X and Y run from -15 to 15. Z takes the full range, from -10 with height 20.
            EXPECT_EQ(RegionText(QdkParam_AsSurfaceRegion(s.Param(key + n))), "-15,-15,-10,30,30,20,0") << key << r;
        }
        // The polygon's four points are the corners of the same square, and their number agrees
        // with the default VerticesCount of 4.
        EXPECT_EQ(PointsText(s.Param("PointSetRegion" + n)), "3/1/5/0.000000 (15,15,0) (-15,15,0) (-15,-15,0) (15,-15,0)");
        // Nothing else is written.
        EXPECT_EQ(QdkParam_AsInt(s.Param("RegionType" + n)), 3);
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerCircleDiameter" + n)), 3.0);
        EXPECT_EQ(QdkParam_AsFloat(s.Param("SectorAngleRange" + n)), 360.0);
        EXPECT_EQ(QdkParam_AsInt(s.Param("VerticesCount" + n)), 4);
        EXPECT_EQ(QdkParam_AsInt(s.Param("HighIntensityThreshold" + n)), 255);
    }
    EXPECT_EQ(QdkParam_AsInt(s.Param("RegionCount")), 1);
}

TEST(FlexNewToolConfig, HeronSetsAndTheProfileTwin)
{
    Rig s({HeronRef, HeronMeasure}, kSensorRange);
    // Each call fits only the set its callback names, so it needs the callback that Describe was
    // given, and two sets take two calls.
    QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(s.tool, s.config, HeronRef);
    QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(s.tool, s.config, HeronMeasure);
    for (const char* key : {"RefRegion", "MeasureRegion", "RefAnnularRegion0", "MeasureEllipseRegion0"})
    {
        EXPECT_EQ(RegionText(QdkParam_AsSurfaceRegion(s.Param(key))), "-15,-15,-10,30,30,20,0") << key;
    }
    // Fitting the geometry must not switch a region on.
    EXPECT_FALSE(QdkParam_AsBool(s.Param("UseRefRegion")));

    // Here the profile's sides are X 80 and Z 20. Half the shorter one is 10, centred on 0, so x
    // and z start at -5; unlike in the surface case, Z is not filled.
    Rig p(Rig::ProfileTwin(), nullptr, QdkRegion3d64f{-40, 0, -10, 80, 60, 20, 0});
    QhlFlexibleRegionProfileHelper_NewToolConfig(p.tool, p.config, nullptr);
    for (int r = 0; r < 16; ++r)
    {
        for (const char* key : {"AnnularRegion", "EllipseRegion", "RectangleRegion"})
        {
            const QdkProfileRegion64f* region = QdkParam_AsProfileRegion(p.Param(key + std::to_string(r)));
            // Fatal, because the pointer is dereferenced right below.
            ASSERT_TRUE(region);
            EXPECT_EQ(region->x, -5.0);
            EXPECT_EQ(region->z, -5.0);
            EXPECT_EQ(region->width, 10.0);
            EXPECT_EQ(region->height, 10.0);
        }
    }
}

TEST(FlexNewToolConfig, Failures)
{
    {
        // A sensor without data source: nothing to fit, nothing written.
        QdkToolInfo info = kNULL;
        ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
        QhlFlexibleRegionUniformSurfaceHelper_Describe(info, nullptr);
        QdkSensorInfo sensor = kNULL;
        // No data source is added to this sensor, which is why the test does without Rig, whose
        // sensor has one.
        ASSERT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
        QdkTool tool = kNULL;
        ASSERT_EQ(QdkDriver_ConstructTool(&tool, FlexToolClass(), info, sensor, kNULL), kOK);
        QdkToolCfg config = kNULL;
        ASSERT_EQ(QdkToolCfg_Construct(&config, info, kNULL), kOK);
        Qo::Exception e = Thrown([&] { QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(tool, config, nullptr); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig");
        // Still the declared default, so the missing range was noticed before the first write.
        EXPECT_EQ(RegionText(QdkParam_AsSurfaceRegion(QdkParams_Find(QdkToolCfg_Parameters(config), "AnnularRegion0"))),
                  "-2,-2,-2,4,4,4,0");
        // The tool goes first and the tool information last, since tool and configuration were
        // both constructed from it.
        QdkDriver_DestroyTool(tool);
        kObject_Destroy(config);
        kObject_Destroy(sensor);
        kObject_Destroy(info);
    }
    {
        Rig s({nullptr}, kSensorRange);
        kFault_Reset();
        // The polygon has its own setter and is not counted here, so the third surface region
        // written is region 0's rectangle, after circle and ellipse.
        kFault_Arm("QdkParam_SetSurfaceRegion", 3, kERROR_FULL);
        Qo::Exception e = Thrown([&] { QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(s.tool, s.config, nullptr); });
        kFault_Reset();
        EXPECT_EQ(e.Status(), kERROR_FULL);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig");
        // Written before the failure: region 0's circle and ellipse and its polygon.
        EXPECT_EQ(RegionText(QdkParam_AsSurfaceRegion(s.Param("EllipseRegion0"))), "-15,-15,-10,30,30,20,0");
        // The failed write leaves the declared default in place, and the writes before it are not
        // undone.
        EXPECT_EQ(RegionText(QdkParam_AsSurfaceRegion(s.Param("RectangleRegion0"))), "-2,-2,-2,4,4,4,0");
        // The polygon is declared without points, so four points prove that it was written before
        // the rectangle.
        EXPECT_EQ(QdkParamPointSetRegion_PointCount(s.Param("PointSetRegion0")), 4u);
    }
}

/* ---- customisation records ---------------------------------------------------------------------- */

TEST(FlexCustomization, DefaultsAndSingleRegionAlignment)
{
    QhlFlexibleRegionUniformSurfaceCustomizedParams p;
    EXPECT_EQ(p.singleRegion, 0);
    EXPECT_EQ(p.useRegionConfigOptional, 1);
    EXPECT_EQ(p.prefix, "");
    EXPECT_EQ(p.inputCount, 1);
    EXPECT_EQ(p.indexBase, 0);
    EXPECT_EQ(p.requiredRectCount, 16);
    EXPECT_EQ(p.requiredRectConfigOptional, 1);
    EXPECT_EQ(p.regionCountConfigOptional, 1);
    EXPECT_EQ(p.maxRegionCount, 16);
    EXPECT_EQ(p.enableZAngle, 1);
    EXPECT_TRUE(p.customParams.empty());
    // Each entry points into p and pairs a member with its expected key and label. The texts are
    // stored in configurations or shown to users, so a changed default has to fail here.
    const std::vector<std::pair<const QhlFlexibleRegionParam*, std::pair<std::string, std::string>>> pairs = {
        {&p.useRegion, {"UseRegion", "Use Region"}},
        {&p.regionCount, {"RegionCount", "Number of Regions"}},
        {&p.regionType, {"RegionType", "Region Type"}},
        {&p.annularRegion, {"AnnularRegion", "Circle Region"}},
        {&p.ellipseRegion, {"EllipseRegion", "Ellipse Region"}},
        {&p.pointSetRegion, {"PointSetRegion", "Polygon Region"}},
        {&p.rectangleRegion, {"RectangleRegion", "Rectangle Region"}},
        {&p.verticesCount, {"VerticesCount", "Vertex Count"}},
        {&p.innerCircleDiameter, {"InnerCircleDiameter", "Inner Diameter"}},
        {&p.innerEllipseMajorAxis, {"InnerEllipseMajorAxis", "Inner Major Axis"}},
        {&p.innerEllipseMinorAxis, {"InnerEllipseMinorAxis", "Inner Minor Axis"}},
        {&p.sectorStartAngle, {"SectorStartAngle", "Sector Start Angle"}},
        {&p.sectorAngleRange, {"SectorAngleRange", "Sector Angle Range"}},
        {&p.maskSource, {"MaskSource", "Mask Source"}},
        {&p.highIntensityThreshold, {"HighIntensityThreshold", "High Threshold"}},
        {&p.lowIntensityThreshold, {"LowIntensityThreshold", "Low Threshold"}},
    };
    for (const auto& pair : pairs)
    {
        EXPECT_EQ(pair.first->name, pair.second.first);
        EXPECT_EQ(pair.first->label, pair.second.second);
    }

    // Without single-region mode the call must leave the maximum alone; with it the maximum drops
    // to 1.
    QhlAlignOneRegionVariables(&p);
    EXPECT_EQ(p.maxRegionCount, 16);
    p.singleRegion = 1;
    QhlAlignOneRegionVariables(&p);
    EXPECT_EQ(p.maxRegionCount, 1);

    QhlFlexibleRegionCustomizedParams base;
    // The field is read as a switch and not as a count: 2 has the same effect as 1. This record is
    // the base type, which the same function also accepts.
    base.singleRegion = 2;
    QhlAlignOneRegionVariables(&base);
    EXPECT_EQ(base.maxRegionCount, 1);
}

TEST(FlexCustomization, NamingRulesForSingleRegionAndRenamedPairs)
{
    // Single-region mode without prefix: the pair's key and label, the rectangle without number.
    Described plain({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) { p->singleRegion = 1; }});
    std::vector<std::string> lines = plain.Lines();
    ASSERT_EQ(lines.size(), 2u + 14);
    EXPECT_EQ(lines[0].substr(0, 21), "UseRegion|Use Region|");
    EXPECT_EQ(lines[1].substr(0, 30), "RegionCount|Number of Regions|");
    EXPECT_EQ(lines[2].substr(0, 24), "RegionType0|Region Type|");
    EXPECT_EQ(lines[12].substr(0, 33), "RectangleRegion|Rectangle Region|");

    // With a prefix the Use pair and the count label are not used; the count key is.
    Described renamed({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        p->singleRegion = 1;
        p->prefix = "Ref";
        p->useRegion = {"Switch", "Switch It"};
        p->regionCount = {"Amount", "How Many"};
        p->maxRegionCount = 16;   // forced to 1 after the callback
    }});
    lines = renamed.Lines();
    // 16 lines and not 2 + 16 * 14 show that the maximum of 16 set in the callback had no effect.
    ASSERT_EQ(lines.size(), 2u + 14);
    EXPECT_EQ(lines[0].substr(0, 28), "UseRefRegion|Use Ref Region|");
    EXPECT_EQ(lines[1].substr(0, 32), "RefAmount|Number of Ref Regions|");

    // Without a prefix the renamed pairs are used as they stand.
    Described bare({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
        p->singleRegion = 1;
        p->useRegion = {"Switch", "Switch It"};
        p->regionCount = {"Amount", "How Many"};
    }});
    lines = bare.Lines();
    EXPECT_EQ(lines[0].substr(0, 17), "Switch|Switch It|");
    EXPECT_EQ(lines[1].substr(0, 16), "Amount|How Many|");

    // No region at all.
    Described none({[](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) { p->maxRegionCount = 0; }});
    ExpectLines({"RegionCount|Number of Regions|int|1||||c1|o0|z0"}, none.Lines());
    EXPECT_EQ(QdkToolInfo_InputCount(none.info), 0u);
}
