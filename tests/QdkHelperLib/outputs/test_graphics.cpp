/* Point counts and orders, colours and widths of the drawing helpers. */
#include "OutputsRig.h"

#include <QdkHelperLib/QhlGraphicUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace outtest;

namespace
{
// Draws through the graphic helpers and reads back the line sets, point sets, planes and labels
// they leave in a graphic. The fixture gives each test one graphic from the rig's allocator; tests
// that draw several cases make a further graphic per case, so that indices start at 0. Expected
// coordinates are computed here in double and narrowed to f32 by P32, then compared exactly where
// no trigonometry or division is involved and within a tolerance elsewhere. Helpers differ in what
// they report when an add fails: some return the status and others kOK, so the tests count what
// was drawn as well.
const double kPi = 3.14159265358979323846;
// The helpers that take no colour are checked against these two words: yellow for fitted,
// measurement and distance lines, cyan for found points, contours and XZ lines.
const k32u kYellow = 0xFFFFFF00u;
const k32u kCyan = 0xFF00FFFFu;

// The helpers take degrees, the standard trigonometric functions radians.
double Rad(double degrees)
{
    return degrees * kPi / 180.0;
}

// The graphic comes from the rig's allocator, so it has to go first: TearDown runs before the
// members, and with them the rig, are destroyed.
struct GraphicTest : ::testing::Test
{
    Rig rig;
    QdkGraphic graphic = kNULL;

    void SetUp() override { graphic = rig.NewGraphic(); }
    void TearDown() override { kObject_Destroy(graphic); }

    kSize Lines() const { return QdkGraphic_LineSetCount(graphic); }
    kSize PointSets() const { return QdkGraphic_PointSetCount(graphic); }
    QdkGraphicLineSet Line(kSize i) const { return QdkGraphic_LineSetAt(graphic, i); }
    std::vector<kPoint3d32f> LinePts(kSize i) const { return LinePoints(Line(i)); }

    /* A line set of two points, with its width and colour. */
    void ExpectSegment(kSize i, kPoint3d32f a, kPoint3d32f b, k32f width, k32u colour, double tol = 1e-5) const
    {
        SCOPED_TRACE("line set " + std::to_string(i));
        // Stops before a set that does not exist is fetched. It leaves this helper only; the
        // calling test goes on.
        ASSERT_LT(i, Lines());
        std::vector<kPoint3d32f> pts = LinePts(i);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_TRUE(NearPoint(a, pts[0], tol));
        EXPECT_TRUE(NearPoint(b, pts[1], tol));
        // Width and colour are passed through unchanged and are compared exactly; only the
        // coordinates have a tolerance.
        EXPECT_EQ(QdkGraphicLineSet_Width(Line(i)), width);
        EXPECT_EQ(QdkGraphicLineSet_Colour(Line(i)), colour);
    }

    // `type` must describe T, since items are handed over by address and the list knows their size
    // from the type alone. The list is made with room for exactly the given items, and the caller
    // destroys it.
    template <typename T>
    kArrayList NewList(kType type, const std::vector<T>& items)
    {
        kArrayList list = kNULL;
        EXPECT_EQ(kArrayList_Construct(&list, type, items.size(), rig.alloc), kOK);
        for (const T& item : items) EXPECT_EQ(kArrayList_Add(list, &item), kOK);
        return list;
    }
};

/* A sensor data source whose measurement range the slope-intercept lines are cut to. */
struct RangeInput
{
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    kObject message = kNULL;
    QdkInputItem item = kNULL;

    // Links the range to the item: the sensor's data source holds it, `info` stands for that
    // source, and the item is added with `info`. A helper that gets only the item can reach the
    // range this way.
    explicit RangeInput(const QdkRegion3d64f& range)
    {
        const kPoint3d64f scale = {0.1, 0.1, 0.01};
        QdkDataInfo info = kNULL;
        EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
        EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, &info), kOK);
        EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
        EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), 4, 4, kNULL), kOK);
        EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
    }
    ~RangeInput()
    {
        kObject_Destroy(message);
        kObject_Destroy(input);
        kObject_Destroy(sensor);
    }
};

// Copies the items out, so the result outlives the list. The list must hold kPoint3d32f; an empty
// one gives an empty vector.
std::vector<kPoint3d32f> ListPoints(kArrayList list)
{
    const kPoint3d32f* p = static_cast<const kPoint3d32f*>(kArrayList_Data(list));
    return std::vector<kPoint3d32f>(p, p + kArrayList_Count(list));
}
}

/* ---- circle arcs ----------------------------------------------------------------------------------- */

