/* Run records, the start, the per-frame step and the release of the flexible-region layer. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace flextest;

namespace
{
// Taken as x, y, z, three sizes and an angle, this spans x from -50 to 50, y from -30 to 30 and z
// from -10 to 10. The rectangle checks below show the same order: {1, 2, 3, 4, 5, 6, 7} reads as z
// from 3 to 3 + 6 = 9 and angle 7.
const QdkRegion3d64f kRange = {-50, -30, -10, 100, 60, 20, 0};
// Marks a missing value in two places: as zMin and zMax it means the record has no height band,
// and as the argument of UpdateZRangeWithAnchor it means there is no anchor.
const double kNull = -DBL_MAX;

typedef QhlFlexibleRegionUniformSurfaceParamInfo Record;

// The region comes in by value so that callers can pass a braced list and the setter still gets an
// address. A failed ASSERT returns from this helper alone; the calling test runs on, and the key
// in the message tells which parameter failed.
void SetRegion(const Rig& s, const std::string& key, QdkRegion3d64f region)
{
    ASSERT_EQ(QdkParam_SetSurfaceRegion(s.Param(key), &region), kOK) << key;
}

void SetInt(const Rig& s, const std::string& key, k32s value)
{
    ASSERT_EQ(QdkParam_SetInt(s.Param(key), value), kOK) << key;
}

void SetFloat(const Rig& s, const std::string& key, k64f value)
{
    ASSERT_EQ(QdkParam_SetFloat(s.Param(key), value), kOK) << key;
}

// The callback given here is separate from the one the Rig declared its parameters with. Tests
// that rename or add parameters therefore pass the same function to both, or the names looked up
// at the start would not match the declared ones.
void Start(const Rig& s, SurfaceCallback callback = nullptr)
{
    QhlFlexibleRegionUniformSurfaceHelper_Start(s.tool, &s.Object()->surface, callback);
}

void TwoExtras(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    flextest::AddGainAndSteps(p);
}

// With the prefix "Measure" the parameters of the one region are named "MeasureRegion",
// "MeasureRegionType0" and "MeasureGain0", and the switch is "UseMeasureRegion".
void SingleMeasure(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    p->singleRegion = 1;
    p->prefix = "Measure";
    p->rectangleRegion.name = "Region";
    TwoExtras(p);
}

// Builds a type 3 record directly, without going through parameters. Leaving out the last two
// arguments gives a record without a height band; members not set here keep the defaults of
// Record.
Record Rectangle(double x, double y, double width, double height, double zAngle, double zMin = kNull, double zMax = kNull)
{
    Record record;
    record.type = 3;
    record.rectangle = {x, y, width, height, zAngle};
    record.zMin = zMin;
    record.zMax = zMax;
    return record;
}

/* One frame's inputs: the tool's data input (index 0) and the declared extra inputs. */
struct Frame
{
    QdkToolInput input = kNULL;
    // EXPECT is used because an ASSERT macro contains a return statement and cannot be used in a
    // constructor.
    explicit Frame(const Rig& s) { EXPECT_EQ(QdkToolInput_Construct(&input, s.config, s.alloc), kOK); }
    ~Frame() { kObject_Destroy(input); }
    // Takes over the caller's reference: the message is destroyed as soon as it has been added, so
    // callers pass a freshly made message and must not use it afterwards. The index is the input
    // number, which for mask surfaces depends on the record's position.
    void Add(kSize index, kObject message)
    {
        EXPECT_EQ(QdkToolInput_AddItem(input, index, 0, message, kNULL, kNULL, kNULL), kOK);
        kObject_Destroy(message);
    }
    void Anchor(k32s kind, k64f value) { EXPECT_EQ(QdkToolInput_SetAnchor(input, kind, kTRUE, kTRUE, value), kOK); }
};

// Height bands thin the masks only when thresholdByHeight is passed as 1; the default of 0 leaves
// them to shape alone. The last two arguments stay 0 throughout these tests.
void Process(const Rig& s, const Frame& frame, int thresholdByHeight = 0)
{
    QhlFlexibleRegionUniformSurfaceHelper_Process(s.tool, frame.input, s.Object()->surface, thresholdByHeight, 0, 0);
}

// Raw height 100 in each cell, so no cell is null and the mask counts depend on the shape alone.
// At a z scale of 0.01 this is a height of 1.0.
kObject Flat(kSize width, kSize length, kPoint3d64f scale, kPoint3d64f offset, kAlloc alloc = kNULL)
{
    return MakeSurfaceMessage(width, length, scale, offset, [](kSize, kSize) { return (k16s)100; }, alloc);
}

// The index is not checked, so it must be below GetRoiCount(). Members stand in the order of the
// records, so index i belongs to GetGeneralParam(i).
std::shared_ptr<Qvl::ROI> Member(const QhlFlexibleRegionUniformSurfaceInOut& io, int i)
{
    return *(io.roi->Begin() + i);
}

// Counts the nonzero cells, whatever their value. A region without cells has a null mask and
// counts as 0, which also keeps the array calls below away from a null handle.
int MaskCount(Qvl::ROI& roi)
{
    Qo::Object<void*>& mask = roi.GetMask();
    if (mask.IsNull()) return 0;
    const k8u* cells = static_cast<const k8u*>(kArray2_Data(mask));
    kSize n = kArray2_Length(mask, 0) * kArray2_Length(mask, 1);
    int count = 0;
    for (kSize k = 0; k < n; ++k) count += cells[k] != 0;
    return count;
}
}

/* ---- start ------------------------------------------------------------------------------------- */

