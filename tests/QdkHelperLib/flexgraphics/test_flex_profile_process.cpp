/* The per-frame step of the profile twin: the composed region of the frame built from the run
 * record, the anchor in the X-Z plane, the whole-profile marker, the applied masks and failures. */
#include "FlexFrame.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkVisionLib/Common/MaskProfile.h>
#include <kApi/kArray1.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace flextest;

namespace
{
// The fields run x, y, z, width, length, height, zAngle, so the range spans x from -50 to 50, y
// from -30 to 30 and z from -10 to 10.
const QdkRegion3d64f kRange = {-50, -30, -10, 100, 60, 20, 0};
const double kNull = -DBL_MAX;
const k32s kSource = 2;   // a data id other than 0, so that the step must look it up

typedef QhlFlexibleRegionParamInfo Record;

Record Rectangle(double x, double z, double width, double height, double zAngle = 0)
{
    Record record;
    record.type = 3;
    record.rectangle = {x, z, width, height, zAngle};
    return record;
}

// inner and outer are radii. A start of 0 with a range of 360 gives the full ring, and an inner
// radius of 0 a full disc.
Record Circle(double inner, double outer, double start, double range, double cx, double cz)
{
    Record record;
    record.type = 0;
    record.annularSector = {inner, outer, start, range, cx, cz};
    return record;
}

// The record stores each z axis before its x axis, so the arguments are swapped here. They are
// full axis lengths: an outer pair of 3 and 2 reaches 1.5 along x and 1 along z from the centre.
Record Ellipse(double innerX, double innerZ, double outerX, double outerZ, double start, double range, double cx, double cz)
{
    Record record;
    record.type = 1;
    record.ellipticalSector = {innerZ, innerX, outerZ, outerX, start, range, 0, cx, cz};
    return record;
}

// Runs one frame against the rig's own run record, so what a call writes to the records and to
// io.roi is still there for the next call.
void Process(const Rig& s, const Frame& frame, int applyRoi, k32s dataId = kSource)
{
    QhlFlexibleRegionProfileHelper_Process(s.tool, frame.input, s.Object()->profile, applyRoi, dataId);
}

// Gives an empty pointer when member i has another shape, so tests assert the result before they
// read it. The index must be below GetRoiCount().
template <typename T>
std::shared_ptr<T> Member(const QhlFlexibleRegionProfileInOut& io, int i)
{
    return std::dynamic_pointer_cast<T>(*(io.roi->Begin() + i));
}

// Copies the bytes out, so the result does not depend on how long the mask object lives. A null
// mask becomes an empty vector, which the size checks of the callers then report.
std::vector<k8u> MaskOf(Qo::Object<void*>& mask)
{
    if (mask.IsNull()) return {};
    const k8u* items = static_cast<const k8u*>(kArray1_Data(mask));
    return std::vector<k8u>(items, items + kArray1_Count(mask));
}

// The y and height of a Region2d carry z and the z extent here. Position and size may have been
// summed with an anchor or scaled, hence the tolerance; the angle is passed on unchanged and must
// match exactly.
void ExpectRegion(const Qvl::Region2d<double>& actual, const Qvl::Region2d<double>& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
    EXPECT_EQ(actual.zAngle, expected.zAngle) << what;
}

// With the default scale and offset, point i lies at x = 0.1 * i and z = 0, and no point is null.
kObject Flat(kSize count, kPoint3d64f scale = {0.1, 1, 0.01}, kPoint3d64f offset = {0, 0, 0})
{
    return MakeProfileMessage(count, scale, offset, [](kSize) { return (k16s)0; });
}
}