TEST_F(GraphicTest, CircleArcsStepFiveDegreesFromTheStart)
{
    const kPoint3d64f c = {1, 2, 3};
    const double r = 10;

    // Equal angles: the full circle from 30 to 390 degrees, the last point repeating the first.
    kArrayList full = QhlCreateCircleLines(rig.tool, c, r, 30, 30);
    ASSERT_NE(full, nullptr);
    // The list comes from the tool's allocator and belongs to the caller, who destroys it.
    EXPECT_EQ(kObject_Alloc(full), rig.alloc);
    std::vector<kPoint3d32f> pts = ListPoints(full);
    ASSERT_EQ(pts.size(), 73u);
    for (size_t i = 0; i < pts.size(); ++i)
    {
        double a = Rad(30 + 5.0 * i);
        EXPECT_TRUE(NearPoint(P32(c.x + r * std::cos(a), c.y + r * std::sin(a), c.z), pts[i], 1e-5)) << i;
    }
    // Near and not equal: the angles are 30 and 390 degrees, whose sines and cosines may round
    // differently.
    EXPECT_TRUE(NearPoint(pts.front(), pts.back(), 1e-5));
    kObject_Destroy(full);

    // A backward range gives an empty list; 0 to 92 stops at 90 (19 points).
    kArrayList none = QhlCreateCircleLines(rig.tool, c, r, 90, 0);
    // A list without items, not null; null is kept for a plane that is not known, at the end of
    // this test.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(kArrayList_Count(none), 0u);
    kObject_Destroy(none);

    kArrayList part = QhlCreateCircleLines(rig.tool, c, r, 0, 92);
    ASSERT_EQ(kArrayList_Count(part), 19u);
    // The last point is at 90 degrees, straight above the centre. No extra point is added at 92.
    EXPECT_TRUE(NearPoint(P32(c.x, c.y + r, c.z), ListPoints(part).back(), 1e-5));
    kObject_Destroy(part);

    // The other planes put the circle's second axis on z.
    kArrayList xz = QhlCreateCircleLinesType(rig.tool, c, r, 0, 90, QHL_GRAPHIC_PLANE_XZ);
    ASSERT_EQ(kArrayList_Count(xz), 19u);
    EXPECT_TRUE(NearPoint(P32(c.x + r, c.y, c.z), ListPoints(xz).front(), 1e-5));
    EXPECT_TRUE(NearPoint(P32(c.x, c.y, c.z + r), ListPoints(xz).back(), 1e-5));
    kObject_Destroy(xz);

    // In YZ the first axis is y and x is constant.
    kArrayList yz = QhlCreateCircleLinesType(rig.tool, c, r, 0, 90, QHL_GRAPHIC_PLANE_YZ);
    ASSERT_EQ(kArrayList_Count(yz), 19u);
    EXPECT_TRUE(NearPoint(P32(c.x, c.y + r, c.z), ListPoints(yz).front(), 1e-5));
    EXPECT_TRUE(NearPoint(P32(c.x, c.y, c.z + r), ListPoints(yz).back(), 1e-5));
    kObject_Destroy(yz);

    // A wild range stays bounded.
    kArrayList wild = QhlCreateCircleLines(rig.tool, c, r, 0, 1e12);
    ASSERT_NE(wild, nullptr);
    EXPECT_EQ(kArrayList_Count(wild), 1048576u);
    kObject_Destroy(wild);

    // An unknown plane has no coordinates for its points: no list.
    EXPECT_EQ(QhlCreateCircleLinesType(rig.tool, c, r, 0, 90, 7), nullptr);
}

/* ---- list conversion and the stride rule ------------------------------------------------------------ */

TEST_F(GraphicTest, Point64ListsAreDrawnUnderTheStrideRule)
{
    // The stride is an integer division by 10000: 12000 and 19999 still give 1 and are drawn
    // whole, 25000 gives 2 and 30000 gives 3. A drawn list can therefore have almost 20000 points.
    const kSize sizes[] = {10000, 12000, 19999, 25000, 30000};
    const kSize counts[] = {10000, 12000, 19999, 12500, 10000};
    for (size_t k = 0; k < 5; ++k)
    {
        kSize n = sizes[k];
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<kPoint3d64f> items(n);
        for (kSize i = 0; i < n; ++i) items[i] = {static_cast<double>(i), 0.5, -1.0};
        kArrayList list = NewList(kTypeOf(kPoint3d64f), items);

        QdkGraphic g = rig.NewGraphic();
        ASSERT_EQ(QhlGraphicAddPoints(rig.tool, g, 0, 2.0f, 0xFF0000FFu, list), kOK);
        ASSERT_EQ(QdkGraphic_PointSetCount(g), 1u);
        std::vector<kPoint3d32f> pts = SetPoints(QdkGraphic_PointSetAt(g, 0));
        kSize stride = n <= 10000 ? 1 : n / 10000;
        // Checked against the table first and then against the rule, so an error in the rule
        // written here cannot hide behind itself.
        ASSERT_EQ(pts.size(), counts[k]);
        ASSERT_EQ(pts.size(), (n + stride - 1) / stride);
        // Point j is item j * stride; for n = 25000 point 3 is item 6. x carries the item's index,
        // so a shifted pick shows at once.
        for (size_t j = 0; j < pts.size(); ++j) ASSERT_TRUE(SamePoint(P32(j * stride, 0.5, -1.0), pts[j])) << j;
        kObject_Destroy(g);
        kObject_Destroy(list);
    }
}

TEST_F(GraphicTest, NullPointsAreDroppedAfterTheStride)
{
    // 30000 items give a stride of 3, computed from the full list before any null is removed.
    const kSize n = 30000;
    std::vector<kPoint3d64f> items(n);
    for (kSize i = 0; i < n; ++i)
    {
        items[i] = {static_cast<double>(i), 1.0, 2.0};
        // y is null in some items and z in others, because one null coordinate is enough to drop a
        // point.
        if (i % 7 == 0) items[i].y = -DBL_MAX;
        if (i % 11 == 0) items[i].z = -DBL_MAX;
    }
    kArrayList list = NewList(kTypeOf(kPoint3d64f), items);
    ASSERT_EQ(QhlGraphicAddLines(rig.tool, graphic, 3, 1.5f, 0xFF445566u, list), kOK);
    ASSERT_EQ(Lines(), 1u);
    std::vector<double> expected;
    // Takes every third item and then drops the nulls, so the first point is item 3. Dropping
    // first would start with item 1.
    for (kSize i = 0; i < n; i += 3)
        if (i % 7 != 0 && i % 11 != 0) expected.push_back(static_cast<double>(i));
    std::vector<kPoint3d32f> pts = LinePts(0);
    ASSERT_EQ(pts.size(), expected.size());
    // Exact equality works because whole numbers below 2 to the power 24 are exact in f32.
    for (size_t j = 0; j < pts.size(); ++j) ASSERT_EQ(pts[j].x, static_cast<k32f>(expected[j])) << j;
    EXPECT_EQ(QdkGraphicLineSet_Width(Line(0)), 1.5f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(Line(0)), 0xFF445566u);
    kObject_Destroy(list);
}