TEST(FlexStart, RecordsByType)
{
    Rig s({nullptr}, kRange);
    SetInt(s, "RegionCount", 6);
    SetInt(s, "RegionType0", 0);
    // The circle is given by its box: centre 0 + 10 / 2 = 5 on both axes, outer radius 10 / 2 = 5,
    // height band from 1 to 1 + 2 = 3. The last value, 30, is the rotation of the box.
    SetRegion(s, "AnnularRegion0", {0, 0, 1, 10, 10, 2, 30});
    SetFloat(s, "InnerCircleDiameter0", 4);
    SetFloat(s, "SectorStartAngle0", 10);
    SetFloat(s, "SectorAngleRange0", 90);

    SetInt(s, "RegionType1", 1);
    // Centre x is 2 + 8 / 2 = 6 and centre y is 4 + 6 / 2 = 7. Unlike the radii of the circle, the
    // axis lengths 8 and 6 are carried over without halving.
    SetRegion(s, "EllipseRegion1", {2, 4, 0, 8, 6, 1, 15});
    SetFloat(s, "InnerEllipseMajorAxis1", 4);
    SetFloat(s, "InnerEllipseMinorAxis1", 2);
    SetFloat(s, "SectorStartAngle1", -20);
    SetFloat(s, "SectorAngleRange1", 200);

    SetInt(s, "RegionType2", 2);
    QdkParam polygon = s.Param("PointSetRegion2");
    // The count has to be set first, because the loop below writes to points 0 to 3 by index.
    ASSERT_EQ(QdkParamPointSetRegion_SetPointCount(polygon, 4), kOK);
    const kPoint3d64f points[4] = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
    for (kSize k = 0; k < 4; ++k) ASSERT_EQ(QdkParamPointSetRegion_SetPointAt(polygon, k, points[k]), kOK);

    SetInt(s, "RegionType3", 3);
    SetRegion(s, "RectangleRegion3", {1, 2, 3, 4, 5, 6, 7});

    SetInt(s, "RegionType4", 4);
    SetInt(s, "RegionType5", 5);
    SetInt(s, "LowIntensityThreshold5", 20);
    SetInt(s, "HighIntensityThreshold5", 300);   // only its low 8 bits are kept

    // No parameter names change here, so the Rig needs no callback. The input count is a plain
    // setting that the start copies into the run record.
    Start(s, [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) { p->inputCount = 2; });
    const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    ASSERT_EQ(io.GetRegionCount(), 6u);
    EXPECT_EQ(io.GetInputCount(), 2);

    const Record& circle = io.GetGeneralParam(0);
    EXPECT_EQ(circle.type, 0);
    EXPECT_EQ(circle.annularSector.innerRadius, 2.0);
    EXPECT_EQ(circle.annularSector.outerRadius, 5.0);
    // The box rotation is added to the sector start, 30 + 10 = 40, since the circular record has
    // no rotation member that the test could check.
    EXPECT_EQ(circle.annularSector.startAngle, 40.0);
    EXPECT_EQ(circle.annularSector.angleRange, 90.0);
    EXPECT_EQ(circle.annularSector.centerX, 5.0);
    EXPECT_EQ(circle.annularSector.centerY, 5.0);
    EXPECT_EQ(circle.zMin, 1.0);
    EXPECT_EQ(circle.zMax, 3.0);

    const Record& ellipse = io.GetGeneralParam(1);
    EXPECT_EQ(ellipse.type, 1);
    EXPECT_EQ(ellipse.ellipticalSector.innerLengthY, 2.0);
    EXPECT_EQ(ellipse.ellipticalSector.innerLengthX, 4.0);
    EXPECT_EQ(ellipse.ellipticalSector.outerLengthY, 6.0);
    EXPECT_EQ(ellipse.ellipticalSector.outerLengthX, 8.0);
    // Here the two angles stay apart: the start angle remains -20 and the box rotation of 15 goes
    // into its own member. Adding them, as for the circle, would turn the sector twice.
    EXPECT_EQ(ellipse.ellipticalSector.startAngle, -20.0);
    EXPECT_EQ(ellipse.ellipticalSector.angleRange, 200.0);
    EXPECT_EQ(ellipse.ellipticalSector.rotation, 15.0);
    EXPECT_EQ(ellipse.ellipticalSector.centerX, 6.0);
    EXPECT_EQ(ellipse.ellipticalSector.centerY, 7.0);
    EXPECT_EQ(ellipse.zMin, 0.0);
    EXPECT_EQ(ellipse.zMax, 1.0);

    const Record& poly = io.GetGeneralParam(2);
    EXPECT_EQ(poly.type, 2);
    // Four configured points give five, because the first point is repeated at the end to close
    // the outline. The size is asserted first, as the loop below indexes up to 4.
    ASSERT_EQ(poly.polygon.size(), 5u);
    const double expected[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(poly.polygon[k].x, expected[k][0]) << k;
        EXPECT_EQ(poly.polygon[k].y, expected[k][1]) << k;
    }
    // The points were set with z = 5, yet a polygon gets no height band from them.
    EXPECT_EQ(poly.zMin, kNull);
    EXPECT_EQ(poly.zMax, kNull);

    const Record& rect = io.GetGeneralParam(3);
    EXPECT_EQ(rect.type, 3);
    EXPECT_EQ(rect.rectangle.x, 1.0);
    EXPECT_EQ(rect.rectangle.y, 2.0);
    EXPECT_EQ(rect.rectangle.width, 4.0);
    EXPECT_EQ(rect.rectangle.height, 5.0);
    EXPECT_EQ(rect.rectangle.zAngle, 7.0);
    EXPECT_EQ(rect.zMin, 3.0);
    // The upper limit is the start plus the size, 3 + 6 = 9, not the size itself.
    EXPECT_EQ(rect.zMax, 9.0);

    EXPECT_EQ(io.GetGeneralParam(4).type, 4);
    EXPECT_EQ(io.GetGeneralParam(4).zMin, kNull);
    EXPECT_EQ(io.GetGeneralParam(4).zMax, kNull);

    const Record& window = io.GetGeneralParam(5);
    EXPECT_EQ(window.type, 5);
    EXPECT_EQ(window.lowThreshold, 20);
    // 300 - 256 = 44, so the upper threshold ends at 44 and still lies above the lower one of 20.
    EXPECT_EQ(window.highThreshold, 300 & 0xFF);
    EXPECT_EQ(window.zMin, kNull);
}

TEST(FlexStart, PolygonReadsOnlyThePointsTheSetHolds)
{
    Rig s({nullptr}, kRange);
    SetInt(s, "RegionCount", 2);
    SetInt(s, "RegionType0", 2);
    SetInt(s, "RegionType1", 2);
    // Region 0: the vertex count says 6, the set holds 4 (a configuration that skipped the update).
    SetInt(s, "VerticesCount0", 6);
    QdkParam polygon = s.Param("PointSetRegion0");
    ASSERT_EQ(QdkParamPointSetRegion_SetPointCount(polygon, 4), kOK);
    // Point k is (k, 2k), so the last one held is (3, 6) and a read past the set would not fit the
    // pattern.
    for (kSize k = 0; k < 4; ++k) ASSERT_EQ(QdkParamPointSetRegion_SetPointAt(polygon, k, kPoint3d64f{1.0 * k, 2.0 * k, 0}), kOK);
    // Region 1: a vertex count of 0 gives an empty polygon, not a stale one.
    SetInt(s, "VerticesCount1", 0);

    Start(s);
    const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    ASSERT_EQ(io.GetGeneralParam(0).polygon.size(), 5u);
    // Index 3 is the last real point, with y = 2 * 3 = 6. Index 4 is the closing copy of point 0,
    // so its x is 0 and not 4.
    EXPECT_EQ(io.GetGeneralParam(0).polygon[3].y, 6.0);
    EXPECT_EQ(io.GetGeneralParam(0).polygon[4].x, 0.0);
    // An empty polygon is not closed either: there is no first point to repeat.
    EXPECT_TRUE(io.GetGeneralParam(1).polygon.empty());
}

TEST(FlexStart, CountIsKeptWithinTheDeclaredRegions)
{
    struct Case
    {
        k32s count;
        unsigned int records;
    };
    // Above the maximum, 20 is cut to 4; 4 itself is allowed; 0 and -5 both give no records. The
    // negative case matters because the record count is unsigned, where -5 would turn into a huge
    // number.
    for (Case c : {Case{20, 4}, Case{4, 4}, Case{0, 0}, Case{-5, 0}})
    {
        SCOPED_TRACE(c.count);
        // One callback serves both the declaration and the start, so that the two agree on the
        // limit of 4 and on the extra parameters.
        auto four = [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
            p->maxRegionCount = 4;
            TwoExtras(p);
        };
        Rig s({four}, kRange);
        SetInt(s, "RegionCount", c.count);
        Start(s, four);
        const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        EXPECT_EQ(io.GetRegionCount(), c.records);
        // Both extras are listed even when there are no records; their arrays then hold 0 items.
        // The array length follows the limited count, so for a setting of 20 it is 4.
        ASSERT_EQ(io.GetSpecificParamCount(), 2u);
        EXPECT_EQ(kArray1_Count(io.GetSpecificParam(0).values), c.records);
        EXPECT_EQ(kArray1_Count(io.GetSpecificParam(1).values), c.records);
    }
}