TEST(FlexProfileProcess, EmptyRecordsGiveAnEmptyComposedRegionEachFrame)
{
    // The single null callback goes to the surface constructor of Rig. The profile record needs no
    // description of its own, because these tests fill it by hand.
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    Frame frame(s);
    frame.Add(0, kSource, Flat(50));

    Process(s, frame, 1);
    ASSERT_TRUE(io.roi);
    EXPECT_EQ(io.roi->GetRoiCount(), 0);
    // Uniformity follows from the message and not from the members, so it is known even with no
    // region at all.
    EXPECT_EQ(io.roi->IsUniform(), 1);
    EXPECT_EQ(io.roi->GetBoundingSegment().length, 0);

    // The next frame's region replaces it; nobody else held the old one.
    std::weak_ptr<Qvl::ComposedRoiProfile> previous = io.roi;
    Process(s, frame, 0);
    EXPECT_TRUE(previous.expired());
    EXPECT_TRUE(io.roi);
}

TEST(FlexProfileProcess, WholeProfileMarker)
{
    // Uniform: every 16-bit height of every point, whatever the anchor.
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        // Both corners at -DBL_MAX and both sizes at DBL_MAX form the marker; it is replaced by
        // the extent computed from the message.
        io.AddGeneralParam(Rectangle(-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX));
        Frame frame(s);
        // Heights run up to 999 * 64 - 32000 = 31936, which still fits 16 bits. Each seventh
        // point, starting with point 0, holds the null value -32768.
        frame.Add(0, kSource, MakeProfileMessage(1000, {0.1, 1, 0.01}, {10, 0, 5}, [](kSize i) {
                      return (k16s)(i % 7 == 0 ? -32768 : (k16s)((int)i * 64 - 32000));
                  }));
        frame.Anchor(QDK_ANCHOR_X, 2);
        frame.Anchor(QDK_ANCHOR_Z, 3);
        Process(s, frame, 1);

        ASSERT_EQ(io.roi->GetRoiCount(), 1);
        auto rect = Member<Qvl::RectangleRoiProfile>(io, 0);
        ASSERT_TRUE(rect);
        // x starts at the offset 10 and spans 1000 * 0.1 = 100. z starts at 5 - 32768 * 0.01 =
        // -322.68 and spans 65535 * 0.01 = 655.35. Had the anchor been added, the corner would be
        // 12 and -319.68.
        ExpectRegion(rect->GetShape(), {10, -322.68, 100, 655.35, 0}, "uniform");
        EXPECT_EQ(io.GetGeneralParam(0).type, 8);

        // Every point with a height is in it.
        const Qvl::RunLength<int> segment = io.roi->GetBoundingSegment();
        // Point 0 is null, yet the segment starts there: the segment comes from the region's
        // extent, and the mask alone leaves out null points.
        EXPECT_EQ(segment.start, 0);
        EXPECT_EQ(segment.length, 1000);
        std::vector<k8u> mask = MaskOf(io.roi->GetMask());
        ASSERT_EQ(mask.size(), 1000u);
        for (kSize i = 0; i < 1000; ++i) EXPECT_EQ(mask[i], i % 7 == 0 ? 0 : 1) << i;
    }

    // Raw: the whole plane.
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(Rectangle(-DBL_MAX, 12, DBL_MAX, DBL_MAX));   // y is not looked at
        Frame frame(s);
        // x rises to 299 * 200 - 30000 = 29800 and z falls to 32767 - 59800 = -27033, so neither
        // wraps. The two null patterns differ, so points occur with a null in just one coordinate.
        frame.Add(0, kSource, MakeRawProfileMessage(300, {0.1, 1, 0.01}, {-4, 0, 1}, [](kSize i) {
                      return kPoint16s{(k16s)(i % 11 == 0 ? -32768 : (k16s)(i * 200 - 30000)),
                                       (k16s)(i % 13 == 0 ? -32768 : (k16s)(32767 - i * 200))};
                  }));
        frame.Anchor(QDK_ANCHOR_X, 2);
        Process(s, frame, 1);

        EXPECT_EQ(io.roi->IsUniform(), 0);
        auto rect = Member<Qvl::RectangleRoiProfile>(io, 0);
        ASSERT_TRUE(rect);
        // Starting at half of -DBL_MAX with a width of DBL_MAX centres the plane on zero and keeps
        // the far edge, x + width, finite at DBL_MAX / 2.
        EXPECT_EQ(rect->GetShape().x, -DBL_MAX / 2);
        EXPECT_EQ(rect->GetShape().y, -DBL_MAX / 2);
        EXPECT_EQ(rect->GetShape().width, DBL_MAX);
        EXPECT_EQ(rect->GetShape().height, DBL_MAX);
        EXPECT_EQ(rect->GetShape().zAngle, 0.0);
        EXPECT_EQ(io.GetGeneralParam(0).type, 8);
        const Qvl::RunLength<int> segment = io.roi->GetBoundingSegment();
        EXPECT_EQ(segment.start, 0);
        EXPECT_EQ(segment.length, 300);
        std::vector<k8u> mask = MaskOf(io.roi->GetMask());
        ASSERT_EQ(mask.size(), 300u);
        // A raw point needs both coordinates: a null in either x or z takes it out of the mask,
        // even though the region covers the whole plane.
        for (kSize i = 0; i < 300; ++i) EXPECT_EQ(mask[i], (i % 11 == 0 || i % 13 == 0) ? 0 : 1) << i;
    }
}