TEST_F(GraphicTest, SurfacePointAndPoint32ListsAndTheListsThatDrawNothing)
{
    // 40-byte items: x, y, z as f32, the same stride, no null test.
    std::vector<QhlSurfaceGeneralized3dPoint> items(25000);
    for (size_t i = 0; i < items.size(); ++i) items[i] = {i * 0.25, -1.0 * i, 0.125, 7, 8, 100, 9};
    // The item type is known by its size only, 40 bytes, which must be the size of the struct.
    kArrayList surfacePoints = NewList(kBytes_GetType(40), items);
    ASSERT_EQ(QhlGraphicAddLines(rig.tool, graphic, 0, 1.0f, kCyan, surfacePoints), kOK);
    std::vector<kPoint3d32f> pts = LinePts(0);
    ASSERT_EQ(pts.size(), 12500u);
    // Item 2j, because 25000 / 10000 = 2. The factors 0.25 and 0.125 are exact in binary, so
    // SamePoint can be used.
    for (size_t j = 0; j < pts.size(); ++j) ASSERT_TRUE(SamePoint(P32(2 * j * 0.25, -2.0 * j, 0.125), pts[j])) << j;

    // kPoint3d32f lists are drawn whole.
    std::vector<kPoint3d32f> flat(30000);
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = P32(i, 0, 0);
    kArrayList list32 = NewList(kTypeOf(kPoint3d32f), flat);
    ASSERT_EQ(QhlGraphicAddPoints(rig.tool, graphic, 0, 2.0f, kCyan, list32), kOK);
    ASSERT_EQ(PointSets(), 1u);
    EXPECT_EQ(QdkGraphicPointSet_Count(QdkGraphic_PointSetAt(graphic, 0)), 30000u);
    // The call passed 0 as its third argument, so shape 2 is chosen by the helper.
    EXPECT_EQ(QdkGraphicPointSet_Shape(QdkGraphic_PointSetAt(graphic, 0)), 2);

    // Empty kPoint3d64f list, another item type, a null list, id -1: nothing, result 1.
    kArrayList empty = NewList(kTypeOf(kPoint3d64f), std::vector<kPoint3d64f>{});
    // kPoint64f has two coordinates and is not one of the three item types that are drawn.
    kArrayList other = NewList(kTypeOf(kPoint64f), std::vector<kPoint64f>{{1, 2}});
    EXPECT_EQ(QhlGraphicAddPoints(rig.tool, graphic, 0, 2.0f, kCyan, empty), kOK);
    EXPECT_EQ(QhlGraphicAddLines(rig.tool, graphic, 0, 2.0f, kCyan, other), kOK);
    EXPECT_EQ(QhlGraphicAddLines(rig.tool, graphic, 0, 2.0f, kCyan, kNULL), kOK);
    EXPECT_EQ(QhlGraphicAddPoints(rig.tool, graphic, -1, 2.0f, kCyan, list32), kOK);
    EXPECT_EQ(QhlGraphicAddPoint(rig.tool, graphic, -1, 2.0f, kCyan, kPoint3d64f{1, 2, 3}), kOK);
    // Still the single line set and point set from the first half: the five calls above added
    // nothing.
    EXPECT_EQ(Lines(), 1u);
    EXPECT_EQ(PointSets(), 1u);

    // The caller's lists stay alive with their one reference.
    for (kArrayList l : {surfacePoints, list32, empty, other}) EXPECT_EQ(kObject_RefCount(l), 1);
    for (kArrayList l : {surfacePoints, list32, empty, other}) kObject_Destroy(l);
}

TEST_F(GraphicTest, SurfacePointConversionStatuses)
{
    std::vector<QhlSurfaceGeneralized3dPoint> items(250);
    for (size_t i = 0; i < items.size(); ++i) items[i] = {1.0 * i, 2.0, 3.0, 0, 0, 0, 0};
    kArrayList list = NewList(kBytes_GetType(40), items);

    kArrayList out = reinterpret_cast<kArrayList>(0x1);   // must stay untouched
    // A null list and a list of another type give 0 and not kOK, unlike the drawing helpers, which
    // accept both without drawing.
    EXPECT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints32f(rig.tool, kNULL, 100, &out), 0);
    EXPECT_EQ(out, reinterpret_cast<kArrayList>(0x1));
    kArrayList wrong = NewList(kTypeOf(kPoint3d64f), std::vector<kPoint3d64f>{{1, 2, 3}});
    EXPECT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints32f(rig.tool, wrong, 100, &out), 0);
    EXPECT_EQ(out, reinterpret_cast<kArrayList>(0x1));

    // The limit is an argument here: 250 / 100 = 2, so 125 points remain and the last is item 124
    // * 2 = 248. The caller owns the new list.
    ASSERT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints32f(rig.tool, list, 100, &out), kOK);
    EXPECT_EQ(kArrayList_ItemType(out), kTypeOf(kPoint3d32f));
    EXPECT_EQ(kObject_Alloc(out), rig.alloc);
    std::vector<kPoint3d32f> pts = ListPoints(out);
    ASSERT_EQ(pts.size(), 125u);   // stride 2
    EXPECT_TRUE(SamePoint(P32(248, 2, 3), pts.back()));
    kObject_Destroy(out);
    kObject_Destroy(wrong);
    kObject_Destroy(list);
}

/* ---- caller-chosen styles ------------------------------------------------------------------------------ */