TEST(FlexStart, ExtraParametersAreReadPerRegion)
{
    Rig s({TwoExtras}, kRange);
    SetInt(s, "RegionCount", 3);
    // Values are set for 16 regions while RegionCount is 3, so an array sized by the declared
    // regions instead of the records would show up below.
    for (int r = 0; r < 16; ++r)
    {
        SetFloat(s, "Gain" + std::to_string(r), 0.5 + r);
        SetInt(s, "Steps" + std::to_string(r), 10 * r);
    }
    Start(s, TwoExtras);
    const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    ASSERT_EQ(io.GetRegionCount(), 3u);
    ASSERT_EQ(io.GetSpecificParamCount(), 2u);
    // The kind tells the item type of the array: 0 goes with k64f. The copying form of
    // GetSpecificParam relies on the two agreeing.
    EXPECT_EQ(io.GetSpecificParam(0).kind, 0);
    EXPECT_EQ(kArray1_ItemType(io.GetSpecificParam(0).values), kTypeOf(k64f));
    EXPECT_EQ(kArray1_ItemType(io.GetSpecificParam(1).values), kTypeOf(k32s));

    double gains[3] = {0, 0, 0};
    io.GetSpecificParam(0, gains);
    EXPECT_EQ(gains[0], 0.5);
    EXPECT_EQ(gains[1], 1.5);
    EXPECT_EQ(gains[2], 2.5);
    k32s steps[4] = {-1, -1, -1, -1};
    io.GetSpecificParam(1, steps);
    EXPECT_EQ(steps[0], 0);
    EXPECT_EQ(steps[1], 10);
    EXPECT_EQ(steps[2], 20);
    EXPECT_EQ(steps[3], -1);   // one item per record, no more
}

TEST(FlexStart, SwitchedOffSingleRegionIsTheWholeDataMarker)
{
    Rig s({SingleMeasure}, kRange);
    SetInt(s, "MeasureRegionType0", 0);   // whatever the type says
    // The extras still belong to the region when its geometry is switched off, so the value must
    // arrive in the marker's record.
    SetFloat(s, "MeasureGain0", 7.25);
    Start(s, SingleMeasure);
    const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    // A switched-off region still yields one record. Without it the frame step would see an empty
    // run record, which selects no cells instead of all of them.
    ASSERT_EQ(io.GetRegionCount(), 1u);
    const Record& marker = io.GetGeneralParam(0);
    EXPECT_EQ(marker.type, 3);
    EXPECT_EQ(marker.rectangle.x, -DBL_MAX);
    EXPECT_EQ(marker.rectangle.y, -DBL_MAX);
    EXPECT_EQ(marker.rectangle.width, DBL_MAX);
    EXPECT_EQ(marker.rectangle.height, DBL_MAX);
    EXPECT_EQ(marker.rectangle.zAngle, 0.0);
    EXPECT_EQ(marker.zMin, kNull);
    EXPECT_EQ(marker.zMax, kNull);
    double gain = 0;
    io.GetSpecificParam(0, &gain);
    EXPECT_EQ(gain, 7.25);

    // Switched on, the configured rectangle "MeasureRegion" is read.
    ASSERT_EQ(QdkParam_SetBool(s.Param("UseMeasureRegion"), kTRUE), kOK);
    // The type was set to 0 above and would now be honoured, so it has to be put back to 3 before
    // the rectangle can be read.
    SetInt(s, "MeasureRegionType0", 3);
    SetRegion(s, "MeasureRegion", {1, 2, 3, 4, 5, 6, 0});
    // io still refers to the same run record inside the tool object, so it shows the result of
    // this second start directly.
    Start(s, SingleMeasure);
    EXPECT_EQ(io.GetGeneralParam(0).rectangle.x, 1.0);
    EXPECT_EQ(io.GetGeneralParam(0).zMax, 9.0);
}

TEST(FlexStart, ASecondStartReplacesTheFirst)
{
    Rig s({TwoExtras}, kRange);
    SetInt(s, "RegionCount", 5);
    Start(s, TwoExtras);
    // A reference to the run record in the tool object, which stays in place across both starts;
    // only its contents are replaced.
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    ASSERT_EQ(io.GetRegionCount(), 5u);
    // Kept as a bare address without taking a reference, so that the test itself does not keep the
    // first array alive.
    void* firstArray = io.GetSpecificParam(0).values;

    SetInt(s, "RegionCount", 2);
    Start(s, TwoExtras);
    EXPECT_EQ(io.GetRegionCount(), 2u);
    ASSERT_EQ(io.GetSpecificParamCount(), 2u);
    // The arrays are rebuilt as well: 2 entries with 2 items each, not 4 entries and not the 5
    // items of the first start.
    EXPECT_EQ(kArray1_Count(io.GetSpecificParam(0).values), 2u);
    EXPECT_FALSE(kObject_IsLive(firstArray) && io.GetSpecificParam(0).values.Get() == firstArray);
}