// Each case after the first departs from the marker in one respect, namely a second record, a
// finite width or a turn, and must then be treated as a plain rectangle.
TEST(FlexProfileProcess, MarkerOnlyAsTheSingleExactRecord)
{
    struct Case
    {
        const char* what;
        std::vector<Record> records;
        Qvl::Region2d<double> first;   // the first member's rectangle
    };
    // 200 points at a step of 0.1 give the 20 units of width expected when the marker is
    // recognised.
    const double whole = 200 * 0.1;
    const Case cases[] = {
        {"alone", {Rectangle(-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX)}, {0, -327.68, whole, 655.35, 0}},
        // Anchored like any other rectangle: a null corner stays null.
        {"first of two",
         {Rectangle(-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX), Rectangle(1, 1, 1, 1)},
         {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0}},
        {"width 5", {Rectangle(-DBL_MAX, -DBL_MAX, 5, DBL_MAX)}, {-DBL_MAX, -DBL_MAX, 5, DBL_MAX, 0}},
        {"turned", {Rectangle(-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 1)}, {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 1}},
    };
    for (const Case& c : cases)
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        for (const Record& r : c.records) io.AddGeneralParam(r);
        Frame frame(s);
        frame.Add(0, kSource, Flat(200));
        frame.Anchor(QDK_ANCHOR_X, 2);
        frame.Anchor(QDK_ANCHOR_Z, 3);
        Process(s, frame, 0);

        ASSERT_EQ(io.roi->GetRoiCount(), (int)c.records.size()) << c.what;
        auto rect = Member<Qvl::RectangleRoiProfile>(io, 0);
        ASSERT_TRUE(rect) << c.what;
        const Qvl::Region2d<double>& shape = rect->GetShape();
        // Plain rectangles must keep their null corner and their sizes exactly. The recognised
        // marker has values computed from scale and offset, so it goes through the tolerant
        // comparison.
        if (c.first.x == -DBL_MAX)
        {
            EXPECT_EQ(shape.x, -DBL_MAX) << c.what;
            EXPECT_EQ(shape.y, -DBL_MAX) << c.what;
            EXPECT_EQ(shape.width, c.first.width) << c.what;
            EXPECT_EQ(shape.height, c.first.height) << c.what;
            EXPECT_EQ(shape.zAngle, c.first.zAngle) << c.what;
        }
        else
        {
            ExpectRegion(shape, c.first, c.what);
        }
        // The change to type 8 applies to each rectangle record, whether or not it was taken as
        // the marker.
        for (unsigned int i = 0; i < io.GetRegionCount(); ++i) EXPECT_EQ(io.GetGeneralParam(i).type, 8) << c.what;
    }
}