TEST_F(GraphicTest, PointPlaneLabelAndColour)
{
    ASSERT_EQ(QhlGraphicAddPoint(rig.tool, graphic, 2, 3.0f, 0xFF112233u, kPoint3d64f{0.1, 0.2, 0.3}), kOK);
    QdkGraphicPointSet set = QdkGraphic_PointSetAt(graphic, 0);
    ASSERT_EQ(QdkGraphicPointSet_Count(set), 1u);
    // 0.1 is not exact in f32, but both sides are narrowed from the same double and so agree
    // exactly.
    EXPECT_TRUE(SamePoint(P32(0.1, 0.2, 0.3), SetPoints(set)[0]));
    EXPECT_EQ(QdkGraphicPointSet_Size(set), 3.0f);
    EXPECT_EQ(QdkGraphicPointSet_Shape(set), 2);
    EXPECT_EQ(QdkGraphicPointSet_Colour(set), 0xFF112233u);
    EXPECT_EQ(kObject_Alloc(set), rig.alloc);

    // Plane: a null graphic is refused before the plane is looked at; a null value draws nothing.
    const kPlane3d64f nullPlane = {{-DBL_MAX, 0, 0}, {0, 0, 1}};
    // The plane is null too, so the error shows that the graphic is tested before the plane.
    EXPECT_EQ(QhlGraphicAddPlane(rig.tool, kNULL, nullPlane), kERROR_PARAMETER);
    EXPECT_EQ(QhlGraphicAddPlane(rig.tool, graphic, nullPlane), kOK);
    EXPECT_EQ(QdkGraphic_PlaneCount(graphic), 0u);
    ASSERT_EQ(QhlGraphicAddPlane(rig.tool, graphic, kPlane3d64f{{1, 1, 3}, {0, 0.6, 0.8}}), kOK);
    ASSERT_EQ(QdkGraphic_PlaneCount(graphic), 1u);
    kPoint3d32f normal = QdkGraphicPlane_Normal(QdkGraphic_PlaneAt(graphic, 0));
    EXPECT_TRUE(SamePoint(P32(0, 0.6, 0.8), normal));
    // 0.6 * 1 + 0.8 * 3 = 3, computed in double and then narrowed.
    EXPECT_EQ(QdkGraphicPlane_Distance(QdkGraphic_PlaneAt(graphic, 0)), static_cast<k32f>(0.6 * 1 + 0.8 * 3));

    // Label: default allocator; id -1 or no position draws nothing.
    const kPoint3d32f at = P32(1.5, 2.5, 3.5);
    EXPECT_EQ(QhlGraphicAddLabel(kNULL, graphic, -1, "x", &at), kOK);
    EXPECT_EQ(QhlGraphicAddLabel(kNULL, graphic, 0, "x", kNULL), kOK);
    EXPECT_EQ(QdkGraphic_LabelCount(graphic), 0u);
    ASSERT_EQ(QhlGraphicAddLabel(rig.tool, graphic, 0, "Width 3.2", &at), kOK);
    ASSERT_EQ(QdkGraphic_LabelCount(graphic), 1u);
    QdkGraphicLabel label = QdkGraphic_LabelAt(graphic, 0);
    EXPECT_STREQ(QdkGraphicLabel_Text(label), "Width 3.2");
    kPoint3d64f position = QdkGraphicLabel_Position(label);
    // The label stores doubles; 1.5, 2.5 and 3.5 pass through f32 without loss.
    EXPECT_EQ(position.x, 1.5);
    EXPECT_EQ(position.y, 2.5);
    EXPECT_EQ(position.z, 3.5);
    // The label does not come from the tool's allocator even when a tool is given, so the rig's
    // block count does not cover labels.
    EXPECT_NE(kObject_Alloc(label), rig.alloc);

    kByte rgb[3] = {0, 0, 0};
    EXPECT_EQ(QhlColorToRgb(0xFF102030u, rgb), kOK);
    // The lowest byte comes first: 0xFF102030 gives 0x30, 0x20, 0x10, and the top byte is left
    // out.
    EXPECT_EQ(rgb[0], 0x30);
    EXPECT_EQ(rgb[1], 0x20);
    EXPECT_EQ(rgb[2], 0x10);
}

TEST_F(GraphicTest, AnnularSectorOutlineIsSnappedToTheStep)
{
    // startAngle -30, range 60, step 1: inner 330..390, outer 390..330, first point again.
    const QhlAnnularSector sector = {10, 20, 5, 2, 4, -30, 60};
    // The outline is drawn although -1 is passed, a value with which the point, list and label
    // helpers draw nothing.
    ASSERT_EQ(QhlGraphicAddAnnularSector(rig.tool, graphic, -1, 1.5f, 0xFF010203u, &sector, 1.0), kOK);
    ASSERT_EQ(Lines(), 1u);
    EXPECT_EQ(QdkGraphicLineSet_Width(Line(0)), 1.5f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(Line(0)), 0xFF010203u);
    std::vector<kPoint3d32f> pts = LinePts(0);
    // 61 inner points, 61 outer points and the closing one.
    ASSERT_EQ(pts.size(), 123u);
    auto on = [&](double r, double degrees) {
        return P32(10 + r * std::cos(Rad(degrees)), 20 + r * std::sin(Rad(degrees)), 5);
    };
    for (int k = 0; k <= 60; ++k)
    {
        EXPECT_TRUE(NearPoint(on(2, 330 + k), pts[k], 1e-5)) << k;
        // The outer arc starts at index 61 and runs backwards, so the outline does not cross
        // itself between the two arcs.
        EXPECT_TRUE(NearPoint(on(4, 390 - k), pts[61 + k], 1e-5)) << k;
    }
    EXPECT_TRUE(SamePoint(pts[0], pts[122]));

    // A start between multiples of the step begins at the multiple below it.
    QdkGraphic g = rig.NewGraphic();
    // 12.5 with step 5 starts at 10, and a range of 20 gives 4 steps. The inner arc therefore ends
    // at 30 and not at 32.5.
    const QhlAnnularSector off = {0, 0, 0, 1, 2, 12.5, 20};
    ASSERT_EQ(QhlGraphicAddAnnularSector(rig.tool, g, 0, 1.0f, kCyan, &off, 5.0), kOK);
    std::vector<kPoint3d32f> q = LinePoints(QdkGraphic_LineSetAt(g, 0));
    ASSERT_EQ(q.size(), 11u);   // n = 4 steps: 2 * 5 + 1
    EXPECT_TRUE(NearPoint(P32(std::cos(Rad(10)), std::sin(Rad(10)), 0), q[0], 1e-6));
    EXPECT_TRUE(NearPoint(P32(std::cos(Rad(30)), std::sin(Rad(30)), 0), q[4], 1e-6));
    kObject_Destroy(g);

    // A step that is not positive has no outline.
    EXPECT_EQ(QhlGraphicAddAnnularSector(rig.tool, graphic, 0, 1.0f, kCyan, &sector, 0.0), kERROR_PARAMETER);
    EXPECT_EQ(QhlGraphicAddAnnularSector(rig.tool, graphic, 0, 1.0f, kCyan, &sector, -1.0), kERROR_PARAMETER);
    // Positive, but 60 / 1e-300 steps is far beyond what an outline could hold, and it is refused
    // like 0.
    EXPECT_EQ(QhlGraphicAddAnnularSector(rig.tool, graphic, 0, 1.0f, kCyan, &sector, 1e-300), kERROR_PARAMETER);
    EXPECT_EQ(Lines(), 1u);
}