TEST(FlexStart, Failures)
{
    {
        Qo::Exception e = Thrown([] { QhlFlexibleRegionUniformSurfaceHelper_Start(kNULL, nullptr, nullptr); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Start");
    }
    {
        Rig s({TwoExtras}, kRange);
        SetInt(s, "RegionCount", 3);
        // Type 7 stands in the middle of three regions: record 0 is read, region 1 throws, and
        // region 2 is never reached, which gives the count of 1 below.
        SetInt(s, "RegionType1", 7);
        Qo::Exception e = Thrown([&] { Start(s, TwoExtras); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Start");
        // What was read before the failing region stays.
        EXPECT_EQ(s.Object()->surface.GetRegionCount(), 1u);
    }
    {
        // A circle whose parameter holds no surface region (here an integer under that name).
        Rig s({nullptr}, kRange);
        SetInt(s, "RegionType0", 0);
        Qo::Exception e = Thrown([&] {
            // Renaming the circle's parameter here, but not in the Rig, makes the start look up
            // "RegionType0", which exists but holds an integer.
            Start(s, [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) { p->annularRegion.name = "RegionType"; });
        });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        // The error comes from the conversion function and keeps that name; the start does not
        // replace it with its own. The conversion fails before the record is added, so the count
        // stays 0.
        EXPECT_STREQ(e.Function(), "QhlRegionToQvlRegion");
        EXPECT_EQ(s.Object()->surface.GetRegionCount(), 0u);
    }
    {
        Rig s({nullptr}, kRange);
        // The extra parameter is known to the start alone and has a kind that is refused.
        Qo::Exception e = Thrown([&] {
            Start(s, [](QhlFlexibleRegionUniformSurfaceCustomizedParams* p) {
                QhlFlexibleRegionCustomParam odd;
                odd.nameFormat = "Odd%d";
                odd.kind = 5;
                p->customParams.push_back(odd);
            });
        });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
    }
}

/* ---- run-record operations ------------------------------------------------------------------- */

TEST(FlexInOut, IndexChecksAndCopies)
{
    // The run record works without a tool or a start, so these operations can be tested on a plain
    // local object.
    QhlFlexibleRegionUniformSurfaceInOut io;
    io.AddGeneralParam(Rectangle(0, 0, 1, 1, 0, 1, 3));
    Record second = Rectangle(1, 1, 1, 1, 0);
    second.polygon = {Qvl::Point2d<double>{0, 0}, Qvl::Point2d<double>{1, 0}};
    io.AddGeneralParam(std::move(second));
    EXPECT_EQ(second.polygon.size(), 2u);   // both forms copy
    ASSERT_EQ(io.GetRegionCount(), 2u);

    // Each call uses an index one past the end: 2 for the two general records and 0 for the
    // specific parameters, of which there are none yet. Setting at that index must throw as well;
    // it does not append.
    for (auto body : std::vector<std::function<void()>>{
             [&] { io.GetGeneralParam(2); }, [&] { io.SetGeneralParam(2, Record()); }, [&] { io.GetSpecificParam(0u); },
             [&] { io.SetSpecificParam(0, QhlFlexibleRegionSpecParamInfo()); }, [&] { io.UpdateZRangeWithAnchor(2, 0); }})
    {
        Qo::Exception e = Thrown(body);
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
    }
    // The reported function name is that of the method called, so a failure can be traced even
    // though the methods share one file name.
    EXPECT_STREQ(Thrown([&] { io.GetGeneralParam(2); }).Function(), "GetGeneralParam");
    EXPECT_STREQ(Thrown([&] { io.SetGeneralParam(5, Record()); }).Function(), "SetGeneralParam");
    EXPECT_STREQ(Thrown([&] { io.UpdateZRangeWithAnchor(9, 0); }).Function(), "UpdateZRangeWithAnchor");
    EXPECT_STREQ(Thrown([&] { io.GetSpecificParam(3u); }).Function(), "GetSpecificParam");
    io.GetSpecificParam(7, nullptr);   // a null destination: nothing, whatever the index

    // Anchored bands.
    io.UpdateZRangeWithAnchor(0, 1.5);
    // The configured band 1 to 3 is shifted by 1.5. The result goes into separate members, and the
    // configured limits stay as they are.
    EXPECT_EQ(io.GetGeneralParam(0).anchoredZMin, 2.5);
    EXPECT_EQ(io.GetGeneralParam(0).anchoredZMax, 4.5);
    // With no anchor the anchored limits return to 1 and 3. They are worked out from the
    // configured band each time, so shifts from earlier frames do not add up.
    io.UpdateZRangeWithAnchor(0, kNull);
    EXPECT_EQ(io.GetGeneralParam(0).anchoredZMin, 1.0);
    EXPECT_EQ(io.GetGeneralParam(0).anchoredZMax, 3.0);
    // Record 1 has no band, and an anchor must not create one: both limits stay at kNull.
    io.UpdateZRangeWithAnchor(1, 1.5);
    EXPECT_EQ(io.GetGeneralParam(1).anchoredZMin, kNull);
    EXPECT_EQ(io.GetGeneralParam(1).anchoredZMax, kNull);

    // Setting a record replaces all of it, including the polygon, which was empty in record 0
    // before.
    Record replaced = Rectangle(5, 5, 2, 2, 0);
    replaced.polygon = {Qvl::Point2d<double>{9, 9}};
    io.SetGeneralParam(0, replaced);
    EXPECT_EQ(io.GetGeneralParam(0).rectangle.x, 5.0);
    EXPECT_EQ(io.GetGeneralParam(0).polygon.size(), 1u);

    io.Clear();
    EXPECT_EQ(io.GetRegionCount(), 0u);
    // The storage itself must be given back, not just the size reset. The run record can live in
    // memory whose destructor never runs, so capacity left here would be lost.
    EXPECT_EQ(io.regions.capacity(), 0u);
}

TEST(FlexInOut, SpecificParamsShareTheirArrays)
{
    QhlFlexibleRegionUniformSurfaceInOut io;
    io.AddGeneralParam(Record());
    io.AddGeneralParam(Record());
    io.AddGeneralParam(Record());

    QhlFlexibleRegionSpecParamInfo entry;
    entry.kind = 2;
    ASSERT_EQ(kArray1_Construct(entry.values.Ref(), kTypeOf(k32s), 3, kNULL), kOK);
    for (k32s k = 0; k < 3; ++k) ASSERT_EQ(kArray1_SetItem(entry.values, k, &k), kOK);
    io.AddSpecificParam(entry);
    // Adding an entry shares the array instead of copying it: one reference belongs to the local
    // entry, the other to the run record.
    EXPECT_EQ(kObject_RefCount(entry.values), 2);

    // Setting entry 0 to another array releases the first one's reference.
    QhlFlexibleRegionSpecParamInfo other;
    other.kind = 0;
    // Two items on purpose, one fewer than the three records, for the copy check further down.
    ASSERT_EQ(kArray1_Construct(other.values.Ref(), kTypeOf(k64f), 2, kNULL), kOK);
    k64f values[2] = {1.25, 2.5};
    ASSERT_EQ(kArray1_SetItem(other.values, 0, &values[0]), kOK);
    ASSERT_EQ(kArray1_SetItem(other.values, 1, &values[1]), kOK);
    io.SetSpecificParam(0, other);
    EXPECT_EQ(kObject_RefCount(entry.values), 1);
    EXPECT_EQ(kObject_RefCount(other.values), 2);
    // The argument is the stored entry itself. The count has to end at 2 again, with no reference
    // lost and none left over.
    io.SetSpecificParam(0, io.GetSpecificParam(0u));   // itself
    EXPECT_EQ(kObject_RefCount(other.values), 2);

    // Fewer items than records: only those are copied.
    k64f out[3] = {-1, -1, -1};
    io.GetSpecificParam(0, out);
    EXPECT_EQ(out[0], 1.25);
    EXPECT_EQ(out[1], 2.5);
    EXPECT_EQ(out[2], -1);

    // A kind that does not match the item size is refused rather than over-read.
    {
        QhlFlexibleRegionSpecParamInfo mismatched = entry;   // k32s items
        // The array holds three 4-byte items. Read as kind 0, which means 8-byte items, the copy
        // would need 24 bytes from an array of 12.
        mismatched.kind = 0;
        io.SetSpecificParam(0, mismatched);
        EXPECT_EQ(Thrown([&] { io.GetSpecificParam(0, out); }).Status(), kERROR_PARAMETER);
    }
    // Replacing the entry dropped the run record's share of this array, although the read that
    // followed threw.
    EXPECT_EQ(kObject_RefCount(other.values), 1);

    QhlFlexibleRegionSpecParamInfo empty;
    io.SetSpecificParam(0, empty);
    io.GetSpecificParam(0, out);   // without an array: nothing
    // Setting the empty entry released the run record's share, and the mismatched copy released
    // its own at the end of its block, so one reference is left.
    EXPECT_EQ(kObject_RefCount(entry.values), 1);
}

/* ---- per frame -------------------------------------------------------------------------------- */

TEST(FlexProcess, EmptyRunRecordGivesAnEmptyComposedRegion)
{
    // Without a start the run record of the tool object has no records, which is a valid input for
    // the frame step.
    Rig s({nullptr}, kRange);
    Frame frame(s);
    frame.Add(0, Flat(20, 10, {0.1, 0.1, 0.01}, {0, 0, 0}));
    Process(s, frame, 1);
    const QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    // A composed region is built even with no members, so code after the frame step can use roi
    // without a null check. It has no cells and therefore no mask.
    ASSERT_TRUE(io.roi);
    EXPECT_EQ(io.roi->GetRoiCount(), 0);
    EXPECT_EQ(io.roi->GetBoundingBox().width, 0);
    EXPECT_TRUE(io.roi->GetMask().IsNull());
}

TEST(FlexProcess, WholeDataMarkerCoversTheFrame)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    io.AddGeneralParam(Rectangle(-DBL_MAX, 123.0, DBL_MAX, DBL_MAX, 0));   // y is not looked at
    Frame frame(s);
    // 200 columns of 0.1 and 100 rows of 0.2 make 20 by 20, beginning at (10, 5).
    frame.Add(0, Flat(200, 100, {0.1, 0.2, 0.01}, {10, 5, 0}));
    // The anchors are there to be ignored: whole data follows the frame, so the rectangle must
    // start at x = 10 and not at 13.
    frame.Anchor(QDK_ANCHOR_X, 3);
    frame.Anchor(QDK_ANCHOR_Y, -4);
    Process(s, frame);

    ASSERT_EQ(io.roi->GetRoiCount(), 1);
    auto rect = std::dynamic_pointer_cast<Qvl::RectangleROI>(Member(io, 0));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->GetShape().x, 10.0);
    EXPECT_EQ(rect->GetShape().y, 5.0);
    EXPECT_DOUBLE_EQ(rect->GetShape().width, 20.0);
    EXPECT_DOUBLE_EQ(rect->GetShape().height, 20.0);
    Qvl::Rect2d<int> box = io.roi->GetBoundingBox();
    // The bounding box counts in cells of the frame, so it starts at 0 although the frame itself
    // starts at (10, 5).
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, 200);
    EXPECT_EQ(box.height, 100);
    EXPECT_EQ(MaskCount(*io.roi), 200 * 100);
    // The frame step writes the region's own shape code back into the record, so the 3 it was
    // added with has become 8.
    EXPECT_EQ(io.GetGeneralParam(0).type, 8);
}

TEST(FlexProcess, MarkerIsWholeDataOnlyAlone)
{
    struct Case
    {
        std::vector<Record> records;
    };
    // Among two records, and with a finite width, the marker is an ordinary (anchored) rectangle.
    for (const Case& c : {Case{{Rectangle(-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0), Rectangle(1, 1, 1, 1, 0)}},
                          Case{{Rectangle(-DBL_MAX, 0, 5, 5, 0)}}})
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        for (const Record& r : c.records) io.AddGeneralParam(r);
        Frame frame(s);
        frame.Add(0, Flat(200, 100, {0.1, 0.2, 0.01}, {10, 5, 0}));
        frame.Anchor(QDK_ANCHOR_X, 3);
        Process(s, frame);
        auto rect = std::dynamic_pointer_cast<Qvl::RectangleROI>(Member(io, 0));
        ASSERT_TRUE(rect);
        // A whole-data region would start at the frame's x of 10. As an ordinary rectangle it is
        // moved by the anchor, but -DBL_MAX + 3 rounds back to -DBL_MAX, so the value still reads
        // the same.
        EXPECT_EQ(rect->GetShape().x, -DBL_MAX);
    }
}