TEST(FlexProfileProcess, AnchorMovesAlongXAndZOnly)
{
    // The flags choose which anchors the frame carries; dx and dz are the shifts expected from
    // them. An anchor that is not set must count as 0.
    struct Case
    {
        const char* what;
        bool x, y, z, angle;
        double dx, dz;
    };
    const Case cases[] = {
        {"all four", true, true, true, true, 2, 3},   // y and the angle are not used
        {"x only", true, false, false, false, 2, 0},
        {"z and angle", false, false, true, true, 0, 3},
        {"none", false, false, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(Circle(1, 2, 10, 90, 0, 0));
        io.AddGeneralParam(Ellipse(1, 1, 4, 2, 30, 180, 1, 1));
        io.AddGeneralParam(Rectangle(1, 1, 2, 1, 5));
        Frame frame(s);
        frame.Add(0, kSource, Flat(100));
        if (c.x) frame.Anchor(QDK_ANCHOR_X, 2);
        // The values 7 and 45 differ from the other anchors, so a mix-up of axes, or a turn added
        // to the rectangle's 5 degrees, would show in the checks below.
        if (c.y) frame.Anchor(QDK_ANCHOR_Y, 7);
        if (c.z) frame.Anchor(QDK_ANCHOR_Z, 3);
        if (c.angle) frame.Anchor(QDK_ANCHOR_Z_ANGLE, 45);
        Process(s, frame, 0);

        ASSERT_EQ(io.roi->GetRoiCount(), 3) << c.what;
        auto circle = Member<Qvl::CircleRoiProfile>(io, 0);
        auto ellipse = Member<Qvl::EllipseRoiProfile>(io, 1);
        auto rect = Member<Qvl::RectangleRoiProfile>(io, 2);
        ASSERT_TRUE(circle && ellipse && rect) << c.what;
        EXPECT_NEAR(circle->GetShape().centerX, c.dx, 1e-12) << c.what;
        // centerY holds the z coordinate, so the z anchor is expected here and the y anchor
        // nowhere.
        EXPECT_NEAR(circle->GetShape().centerY, c.dz, 1e-12) << c.what;
        EXPECT_EQ(circle->GetShape().startAngle, 10.0) << c.what;
        EXPECT_EQ(circle->GetShape().outerRadius, 2.0) << c.what;
        EXPECT_NEAR(ellipse->GetShape().centerX, 1 + c.dx, 1e-12) << c.what;
        EXPECT_NEAR(ellipse->GetShape().centerY, 1 + c.dz, 1e-12) << c.what;
        EXPECT_EQ(ellipse->GetShape().rotation, 0.0) << c.what;
        EXPECT_EQ(ellipse->GetShape().startAngle, 30.0) << c.what;
        ExpectRegion(rect->GetShape(), {1 + c.dx, 1 + c.dz, 2, 1, 5}, c.what);

        // Rectangles become 8; the records keep their configured shapes.
        EXPECT_EQ(io.GetGeneralParam(0).type, 0) << c.what;
        EXPECT_EQ(io.GetGeneralParam(1).type, 1) << c.what;
        EXPECT_EQ(io.GetGeneralParam(2).type, 8) << c.what;
        // The shift goes into the built region and not into the record. Otherwise the anchor would
        // add up over frames: 1, then 3, then 5 for an x anchor of 2.
        EXPECT_EQ(io.GetGeneralParam(2).rectangle.x, 1.0) << c.what;
        EXPECT_EQ(io.GetGeneralParam(0).annularSector.centerX, 0.0) << c.what;
    }
}

/* Point i at x = offset.x + i * scale.x and z = offset.z + h * scale.z; the shapes' edges are
 * placed half a step away from every point, so that the test below needs no tolerance. */
TEST(FlexProfileProcess, AppliedMasksMatchAPointTest)
{
    const kSize count = 120;
    // The fixed seed makes the generator start from the same state in each run, so a failing point
    // can be found again.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> heights(-15, 45);
    std::vector<k16s> h(count);
    // One point in nine is null, at indices 4, 13, 22 and so on. The other heights lie between
    // -1.5 and 4.5 after scaling, which reaches below and above the three shapes.
    for (kSize i = 0; i < count; ++i) h[i] = (i % 9 == 4) ? (k16s)-32768 : (k16s)heights(random);

    auto x = [](kSize i) { return 0.1 * (double)i; };
    auto z = [&](kSize i) { return 0.1 * h[i]; };
    // These tests state the geometry a second time without using the library. They must stay in
    // the order in which the records are added below, since member m is checked with inside[m].
    std::vector<std::function<bool(double, double)>> inside = {
        [](double px, double pz) { return px >= 2.05 && px <= 4.95 && pz >= 0.05 && pz <= 1.95; },
        [](double px, double pz) {
            // Squared distances are compared with squared radii: 0.5 and 1.5 become 0.25 and 2.25.
            const double d2 = (px - 7.05) * (px - 7.05) + (pz - 1.05) * (pz - 1.05);
            return d2 >= 0.25 && d2 <= 2.25;
        },
        [](double px, double pz) {
            // The divisors are half of the full axes 3 and 2 given to Ellipse below.
            const double u = (px - 10.05) / 1.5, v = (pz - 2.05) / 1.0;
            return u * u + v * v <= 1.0;
        },
    };

    for (int applyRoi : {1, 0})
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(Rectangle(2.05, 0.05, 2.9, 1.9));
        io.AddGeneralParam(Circle(0.5, 1.5, 0, 360, 7.05, 1.05));
        io.AddGeneralParam(Ellipse(0, 0, 3, 2, 0, 360, 10.05, 2.05));
        Frame frame(s);
        frame.Add(0, kSource, MakeProfileMessage(count, {0.1, 1, 0.1}, {0, 0, 0}, [&](kSize i) { return h[i]; }));
        Process(s, frame, applyRoi);
        ASSERT_EQ(io.roi->GetRoiCount(), 3);

        std::vector<bool> any(count, false);
        for (unsigned int m = 0; m < 3; ++m)
        {
            const std::string what = "applyRoi " + std::to_string(applyRoi) + " member " + std::to_string(m);
            const Qvl::RunLength<int> segment = io.roi->GetSubBoundingSegment(m);
            std::vector<k8u> mask = MaskOf(io.roi->GetSubMask(m));
            // A mask holds one byte for each point of its segment, so point i is found at i -
            // segment.start.
            ASSERT_EQ(mask.size(), (size_t)segment.length) << what;
            for (kSize i = 0; i < count; ++i)
            {
                const bool in = h[i] != -32768 && inside[m](x(i), z(i));
                any[i] = any[i] || in;
                const bool covered = (int)i >= segment.start && (int)i < segment.start + segment.length;
                // A segment may be wider than its shape, but a point inside the shape must never
                // fall outside the segment.
                EXPECT_TRUE(covered || !in) << what << " point " << i;
                if (!covered) continue;
                // Not applied: all ones over the segment.
                EXPECT_EQ(mask[i - segment.start], applyRoi ? (in ? 1 : 0) : 1) << what << " point " << i;
            }
        }

        // Without applied masks the members are all ones over their segments, so the point test
        // says nothing about the union; it is checked for applied masks only.
        if (applyRoi)
        {
            const Qvl::RunLength<int> segment = io.roi->GetBoundingSegment();
            std::vector<k8u> mask = MaskOf(io.roi->GetMask());
            ASSERT_EQ(mask.size(), (size_t)segment.length);
            for (kSize i = 0; i < count; ++i)
            {
                const bool covered = (int)i >= segment.start && (int)i < segment.start + segment.length;
                EXPECT_TRUE(covered || !any[i]) << i;
                if (!covered) continue;
                EXPECT_EQ(mask[i - segment.start], any[i] ? 1 : 0) << "union point " << i;
            }
        }
    }
}