TEST_F(GraphicTest, LineBySlopeInterceptIsCutToTheRange)
{
    // x from 0 to 100 and y from -50 to 50.
    RangeInput in({0, -50, -5, 100, 100, 10, 0});

    // A horizontal line is left undrawn.
    EXPECT_EQ(QhlGraphicAddLineBySlopeIntercept(rig.tool, in.item, graphic, 0, 2.0f, kCyan, 0.0, 3.0, 7.0), kOK);
    EXPECT_EQ(Lines(), 0u);

    // Up to 45 degrees: cut at the x limits.
    ASSERT_EQ(QhlGraphicAddLineBySlopeIntercept(rig.tool, in.item, graphic, 0, 2.5f, 0xFF998877u, 0.5, 3.0, 7.0), kOK);
    // y is 3 at x = 0 and 0.5 * 100 + 3 = 53 at x = 100. That lies above the upper y limit of 50:
    // only the x limits cut a line this flat.
    ExpectSegment(0, P32(0, 3, 7), P32(100, 53, 7), 2.5f, 0xFF998877u, 1e-4);

    // Steeper: cut at the y limits.
    ASSERT_EQ(QhlGraphicAddLineBySlopeIntercept(rig.tool, in.item, graphic, 0, 1.0f, kCyan, 10.0, 3.0, 0.0), kOK);
    // x = (y - 3) / 10 gives -5.3 and 4.7. The first lies left of the range, since a steep line is
    // cut by the y limits alone.
    ExpectSegment(1, P32((-50 - 3) / 10.0, -50, 0), P32((50 - 3) / 10.0, 50, 0), 1.0f, kCyan, 1e-4);

    // Not configured.
    EXPECT_EQ(QhlGraphicAddLineBySlopeIntercept(rig.tool, in.item, graphic, -1, 1.0f, kCyan, 1.0, 0.0, 0.0), kOK);
    EXPECT_EQ(Lines(), 2u);
}