TEST(FlexProcess, AnchorMovesShapesAndRectanglesGetTheirShapeCode)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    Record circle;
    circle.type = 0;
    // Inner radius 0 and a range of 360 leave a plain disc, which is why the member is expected to
    // be a CircleROI below.
    circle.annularSector = {0.0, 1.0, 0.0, 360.0, 0.0, 0.0};
    io.AddGeneralParam(circle);
    io.AddGeneralParam(Rectangle(1, 1, 2, 1, 10));
    io.AddGeneralParam(Rectangle(1, 1, 2, 1, -10));
    Record ellipse;
    ellipse.type = 1;
    ellipse.ellipticalSector = {0.0, 0.0, 2.0, 4.0, 0.0, 360.0, 0.0, 1.0, 1.0};
    io.AddGeneralParam(ellipse);
    Record polygon;
    polygon.type = 2;
    // Closed by hand, with the first point repeated, because the start that would do this is
    // skipped here.
    polygon.polygon = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    io.AddGeneralParam(polygon);

    Frame frame(s);
    frame.Add(0, Flat(100, 100, {0.1, 0.1, 0.01}, {-5, -5, 0}));
    frame.Anchor(QDK_ANCHOR_X, 2);
    frame.Anchor(QDK_ANCHOR_Y, 3);
    Process(s, frame);

    ASSERT_EQ(io.roi->GetRoiCount(), 5);
    auto c = std::dynamic_pointer_cast<Qvl::CircleROI>(Member(io, 0));
    ASSERT_TRUE(c);
    // The anchor (2, 3) is added to the centre (0, 0). The ellipse at (1, 1) moves to (3, 4) in
    // the same way, and so does polygon point 2.
    EXPECT_EQ(c->GetShape().centerX, 2.0);
    EXPECT_EQ(c->GetShape().centerY, 3.0);
    auto e = std::dynamic_pointer_cast<Qvl::EllipseROI>(Member(io, 3));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetShape().centerX, 3.0);
    EXPECT_EQ(e->GetShape().centerY, 4.0);
    auto p = std::dynamic_pointer_cast<Qvl::PolygonROI>(Member(io, 4));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetShape()[2].x, 3.0);
    EXPECT_EQ(p->GetShape()[2].y, 4.0);

    // The two rectangles differ only in angle: at 10 the code stays 3, at -10 it becomes 8, as it
    // also does at angle 0 for the whole-data marker. The circle, ellipse and polygon keep their
    // types.
    const int types[5] = {0, 3, 8, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(io.GetGeneralParam(i).type, types[i]) << i;
    // The record's own rectangle stays as configured; only its type follows the region.
    EXPECT_EQ(io.GetGeneralParam(1).rectangle.x, 1.0);
}