TEST(FlexProfileProcess, RawProfileMaskMatchesAPointTest)
{
    const kSize count = 200;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> values(-300, 300);
    std::vector<kPoint16s> p(count);
    for (kSize i = 0; i < count; ++i)
    {
        // x lands between 1 - 15 = -14 and 16, and z between 0.5 - 6 = -5.5 and 6.5. Overwriting a
        // coordinate with the null value afterwards keeps the random sequence independent of the
        // null pattern.
        p[i] = {(k16s)values(random), (k16s)values(random)};
        if (i % 17 == 3) p[i].x = -32768;
        if (i % 19 == 5) p[i].y = -32768;
    }

    Rig s({nullptr}, kRange);
    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    // Before the anchor the rectangle spans x from -10.05 to 5.05 and z from -5.05 to 7.05. Points
    // with z below -5.05 can only be in the mask if the shift of -0.5 was made.
    io.AddGeneralParam(Rectangle(-10.05, -5.05, 15.1, 12.1));
    Frame frame(s);
    frame.Add(0, kSource, MakeRawProfileMessage(count, {0.05, 1, 0.02}, {1, 0, 0.5}, [&](kSize i) { return p[i]; }));
    frame.Anchor(QDK_ANCHOR_Z, -0.5);
    Process(s, frame, 1);

    // Raw regions cover the whole profile; the rectangle was moved to z from -5.55 to 6.55.
    const Qvl::RunLength<int> segment = io.roi->GetSubBoundingSegment(0);
    EXPECT_EQ(segment.start, 0);
    EXPECT_EQ(segment.length, (int)count);
    std::vector<k8u> mask = MaskOf(io.roi->GetSubMask(0));
    ASSERT_EQ(mask.size(), count);
    int inCount = 0;
    for (kSize i = 0; i < count; ++i)
    {
        const bool null = p[i].x == -32768 || p[i].y == -32768;
        const double px = 1 + p[i].x * 0.05, pz = 0.5 + p[i].y * 0.02;
        const bool in = !null && px >= -10.05 && px <= 5.05 && pz >= -5.55 && pz <= 6.55;
        inCount += in;
        EXPECT_EQ(mask[i], in ? 1 : 0) << i;
    }
    // Guards the test itself: with nearly no points, or nearly all, inside the rectangle, the mask
    // comparison would prove little.
    EXPECT_GT(inCount, 20);
    EXPECT_LT(inCount, (int)count - 20);
}