TEST_F(GraphicTest, BoxIsOnePolylineOfSixteenCorners)
{
    // The path through corners 0 to 3 at the bottom and 4 to 7 at the top. Its 15 segments cover
    // the 12 edges of the box; 4-7, 2-3 and 5-6 are drawn twice so that the line need not break.
    const int order[16] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 7, 3, 2, 6, 5, 1};
    for (double zAngle : {0.0, 90.0, 33.0})
    {
        SCOPED_TRACE("zAngle " + std::to_string(zAngle));
        const QdkRegion3d64f box = {10, 20, 1, 4, 2, 6, zAngle};
        QdkGraphic g = rig.NewGraphic();
        ASSERT_EQ(QhlGraphicAddBBox(rig.tool, g, 0xFF00FF00u, &box, rig.alloc), kOK);
        ASSERT_EQ(QdkGraphic_LineSetCount(g), 1u);
        QdkGraphicLineSet set = QdkGraphic_LineSetAt(g, 0);
        EXPECT_EQ(QdkGraphicLineSet_Width(set), 2.0f);
        EXPECT_EQ(QdkGraphicLineSet_Colour(set), 0xFF00FF00u);
        std::vector<kPoint3d32f> pts = LinePoints(set);
        ASSERT_EQ(pts.size(), 16u);

        // Corners about the centre (12, 21, 4), turned counter-clockwise by zAngle.
        const double hw = 2, hl = 1, hh = 3, cx = 12, cy = 21, cz = 4;
        const double sx[8] = {-1, 1, 1, -1, -1, 1, 1, -1}, sy[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
        const double sz[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
        double c = std::cos(Rad(zAngle)), s = std::sin(Rad(zAngle));
        for (int i = 0; i < 16; ++i)
        {
            int k = order[i];
            double x = sx[k] * hw, y = sy[k] * hl;
            // At 90 degrees corner 0, which is (-2, -1) from the centre, turns to (1, -2) and
            // lands at (13, 19). z is not affected.
            EXPECT_TRUE(NearPoint(P32(cx + c * x - s * y, cy + s * x + c * y, cz + sz[k] * hh), pts[i], 1e-5)) << i;
        }
        kObject_Destroy(g);
    }

    const QdkRegion3d64f box = {0, 0, 0, 1, 1, 1, 0};
    EXPECT_EQ(QhlGraphicAddBBox(rig.tool, kNULL, kCyan, &box, rig.alloc), kERROR_PARAMETER);
    // The length is null, which is enough for the box to count as null and be left undrawn with
    // kOK.
    const QdkRegion3d64f nullBox = {0, 0, 0, 1, -DBL_MAX, 1, 0};
    EXPECT_EQ(QhlGraphicAddBBox(rig.tool, graphic, kCyan, &nullBox, rig.alloc), kOK);
    EXPECT_EQ(Lines(), 0u);

    // Internal failures end the drawing with result 1 and leave nothing behind.
    for (const char* call : {"kArrayList_Construct", "kW3dTransform3d_Rotate", "kArrayList_Add", "QdkGraphic_AddLineSet"})
    {
        SCOPED_TRACE(call);
        // Made anew in each round, so that only one call is armed at a time.
        FaultScope faults;
        faults.Arm(call, 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGraphicAddBBox(rig.tool, graphic, kCyan, &box, rig.alloc), kOK);
        // The result is kOK in all four cases, so only the count shows that no box was drawn.
        EXPECT_EQ(Lines(), 0u);
    }
}

/* ---- fixed styles ---------------------------------------------------------------------------------------- */

TEST_F(GraphicTest, FixedStylesOfPointsContoursAndFittedLine)
{
    kArrayList list = NewList(kTypeOf(kPoint3d32f), std::vector<kPoint3d32f>{P32(1, 2, 3), P32(4, 5, 6), P32(7, 8, 9)});
    ASSERT_EQ(QhlGraphicAddFoundPoints(rig.tool, graphic, list), kOK);
    // The same list is used for both calls: the helpers only read it, and it is destroyed here
    // afterwards.
    ASSERT_EQ(QhlGraphicAddContourLines(rig.tool, graphic, list), kOK);
    QdkGraphicPointSet found = QdkGraphic_PointSetAt(graphic, 0);
    EXPECT_EQ(QdkGraphicPointSet_Size(found), 1.0f);
    EXPECT_EQ(QdkGraphicPointSet_Colour(found), kCyan);
    EXPECT_EQ(QdkGraphicPointSet_Count(found), 3u);
    EXPECT_EQ(QdkGraphicLineSet_Width(Line(0)), 1.0f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(Line(0)), kCyan);
    EXPECT_EQ(QdkGraphicLineSet_Count(Line(0)), 3u);
    kObject_Destroy(list);

    const kPoint3d64f a = {1, 2, 3}, b = {4, 5, 6};
    ASSERT_EQ(QhlGraphicAddFittedLine(kNULL, graphic, &a, &b), kOK);   // a null tool: default allocator
    // Index 1, because the contour above is line set 0.
    ExpectSegment(1, P32(1, 2, 3), P32(4, 5, 6), 2.0f, kYellow);
}

TEST_F(GraphicTest, XZLineStaysInTheHeightBand)
{
    // x from 0 to 100 and z from 0 to 10. The lines are drawn in the plane y = 0.
    RangeInput in({0, -5, 0, 100, 10, 10, 0});

    ASSERT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, 0.05, 2.0), kOK);
    // z runs from 2 to 0.05 * 100 + 2 = 7 and stays within the band, so the x limits are the ends.
    ExpectSegment(0, P32(0, 0, 2), P32(100, 0, 7), 2.0f, kCyan);

    // Leaving the band: between its lower and upper z.
    ASSERT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, 1.0, -20.0), kOK);
    // z = x - 20 reaches 0 at x = 20 and 10 at x = 30, and the line is cut there.
    ExpectSegment(1, P32(20, 0, 0), P32(30, 0, 10), 2.0f, kCyan);

    // Null slope or intercept, and a flat line outside the band, draw nothing.
    EXPECT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, -DBL_MAX, 1.0), kOK);
    EXPECT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, 1.0, -DBL_MAX), kOK);
    // z = 20 lies above the band. A flat line does not meet the band's limits, so it is drawn
    // whole or not at all; z = 5 below is the other case.
    EXPECT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, 0.0, 20.0), kOK);
    EXPECT_EQ(Lines(), 2u);
    ASSERT_EQ(QhlGraphicAddXZLineBySlopeIntercept(rig.tool, in.item, graphic, 0.0, 5.0), kOK);
    ExpectSegment(2, P32(0, 0, 5), P32(100, 0, 5), 2.0f, kCyan);
}

TEST_F(GraphicTest, SurfaceMeasurementGuideLines)
{
    // x from -10 to 30, y from -20 to 10 and z from 1 to 6.
    const QdkRegion3d64f R = {-10, -20, 1, 40, 30, 5, 0};
    const kPoint3d64f p = {2, 3, 4};
    // From the lower z of the region up to the point; this segment is expected last for every
    // type.
    const kPoint3d32f floorUp[2] = {P32(2, 3, 1), P32(2, 3, 4)};

    struct Row
    {
        int type;
        double angle;
        std::vector<std::vector<kPoint3d32f>> segments;   // before the arc and the vertical segment
        int arcPoints;                                     // 0: no arc
    };
    const double a = Rad(-30);
    // Guide lines reach two region sizes before its start and three after it: in y from -20 - 60
    // to -20 + 90, in x from -10 - 80 to -10 + 120. Type 6 adds a line through the point at the
    // angle, 10 to either side, and an arc. Angles up to FLT_EPSILON, a null angle and types 0 and
    // 3 leave the vertical segment alone.
    const std::vector<Row> rows = {
        {1, 0.0, {{P32(2, -20 - 60, 1), P32(2, -20 + 90, 1)}}, 0},
        {2, 0.0, {{P32(-10 - 80, 3, 1), P32(-10 + 120, 3, 1)}}, 0},
        {6, -30.0,
         {{P32(-90, 3, 1), P32(110, 3, 1)}, {P32(2 - 10 * std::cos(a), 3 - 10 * std::sin(a), 1), P32(2 + 10 * std::cos(a), 3 + 10 * std::sin(a), 1)}},
         7},
        {6, 1e-8, {}, 0},
        {6, -DBL_MAX, {}, 0},   // a null angle is drawn as no angle
        {6, static_cast<double>(FLT_EPSILON), {}, 0},
        {3, 45.0, {}, 0},
        {0, 0.0, {}, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "type " << row.type << " angle " << row.angle);
        QdkGraphic g = rig.NewGraphic();
        ASSERT_EQ(QhlGraphicAddMeasurementLines(rig.tool, g, row.type, &p, row.angle, &R), kOK);
        // The straight segments, the arc if there is one, and the vertical segment.
        kSize expected = row.segments.size() + (row.arcPoints ? 1 : 0) + 1;
        ASSERT_EQ(QdkGraphic_LineSetCount(g), expected);
        kSize i = 0;
        for (const auto& seg : row.segments)
        {
            std::vector<kPoint3d32f> pts = LinePoints(QdkGraphic_LineSetAt(g, i));
            ASSERT_EQ(pts.size(), 2u);
            EXPECT_TRUE(NearPoint(seg[0], pts[0], 1e-5)) << i;
            EXPECT_TRUE(NearPoint(seg[1], pts[1], 1e-5)) << i;
            ++i;
        }
        if (row.arcPoints)
        {
            // `i` moves past the arc here, so that it points to the vertical segment below with or
            // without an arc.
            std::vector<kPoint3d32f> arc = LinePoints(QdkGraphic_LineSetAt(g, i++));
            ASSERT_EQ(arc.size(), static_cast<size_t>(row.arcPoints));
            for (size_t k = 0; k < arc.size(); ++k)
            {
                // A negative angle is the start of the arc and 0 its end: -30 to 0 in steps of 5
                // gives 7 points.
                double t = Rad(-30 + 5.0 * k);
                EXPECT_TRUE(NearPoint(P32(2 + 5 * std::cos(t), 3 + 5 * std::sin(t), 1), arc[k], 1e-5)) << k;
            }
        }
        std::vector<kPoint3d32f> vertical = LinePoints(QdkGraphic_LineSetAt(g, i));
        ASSERT_EQ(vertical.size(), 2u);
        EXPECT_TRUE(SamePoint(floorUp[0], vertical[0]));
        EXPECT_TRUE(SamePoint(floorUp[1], vertical[1]));
        for (kSize k = 0; k < QdkGraphic_LineSetCount(g); ++k)
        {
            EXPECT_EQ(QdkGraphicLineSet_Width(QdkGraphic_LineSetAt(g, k)), 1.0f);
            EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(g, k)), kYellow);
        }
        kObject_Destroy(g);
    }
}