TEST(FlexProcess, MaskSurfacesComeFromInputCountPlusIndex)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    // Record i takes its mask surface from input inputCount + i, with i counted over all records
    // and not just over those that need a surface.
    io.inputCount = 1;
    // These two rectangles only move the mask records to indexes 2 and 3, so that the record index
    // and a count of mask records give different inputs.
    io.AddGeneralParam(Rectangle(0, 0, 0.5, 0.5, 0));
    io.AddGeneralParam(Rectangle(0, 0, 0.5, 0.5, 0));
    Record mask;
    mask.type = 4;
    io.AddGeneralParam(mask);
    Record window;
    window.type = 5;
    window.lowThreshold = 50;
    window.highThreshold = 60;
    io.AddGeneralParam(window);

    Frame frame(s);
    frame.Add(0, Flat(40, 30, {0.1, 0.1, 0.01}, {0, 0, 0}));
    // Record 2 reads input 3: a mask of 10 x 5 valid cells at (1.0, 0.5) mm.
    frame.Add(3, MakeSurfaceMessage(10, 5, {0.1, 0.1, 0.01}, {1.0, 0.5, 0}, [](kSize c, kSize) {
                  // Column 0 is null, which leaves 9 of 10 columns selected. The bounding box
                  // still covers all 10, since it comes from the surface's extent.
                  return c == 0 ? (k16s)-32768 : (k16s)10;
              }));
    // Input 2 holds a decoy that record 2 must not take.
    frame.Add(2, Flat(40, 30, {0.1, 0.1, 0.01}, {0, 0, 0}));
    // Record 3 reads input 4: intensity c * 10, kept from 50 to 60.
    frame.Add(4, MakeSurfaceMessage(
                     10, 2, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)1; }, kNULL,
                     [](kSize c, kSize) { return (k8u)(c * 10); }));
    Process(s, frame);

    ASSERT_EQ(io.roi->GetRoiCount(), 4);
    Qvl::ROI& surfaceRegion = *Member(io, 2);
    EXPECT_EQ(surfaceRegion.GetShapeType(), 4);
    // The offset of the mask surface in cells of the frame: 1.0 / 0.1 = 10 in x and 0.5 / 0.1 = 5
    // in y.
    EXPECT_EQ(surfaceRegion.GetBoundingBox().x, 10);
    EXPECT_EQ(surfaceRegion.GetBoundingBox().y, 5);
    EXPECT_EQ(surfaceRegion.GetBoundingBox().width, 10);
    EXPECT_EQ(surfaceRegion.GetBoundingBox().height, 5);
    EXPECT_EQ(MaskCount(surfaceRegion), 9 * 5);
    Qvl::ROI& windowRegion = *Member(io, 3);
    EXPECT_EQ(windowRegion.GetShapeType(), 5);
    // Intensities run 0, 10, ... 90 along x, so columns 5 and 6 hold 50 and 60. Both limits are
    // included, which gives 2 columns in 2 rows, or 4 cells.
    EXPECT_EQ(MaskCount(windowRegion), 2 * 2);
    EXPECT_EQ(io.GetGeneralParam(2).type, 4);
    EXPECT_EQ(io.GetGeneralParam(3).type, 5);
}

TEST(FlexProcess, MaskSurfaceWithoutMessageOrOfAnotherGridIsEmpty)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    // Record 0 reads input 1, which gets no message, and record 1 reads input 2, whose cells are
    // 0.2 wide while the frame's are 0.1.
    io.inputCount = 1;
    Record mask;
    mask.type = 4;
    io.AddGeneralParam(mask);
    io.AddGeneralParam(mask);

    Frame frame(s);
    frame.Add(0, Flat(40, 30, {0.1, 0.1, 0.01}, {0, 0, 0}));
    frame.Add(2, Flat(10, 10, {0.2, 0.2, 0.01}, {0, 0, 0}));   // record 1: another cell size
    Process(s, frame);

    // Neither case throws, and both records still get a member. Leaving one out would shift the
    // members after it away from their records.
    ASSERT_EQ(io.roi->GetRoiCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Member(io, i)->GetBoundingBox().width * Member(io, i)->GetBoundingBox().height, 0) << i;
        EXPECT_TRUE(Member(io, i)->GetMask().IsNull()) << i;
    }
}