TEST(FlexProfileProcess, RegionTypesOutsideCircleEllipseRectangleThrow)
{
    // Left out are 0, 1 and 3, the types the step builds regions from, and 8, which it writes
    // itself.
    for (k32s type : {2, 4, 5, 6, 7, 9, -1})
    {
        const std::string what = "type " + std::to_string(type);
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(Rectangle(0, 0, 1, 1));
        io.AddGeneralParam(Circle(0, 1, 0, 360, 2, 0));
        Record bad = Rectangle(0, 0, 1, 1);
        bad.type = type;
        // A closed outline, its last point equal to the first, gives the record polygon data as
        // well, so that the type is what gets it refused.
        bad.polygon = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
        io.AddGeneralParam(bad);
        io.AddGeneralParam(Rectangle(3, 0, 1, 1));
        Frame frame(s);
        frame.Add(0, kSource, Flat(100));

        Qo::Exception e = Thrown([&] { Process(s, frame, 1); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER) << what;
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionProfile") << what;
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionProfileHelper_Process") << what;
        // The regions before the bad record stay, with their updates; the one after is not built.
        ASSERT_TRUE(io.roi) << what;
        EXPECT_EQ(io.roi->GetRoiCount(), 2) << what;
        EXPECT_EQ(io.GetGeneralParam(0).type, 8) << what;
        // The last record still has its configured type 3, which shows that the loop stopped at
        // the bad record instead of skipping it.
        EXPECT_EQ(io.GetGeneralParam(3).type, 3) << what;
    }
}

TEST(FlexProfileProcess, InputFailuresLeaveTheRunRecordAlone)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    io.AddGeneralParam(Rectangle(0, 0, 1, 1));
    {
        // The frame ends with this block while io.roi stays, so the region compared below is one
        // that has outlived the frame it was built from.
        Frame frame(s);
        frame.Add(0, kSource, Flat(100));
        Process(s, frame, 0);
    }
    // This second owner keeps the region alive, so a new region cannot be given the same address
    // and the pointer comparison below is reliable.
    const std::shared_ptr<Qvl::ComposedRoiProfile> before = io.roi;
    ASSERT_TRUE(before);

    // A null fault name means that the setup alone provokes the failure; otherwise the named call
    // is made to fail with the given status.
    struct Case
    {
        const char* what;
        std::function<void(Frame&)> setup;
        const char* fault;
        kStatus status;
        const char* file;
    };
    const Case cases[] = {
        {"no item for the data id", [](Frame& f) { f.Add(0, kSource + 1, Flat(10)); }, nullptr, kERROR_PARAMETER,
         "QdkHelperLib/QhlFlexibleRegionProfile"},
        {"a surface input",
         [](Frame& f) { f.Add(0, kSource, MakeSurfaceMessage(10, 10, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)0; })); },
         nullptr, kERROR_PARAMETER, "QdkHelperLib/QhlFlexibleRegionProfile"},
        {"input data fails", [](Frame& f) { f.Add(0, kSource, Flat(10)); }, "QdkToolInput_InputDataAt", kERROR_MEMORY,
         "QdkHelperLib/QhlFlexibleRegionProfile"},
    };
    for (const Case& c : cases)
    {
        Frame frame(s);
        c.setup(frame);
        if (c.fault) kFault_Arm(c.fault, 1, c.status);
        Qo::Exception e = Thrown([&] { Process(s, frame, 1); });
        // Thrown hands the exception back as a value, so this line is reached after the failure
        // and the fault does not leak into the next case.
        kFault_Reset();
        EXPECT_EQ(e.Status(), c.status) << c.what;
        EXPECT_STREQ(e.File(), c.file) << c.what;
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionProfileHelper_Process") << c.what;
        // The input has to be resolved before io.roi is replaced; a failure at that stage keeps
        // the region of the last good frame.
        EXPECT_EQ(io.roi, before) << c.what;
    }
}