TEST_F(GraphicTest, ProfileMeasurementGuideLines)
{
    const QdkRegion3d64f R = {-10, 0, 1, 40, 0, 5, 0};
    const kPoint64f p = {2, 4};   // (x, z)

    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, graphic, 1, &p, 0, &R), kOK);
    // From z = 1 - 2 * 5 to 1 + 3 * 5, two heights before the region's start and three after it. y
    // is 0 for all profile graphics.
    ExpectSegment(0, P32(2, 0, 1 - 10), P32(2, 0, 1 + 15), 1.0f, kYellow);
    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, graphic, 3, &p, 0, &R), kOK);
    // The types do not mean the same as for surfaces: 3 draws the line along x here, whereas there
    // it gives the vertical segment alone.
    ExpectSegment(1, P32(-90, 0, 4), P32(110, 0, 4), 1.0f, kYellow);
    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, graphic, 2, &p, 30, &R), kOK);
    // Type 2 draws nothing, and there is no vertical segment as for surfaces.
    EXPECT_EQ(Lines(), 2u);

    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, graphic, 5, &p, 30, &R), kOK);
    // Type 5 adds three sets: the line along x, the line at the angle and the arc.
    ASSERT_EQ(Lines(), 5u);
    ExpectSegment(2, P32(-90, 0, 4), P32(110, 0, 4), 1.0f, kYellow);
    const double a = Rad(30);
    ExpectSegment(3, P32(2 - 10 * std::cos(a), 0, 4 - 10 * std::sin(a)), P32(2 + 10 * std::cos(a), 0, 4 + 10 * std::sin(a)),
                  1.0f, kYellow);
    std::vector<kPoint3d32f> arc = LinePts(4);
    ASSERT_EQ(arc.size(), 7u);
    // The arc runs from 0 up to the angle, 30 degrees, at radius 5 in the XZ plane.
    for (size_t k = 0; k < arc.size(); ++k)
        EXPECT_TRUE(NearPoint(P32(2 + 5 * std::cos(Rad(5.0 * k)), 0, 4 + 5 * std::sin(Rad(5.0 * k))), arc[k], 1e-5)) << k;

    // No lower limit on the angle: 0 gives equal arc ends, which is the full circle.
    QdkGraphic g = rig.NewGraphic();
    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, g, 5, &p, 0.0, &R), kOK);
    ASSERT_EQ(QdkGraphic_LineSetCount(g), 3u);
    // 360 / 5 + 1 points, as for any arc whose two angles are equal.
    EXPECT_EQ(QdkGraphicLineSet_Count(QdkGraphic_LineSetAt(g, 2)), 73u);
    kObject_Destroy(g);

    // A null angle draws the Z line only.
    g = rig.NewGraphic();
    ASSERT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, g, 5, &p, -DBL_MAX, &R), kOK);
    EXPECT_EQ(QdkGraphic_LineSetCount(g), 1u);
    kObject_Destroy(g);

    // A failing arc set reports its status.
    FaultScope faults;
    // The third set is the arc. The two lines before it are already in the graphic and stay, so
    // the count goes from 5 to 7.
    faults.Arm("QdkGraphic_AddLineSet", 3, kERROR_MEMORY);
    EXPECT_EQ(QhlGraphicAddProfileMeasurementLines(rig.tool, graphic, 5, &p, 30, &R), kERROR_MEMORY);
    EXPECT_EQ(Lines(), 7u);
}