TEST(FlexProcess, HeightBandMovesWithTheAnchor)
{
    // Raw heights 0, 10, 20, ... along x at 0.01 mm; every seventh cell null.
    auto height = [](kSize c, kSize r) { return (c + r) % 7 == 3 ? (k16s)-32768 : (k16s)(10 * c); };
    struct Case
    {
        double zMin, zMax, anchorZ;
        bool anchored;
    };
    for (Case c : {Case{1.0, 2.0, 0.5, true}, Case{1.0, 2.0, 0.0, false}, Case{kNull, kNull, 0.5, true}})
    {
        SCOPED_TRACE(c.zMin);
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        io.AddGeneralParam(Rectangle(0, 0, 3.9, 0.9, 0, c.zMin, c.zMax));   // every cell of 40 x 10
        Frame frame(s);
        frame.Add(0, MakeSurfaceMessage(40, 10, {0.1, 0.1, 0.01}, {0, 0, 0}, height));
        // In the second case the frame carries no z anchor at all, which must give the same band
        // as the configured one.
        if (c.anchored) frame.Anchor(QDK_ANCHOR_Z, c.anchorZ);
        Process(s, frame, 1);

        const Record& record = io.GetGeneralParam(0);
        double dz = c.anchored ? c.anchorZ : 0.0;
        if (c.zMin != kNull)
        {
            EXPECT_DOUBLE_EQ(record.anchoredZMin, c.zMin + dz);
            EXPECT_DOUBLE_EQ(record.anchoredZMax, c.zMax + dz);
        }
        else
        {
            EXPECT_EQ(record.anchoredZMin, kNull);
        }

        Qvl::ROI& region = *Member(io, 0);
        // The band clears cells in the mask but leaves the bounding box at full size. The index r
        // * 40 + col below depends on that.
        ASSERT_EQ(region.GetBoundingBox().width, 40);
        ASSERT_EQ(region.GetBoundingBox().height, 10);
        Qo::Object<void*>& maskHandle = region.GetMask();
        const k8u* mask = static_cast<const k8u*>(kArray2_Data(maskHandle));
        int mismatches = 0;
        for (kSize r = 0; r < 10; ++r)
        {
            for (kSize col = 0; col < 40; ++col)
            {
                k16s h = height(col, r);
                bool keep = h != -32768;
                if (c.zMin != kNull)
                {
                    // The limits are turned into raw heights and rounded to the nearest step. In
                    // the first case (1.0 + 0.5) / 0.01 gives 150 and (2.0 + 0.5) / 0.01 gives
                    // 250, so columns 15 to 25 are kept, both ends included. Without the rounding,
                    // a quotient slightly above 150 would lose column 15.
                    double low = (c.zMin + dz) / 0.01, high = (c.zMax + dz) / 0.01;
                    keep = keep && h >= std::floor(low + 0.5) && h <= std::floor(high + 0.5);
                }
                mismatches += (mask[r * 40 + col] != 0) != keep;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The composed region sees the thinned member mask.
        EXPECT_EQ(MaskCount(*io.roi), MaskCount(region));
    }
}

TEST(FlexProcess, RegionMaskHoldsTheComposedCells)
{
    // Null cells are scattered over the frame, so a mask made from the shape alone would differ
    // from the one thinned by height.
    auto height = [](kSize c, kSize r) { return (c * 7 + r * 3) % 11 == 2 ? (k16s)-32768 : (k16s)(10 * c); };
    struct Case
    {
        std::vector<Record> records;
        bool shared;   // the only member's own mask, the composed one left unbuilt
    };
    const Case cases[] = {
        {{Rectangle(0.35, 0.25, 2.0, 0.5, 0, 0.5, 2.0)}, true},
        {{Rectangle(0.35, 0.25, 2.0, 0.5, 17, 0.5, 2.0)}, true},
        {{Rectangle(0.35, 0.25, 2.0, 0.5, 0, 0.5, 2.0), Rectangle(1.05, 0.15, 1.5, 0.5, 0, 1.0, 3.0)}, false},
        {{Rectangle(50, 50, 1, 1, 0)}, false},   // outside the frame: no cells
        {{}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.records.size());
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        for (const Record& r : c.records) io.AddGeneralParam(r);
        Frame frame(s);
        frame.Add(0, MakeSurfaceMessage(40, 12, {0.1, 0.1, 0.01}, {0, 0, 0}, height));
        Process(s, frame, 1);

        // Starts at -1 throughout, so a field that RegionMask leaves unwritten cannot match the
        // composed box by chance.
        Qvl::Rect2d<int> box{-1, -1, -1, -1};
        Qo::Object<void*> mask;
        QhlFlexibleRegionUniformSurfaceHelper_RegionMask(io, &box, &mask);
        // A validity of 0 means that the composed mask is not built. This has to be checked before
        // GetMask is called below, because asking for the mask builds it.
        EXPECT_EQ(io.roi->GetMaskValidity() == 0, c.shared);

        const Qvl::Rect2d<int> composedBox = io.roi->GetBoundingBox();
        Qo::Object<void*>& composed = io.roi->GetMask();
        EXPECT_EQ(box.x, composedBox.x);
        EXPECT_EQ(box.y, composedBox.y);
        EXPECT_EQ(box.width, composedBox.width);
        EXPECT_EQ(box.height, composedBox.height);
        // Regions with no cells must give a null mask both ways. The loop then moves on, since
        // there are no arrays to measure.
        ASSERT_EQ(mask.IsNull(), composed.IsNull());
        if (composed.IsNull()) continue;
        ASSERT_EQ(kArray2_Length(mask, 0), kArray2_Length(composed, 0));
        ASSERT_EQ(kArray2_Length(mask, 1), kArray2_Length(composed, 1));
        const k8u* a = static_cast<const k8u*>(kArray2_Data(mask));
        const k8u* b = static_cast<const k8u*>(kArray2_Data(composed));
        int mismatches = 0, selected = 0;
        for (kSize k = 0; k < kArray2_Length(mask, 0) * kArray2_Length(mask, 1); ++k)
        {
            // Only zero against nonzero is compared; the value of a selected cell does not matter.
            mismatches += (a[k] != 0) != (b[k] != 0);
            selected += b[k] != 0;
        }
        EXPECT_EQ(mismatches, 0);
        // Two all-zero masks would also agree, so at least one selected cell is required.
        EXPECT_GT(selected, 0);
    }

    // No frame built yet: nothing.
    QhlFlexibleRegionUniformSurfaceInOut empty;
    // The box starts with nonzero values, which makes it visible that the call resets it even when
    // there is no composed region.
    Qvl::Rect2d<int> box{1, 1, 1, 1};
    Qo::Object<void*> mask;
    QhlFlexibleRegionUniformSurfaceHelper_RegionMask(empty, &box, &mask);
    EXPECT_EQ(box.width, 0);
    EXPECT_TRUE(mask.IsNull());
}

TEST(FlexProcess, Failures)
{
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        io.AddGeneralParam(Rectangle(0, 0, 1, 1, 0));
        Record odd;
        // Type 6 is not accepted by the frame step. It is placed between two valid records to show
        // where the work stops.
        odd.type = 6;
        io.AddGeneralParam(odd);
        io.AddGeneralParam(Rectangle(0, 0, 1, 1, 0));
        Frame frame(s);
        frame.Add(0, Flat(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}));
        Qo::Exception e = Thrown([&] { Process(s, frame); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Process");
        ASSERT_TRUE(io.roi);
        // The composed region is stored before its members are complete: the member built before
        // the failure stays, record 0 already has its new type, and record 2 is not reached.
        EXPECT_EQ(io.roi->GetRoiCount(), 1);
        EXPECT_EQ(io.GetGeneralParam(0).type, 8);
    }
    {
        // No frame message: nothing changes, not even the composed region.
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
        Frame frame(s);
        Qo::Exception e = Thrown([&] { Process(s, frame); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_FALSE(io.roi);
    }
    {
        Rig s({nullptr}, kRange);
        Frame frame(s);
        frame.Add(0, Flat(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}));
        // Clears earlier fault settings before a new one is armed. The second reset, after the
        // call, keeps the fault from reaching later tests.
        kFault_Reset();
        kFault_Arm("QdkToolInput_InputDataAt", 1, kERROR_FULL);
        Qo::Exception e = Thrown([&] { Process(s, frame); });
        kFault_Reset();
        // The status of the failed platform call is passed on as it is, not turned into
        // kERROR_PARAMETER, while the function name is that of the frame step.
        EXPECT_EQ(e.Status(), kERROR_FULL);
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_Process");
    }
}

/* ---- release and the all-zero state ----------------------------------------------------------- */

TEST(FlexRelease, ReleaseFreesEverythingAndMayRepeat)
{
    Rig s({TwoExtras}, kRange);
    SetInt(s, "RegionCount", 3);
    Start(s, TwoExtras);
    Frame frame(s);
    frame.Add(0, Flat(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}));
    Process(s, frame, 1);

    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    // A weak pointer watches the composed region without keeping it alive, so expired() below
    // shows whether the release dropped the last owner.
    std::weak_ptr<Qvl::ComposedROI> composed = io.roi;
    void* values = io.GetSpecificParam(0).values;
    // The bare pointer above takes no reference, so the run record is the sole holder and the
    // release has to free the array.
    ASSERT_EQ(kObject_RefCount(values), 1);
    QhlFlexibleRegionUniformSurfaceHelper_Release(s.tool, io);
    EXPECT_TRUE(composed.expired());
    EXPECT_FALSE(io.roi);
    EXPECT_EQ(io.regions.capacity(), 0u);
    EXPECT_EQ(io.specificParams.capacity(), 0u);
    // The second call finds the emptied record and must leave it as it is, without releasing
    // anything twice.
    QhlFlexibleRegionUniformSurfaceHelper_Release(s.tool, io);
    EXPECT_EQ(io.GetRegionCount(), 0u);

    // A holder elsewhere keeps the composed region alive.
    Process(s, frame);
    std::shared_ptr<Qvl::ComposedROI> held = io.roi;
    QhlFlexibleRegionUniformSurfaceHelper_Release(s.tool, io);
    // After the release the local pointer is the sole owner: the run record gave up its share and
    // did not destroy the region under another holder.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(FlexRelease, ProfileTwinStartAndRelease)
{
    Rig s(Rig::ProfileTwin(), nullptr, kRange);
    SetInt(s, "RegionCount", 3);
    SetInt(s, "RegionType0", 0);
    // A profile region has a position and two sizes but no angle. The centre is 0 + 10 / 2 = 5 and
    // 1 + 10 / 2 = 6.
    QdkProfileRegion64f circle = {0, 1, 10, 10};
    ASSERT_EQ(QdkParam_SetProfileRegion(s.Param("AnnularRegion0"), &circle), kOK);
    SetFloat(s, "InnerCircleDiameter0", 4);
    SetFloat(s, "SectorStartAngle0", 10);
    SetInt(s, "RegionType1", 1);
    QdkProfileRegion64f ellipse = {2, 4, 8, 6};
    ASSERT_EQ(QdkParam_SetProfileRegion(s.Param("EllipseRegion1"), &ellipse), kOK);
    SetFloat(s, "InnerEllipseMajorAxis1", 4);
    SetFloat(s, "InnerEllipseMinorAxis1", 2);
    QdkProfileRegion64f rect = {1, 2, 3, 4};
    ASSERT_EQ(QdkParam_SetProfileRegion(s.Param("RectangleRegion2"), &rect), kOK);

    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    QhlFlexibleRegionProfileHelper_Start(s.tool, &io, nullptr);
    ASSERT_EQ(io.GetRegionCount(), 3u);
    // No callback was given, so this is the default input count.
    EXPECT_EQ(io.GetInputCount(), 1);
    const QhlFlexibleRegionParamInfo& c = io.GetGeneralParam(0);
    EXPECT_EQ(c.annularSector.innerRadius, 2.0);
    EXPECT_EQ(c.annularSector.outerRadius, 5.0);
    // With no region angle to add, the start angle stays at the configured 10; the surface form
    // above gives 10 + 30.
    EXPECT_EQ(c.annularSector.startAngle, 10.0);
    // SectorAngleRange0 was never set, so this is the declared default of a full turn.
    EXPECT_EQ(c.annularSector.angleRange, 360.0);
    EXPECT_EQ(c.annularSector.centerX, 5.0);
    EXPECT_EQ(c.annularSector.centerY, 6.0);
    const QhlFlexibleRegionParamInfo& e = io.GetGeneralParam(1);
    EXPECT_EQ(e.ellipticalSector.innerLengthY, 2.0);
    EXPECT_EQ(e.ellipticalSector.innerLengthX, 4.0);
    EXPECT_EQ(e.ellipticalSector.outerLengthY, 6.0);
    EXPECT_EQ(e.ellipticalSector.outerLengthX, 8.0);
    EXPECT_EQ(e.ellipticalSector.rotation, 0.0);
    EXPECT_EQ(e.ellipticalSector.centerX, 6.0);
    EXPECT_EQ(e.ellipticalSector.centerY, 7.0);
    const QhlFlexibleRegionParamInfo& r = io.GetGeneralParam(2);
    // RegionType2 was not set either: a profile region is a rectangle unless configured otherwise.
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.rectangle.x, 1.0);
    EXPECT_EQ(r.rectangle.y, 2.0);
    EXPECT_EQ(r.rectangle.width, 3.0);
    EXPECT_EQ(r.rectangle.height, 4.0);
    EXPECT_EQ(r.rectangle.zAngle, 0.0);

    SetInt(s, "RegionType2", 2);   // no polygon on a profile
    Qo::Exception ex = Thrown([&] { QhlFlexibleRegionProfileHelper_Start(s.tool, &io, nullptr); });
    EXPECT_EQ(ex.Status(), kERROR_PARAMETER);
    EXPECT_STREQ(ex.File(), "QdkHelperLib/QhlFlexibleRegionProfile");
    EXPECT_STREQ(ex.Function(), "QhlFlexibleRegionProfileHelper_Start");
    // The failed start had already dropped the three earlier records and read regions 0 and 1
    // again before region 2 threw.
    EXPECT_EQ(io.GetRegionCount(), 2u);

    QhlFlexibleRegionProfileHelper_Release(s.tool, io);
    EXPECT_EQ(io.regions.capacity(), 0u);
    EXPECT_FALSE(io.roi);
}

/* The run record lives in memory that nobody constructs and nobody destroys: all-zero must be
 * empty, and after Release nothing may be left to free. Counts platform blocks here; the heap
 * is checked by the leak runs of the test script. */
TEST(FlexRelease, ZeroFilledBlockFreedWithoutDestructor)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        Rig s({TwoExtras}, kRange, counting);
        SetInt(s, "RegionCount", 4);
        // The types are mixed so that both a polygon, which owns heap storage inside its record,
        // and a circle pass through start and release.
        SetInt(s, "RegionType1", 2);
        SetInt(s, "RegionType2", 0);
        QdkParam polygon = s.Param("PointSetRegion1");
        ASSERT_EQ(QdkParamPointSetRegion_SetPointCount(polygon, 4), kOK);
        const kPoint3d64f points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (kSize k = 0; k < 4; ++k) ASSERT_EQ(QdkParamPointSetRegion_SetPointAt(polygon, k, points[k]), kOK);

        Frame frame(s);
        frame.Add(0, MakeSurfaceMessage(60, 40, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize) { return (k16s)(c * 3); },
                                        counting));

        void* block = kNULL;
        ASSERT_EQ(kAlloc_GetZero(counting, sizeof(QhlFlexibleRegionUniformSurfaceInOut), &block), kOK);
        // Never constructed: the zero bytes are the empty state.
        QhlFlexibleRegionUniformSurfaceInOut* io = static_cast<QhlFlexibleRegionUniformSurfaceInOut*>(block);
        // Releasing before the first start must work on plain zero bytes, without following a
        // pointer or freeing anything.
        QhlFlexibleRegionUniformSurfaceHelper_Release(s.tool, *io);

        // The second run starts from what the release left behind, so that state has to be as
        // usable as the zero-filled one.
        for (int run = 0; run < 2; ++run)
        {
            QhlFlexibleRegionUniformSurfaceHelper_Start(s.tool, io, TwoExtras);
            // Three frames in a row replace the composed region and its masks, so storage kept
            // from an earlier frame would remain allocated.
            for (int f = 0; f < 3; ++f) QhlFlexibleRegionUniformSurfaceHelper_Process(s.tool, frame.input, *io, 1, 0, 0);
            ASSERT_TRUE(io->roi);
            EXPECT_EQ(io->roi->GetRoiCount(), 4);
            EXPECT_GT(MaskCount(*io->roi), 0);
            QhlFlexibleRegionUniformSurfaceHelper_Release(s.tool, *io);
        }
        // These checks have to come before the block is freed: no destructor runs, so storage
        // still held by the vectors or the pointer would have no owner left.
        EXPECT_FALSE(io->roi);
        EXPECT_EQ(io->regions.capacity(), 0u);
        EXPECT_EQ(io->specificParams.capacity(), 0u);
        ASSERT_EQ(kAlloc_Free(counting, block), kOK);

        // The same through the tool object, which the framework frees without destructors.
        QhlFlexibleRegionUniformSurfaceHelper_Start(s.tool, &s.Object()->surface, TwoExtras);
        // No release call follows in the test. The zero counts below therefore also depend on the
        // run record being released while the Rig is torn down.
        QhlFlexibleRegionUniformSurfaceHelper_Process(s.tool, frame.input, s.Object()->surface, 1, 0, 0);
    }
    // Blocks and bytes must both be back at 0 after two runs in the raw block and one in the tool
    // object.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    EXPECT_EQ(kCountingAlloc_Bytes(counting), 0);
    // The allocator goes last, once the objects that took memory from it are gone.
    kObject_Destroy(counting);
}