TEST(FlexProfileProcess, ApplyFailuresPassThrough)
{
    // A frame without a z scale: the region refuses it when applied, and that exception passes on.
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    io.AddGeneralParam(Circle(0, 1, 0, 360, 2, 0));
    Frame frame(s);
    frame.Add(0, kSource, MakeProfileMessage(50, {0.1, 1, kNull}, {0, 0, 0}, [](kSize) { return (k16s)0; }));
    Qo::Exception e = Thrown([&] { Process(s, frame, 1); });
    EXPECT_EQ(e.Status(), kERROR_PARAMETER);
    // The file is that of the mask code and not of the helper, as in the input failures above: the
    // exception is not wrapped on its way out.
    EXPECT_STREQ(e.File(), "QdkVisionLib/Common/MaskProfile");
    ASSERT_TRUE(io.roi);
    // The new composed region is already in place, but the circle whose mask could not be applied
    // was not added to it.
    EXPECT_EQ(io.roi->GetRoiCount(), 0);
}

TEST(FlexProfileProcess, NothingOutlivesReleaseAndFrame)
{
    // Runs before the count is taken, so that lasting objects it creates belong to the baseline
    // and are not mistaken for leaks.
    MakeProcessObjects();
    const kSize live = kObject_LiveCount();
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(Rectangle(1, -1, 2, 2));
        io.AddGeneralParam(Circle(0.2, 1, 0, 270, 3, 0));
        Frame frame(s);
        frame.Add(0, kSource, Flat(100));
        for (int k = 0; k < 3; ++k)
        {
            // k % 2 gives 0, 1, 0, so the region is replaced both after an unapplied and after an
            // applied frame.
            Process(s, frame, k % 2);
            io.roi->GetMask();
        }
        // The tool's own VRelease calls this helper again when the rig is destroyed, so releasing
        // a record twice has to be harmless.
        QhlFlexibleRegionProfileHelper_Release(s.tool, io);
        EXPECT_FALSE(io.roi);
    }
    EXPECT_EQ(kObject_LiveCount(), live);
}