TEST_F(GraphicTest, DistanceLinesTable)
{
    const kPoint3d64f a = {1, 2, 3}, b = {4, 5, 6};
    // The same x and z as `a` and `b`, so one table can serve both functions.
    const kPoint64f pa = {1, 3}, pb = {4, 6};
    struct Row
    {
        int type;
        bool surface;
        bool profile;
        kPoint3d32f surfaceEnd;
        kPoint3d32f profileEnd;
        k32f width;
    };
    // Type 0 is the direct line, at width 2. Types 1, 2 and 3 go from the first point along x, y
    // or z to the second point's coordinate, at width 1. A profile has no y, so type 2 draws
    // nothing there, and type 4 draws nothing for either.
    const Row rows[] = {
        {0, true, true, P32(4, 5, 6), P32(4, 0, 6), 2.0f},
        {1, true, true, P32(4, 2, 3), P32(4, 0, 3), 1.0f},
        {2, true, false, P32(1, 5, 3), P32(0, 0, 0), 1.0f},
        {3, true, true, P32(1, 2, 6), P32(1, 0, 6), 1.0f},
        {4, false, false, P32(0, 0, 0), P32(0, 0, 0), 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("type " + std::to_string(row.type));
        QdkGraphic g = rig.NewGraphic();
        // kOK is expected even for the types that draw nothing.
        EXPECT_EQ(QhlGraphicAddDistanceLines(rig.tool, g, row.type, &a, &b), kOK);
        ASSERT_EQ(QdkGraphic_LineSetCount(g), row.surface ? 1u : 0u);
        if (row.surface)
        {
            std::vector<kPoint3d32f> pts = LinePoints(QdkGraphic_LineSetAt(g, 0));
            EXPECT_TRUE(SamePoint(P32(1, 2, 3), pts[0]));
            EXPECT_TRUE(SamePoint(row.surfaceEnd, pts[1]));
            EXPECT_EQ(QdkGraphicLineSet_Width(QdkGraphic_LineSetAt(g, 0)), row.width);
            EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(g, 0)), kYellow);
        }
        QdkGraphic h = rig.NewGraphic();
        EXPECT_EQ(QhlGraphicAddProfileDistanceLines(rig.tool, h, row.type, &pa, &pb), kOK);
        ASSERT_EQ(QdkGraphic_LineSetCount(h), row.profile ? 1u : 0u);
        if (row.profile)
        {
            std::vector<kPoint3d32f> pts = LinePoints(QdkGraphic_LineSetAt(h, 0));
            EXPECT_TRUE(SamePoint(P32(1, 0, 3), pts[0]));
            EXPECT_TRUE(SamePoint(row.profileEnd, pts[1]));
            EXPECT_EQ(QdkGraphicLineSet_Width(QdkGraphic_LineSetAt(h, 0)), row.width);
            EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(h, 0)), kYellow);
        }
        kObject_Destroy(g);
        kObject_Destroy(h);
    }
}

/* A set that could not be added is destroyed; whether the failure is reported depends on the function.
 * The rig's counting allocator finds any set left behind. */
TEST_F(GraphicTest, FailingAddsLeaveNothingBehind)
{
    const kPoint3d64f a = {1, 2, 3}, b = {4, 5, 6};
    const kPoint64f pa = {1, 3}, pb = {4, 6};
    const QdkRegion3d64f R = {0, 0, 0, 10, 10, 10, 0};
    // Counts all live objects, and so includes labels, which do not come from the rig's allocator.
    const kSize liveBefore = kObject_LiveCount();
    {
        FaultScope faults;
        faults.Arm("QdkGraphic_AddLineSet", 1, kERROR_MEMORY);
        faults.Arm("QdkGraphic_AddLineSet", 2, kERROR_MEMORY);
        faults.Arm("QdkGraphic_AddLineSet", 3, kERROR_MEMORY);
        faults.Arm("QdkGraphic_AddLineSet", 4, kERROR_MEMORY);
        // Five are enough for the four calls below: one add each, and a second one that type 1 can
        // make for its vertical segment.
        faults.Arm("QdkGraphic_AddLineSet", 5, kERROR_MEMORY);
        EXPECT_EQ(QhlGraphicAddDistanceLines(rig.tool, graphic, 0, &a, &b), kOK);
        EXPECT_EQ(QhlGraphicAddFittedLine(rig.tool, graphic, &a, &b), kOK);
        EXPECT_EQ(QhlGraphicAddMeasurementLines(rig.tool, graphic, 1, &a, 0, &R), kOK);
        // The only one of the four that reports the failed add.
        EXPECT_EQ(QhlGraphicAddProfileDistanceLines(rig.tool, graphic, 0, &pa, &pb), kERROR_MEMORY);
    }
    {
        FaultScope faults;
        // Each kind of add is armed for its first call, and the three calls below use one kind
        // each.
        faults.Arm("QdkGraphic_AddPointSet", 1, kERROR_MEMORY);
        faults.Arm("QdkGraphic_AddLabel", 1, kERROR_MEMORY);
        faults.Arm("QdkGraphic_AddPlane", 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGraphicAddPoint(rig.tool, graphic, 0, 1.0f, kCyan, a), kERROR_MEMORY);
        const kPoint3d32f at = P32(1, 2, 3);
        // A label that could not be added gives kOK, while the point and the plane return the
        // status.
        EXPECT_EQ(QhlGraphicAddLabel(kNULL, graphic, 0, "t", &at), kOK);
        EXPECT_EQ(QhlGraphicAddPlane(rig.tool, graphic, kPlane3d64f{{0, 0, 0}, {0, 0, 1}}), kERROR_MEMORY);
    }
    {
        FaultScope faults;
        // Here the set cannot even be made, so what must be released is whatever the helper had
        // prepared before it.
        faults.Arm("QdkGraphicLineSet_Construct", 1, kERROR_MEMORY);
        const QhlAnnularSector sector = {0, 0, 0, 1, 2, 0, 90};
        EXPECT_EQ(QhlGraphicAddAnnularSector(rig.tool, graphic, 0, 1.0f, kCyan, &sector, 5.0), kERROR_MEMORY);
    }
    // Compared as one sum because the expected number is 0 for each kind.
    EXPECT_EQ(Lines() + PointSets() + QdkGraphic_LabelCount(graphic) + QdkGraphic_PlaneCount(graphic), 0u);
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}
