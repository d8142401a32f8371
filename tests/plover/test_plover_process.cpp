/* The plane tool's frames through the host: closed-form planes, an independent least-squares
 * plane with its residuals, the percentile filter, anchors, too few cells, ties, the 64-bit
 * spill of the squared residuals and failures part-way. */
#include "plover/PloverRig.h"

#include <plover/plover.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <kApi/kCoreLib.h>
#include <kApi/kObject.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace PloverTest;

const double kPi = 3.141592653589793;
const double kNull = -DBL_MAX;

struct Cell
{
    int c, r, h;
};

kPoint3d64f World(const QdkHost::HeightMap& m, const Cell& k)
{
    return {m.offset.x + m.scale.x * k.c, m.offset.y + m.scale.y * k.r, m.offset.z + m.scale.z * k.h};
}

/* The cells of c0..c1, r0..r1 in row-major order with a height inside [zMin, zMax]. */
std::vector<Cell> CellsOf(const QdkHost::HeightMap& m, int c0, int r0, int c1, int r1, double zMin = -30, double zMax = 30)
{
    std::vector<Cell> cells;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
        {
            const int h = m.At(c, r);
            const double z = m.offset.z + m.scale.z * h;
            if (h == k16S_NULL || z < zMin - 1e-9 || z > zMax + 1e-9) continue;
            cells.push_back({c, r, h});
        }
    return cells;
}

/* The orthogonal least-squares plane by OpenCV's eigen-decomposition of the scatter matrix. */
void FitLsq(const std::vector<kPoint3d64f>& points, kPoint3d64f* centroid, kPoint3d64f* normal)
{
    double mx = 0, my = 0, mz = 0;
    for (const kPoint3d64f& p : points)
    {
        mx += p.x;
        my += p.y;
        mz += p.z;
    }
    const double n = (double)points.size();
    mx /= n;
    my /= n;
    mz /= n;
    cv::Matx33d scatter = cv::Matx33d::zeros();
    for (const kPoint3d64f& p : points)
    {
        const cv::Vec3d d(p.x - mx, p.y - my, p.z - mz);
        scatter += d * d.t();
    }
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(scatter), values, vectors);
    cv::Vec3d v(vectors.at<double>(2, 0), vectors.at<double>(2, 1), vectors.at<double>(2, 2));
    if (v[2] < 0) v = -v;
    *centroid = {mx, my, mz};
    *normal = {v[0], v[1], v[2]};
}

struct Expected
{
    double xAngle, yAngle, zOffset, distance;
    kPoint3d64f normal;
    double std, minError, maxError;
    kPoint3d64f minPoint, maxPoint;
};

/* Every measurement of a fit to `cells`: angles from the normal in closed form, the residuals
 * along the normal with the first cell of each extreme in scan order. */
Expected Expect(const QdkHost::HeightMap& m, const std::vector<Cell>& cells)
{
    std::vector<kPoint3d64f> points;
    for (const Cell& k : cells) points.push_back(World(m, k));
    kPoint3d64f c, n;
    FitLsq(points, &c, &n);

    Expected e{};
    e.normal = n;
    e.zOffset = (n.x * c.x + n.y * c.y + n.z * c.z) / n.z;
    const double y = std::asin(-n.x);
    e.yAngle = y * 180 / kPi;
    e.xAngle = std::asin(-n.y / std::cos(y)) * 180 / kPi;
    e.distance = e.zOffset * n.z;

    double sum = 0, sumSq = 0;
    e.minError = DBL_MAX;
    e.maxError = -DBL_MAX;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const kPoint3d64f& p = points[i];
        const double d = n.x * (p.x - c.x) + n.y * (p.y - c.y) + n.z * (p.z - c.z);
        sum += d;
        if (d < e.minError)
        {
            e.minError = d;
            e.minPoint = p;
        }
        if (d > e.maxError)
        {
            e.maxError = d;
            e.maxPoint = p;
        }
    }
    const double mean = sum / (double)points.size();
    for (const kPoint3d64f& p : points)
    {
        const double d = n.x * (p.x - c.x) + n.y * (p.y - c.y) + n.z * (p.z - c.z) - mean;
        sumSq += d * d;
    }
    e.std = std::sqrt(sumSq / (double)points.size());
    return e;
}

void ExpectPoint(const kPoint3d64f& actual, const kPoint3d64f& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

/* The features' output indexes: they follow the ten measurements. */
const k32s PlaneOutput = MeasurementCount;
const k32s MinErrorPointOutput = MeasurementCount + 1;
const k32s MaxErrorPointOutput = MeasurementCount + 2;

const Feature* FindFeature(const std::vector<Feature>& features, k32s index)
{
    for (const Feature& f : features)
        if (f.index == index) return &f;
    return nullptr;
}

/* Every value valid and as expected; features and renderings of a fitted plane. */
void ExpectFrame(const Frame& frame, const QdkHost::HeightMap& m, const Expected& e, const std::string& what)
{
    for (k32s i = 0; i < MeasurementCount; ++i) EXPECT_EQ(frame.At(i).decision, 0) << what << " measurement " << i;
    EXPECT_NEAR(frame.Value(XNormal), e.normal.x, 1e-9) << what;
    EXPECT_NEAR(frame.Value(YNormal), e.normal.y, 1e-9) << what;
    EXPECT_NEAR(frame.Value(ZNormal), e.normal.z, 1e-9) << what;
    EXPECT_NEAR(frame.Value(XAngle), e.xAngle, 1e-7) << what;
    EXPECT_NEAR(frame.Value(YAngle), e.yAngle, 1e-7) << what;
    EXPECT_NEAR(frame.Value(ZOffset), e.zOffset, 1e-9) << what;
    EXPECT_NEAR(frame.Value(Distance), e.distance, 1e-9) << what;

    // The residuals are taken in 2^-14 raw units from rounded plane coefficients.
    const double sz = m.scale.z;
    const double rounding = 0.3 * sz * e.normal.z;
    EXPECT_NEAR(frame.Value(Std), e.std, 0.1 * sz) << what;
    EXPECT_NEAR(frame.Value(MinError), e.minError, rounding) << what;
    EXPECT_NEAR(frame.Value(MaxError), e.maxError, rounding) << what;

    const std::vector<Feature> features = frame.Features();
    ASSERT_EQ(features.size(), 3u) << what;
    EXPECT_EQ(features[0].index, PlaneOutput) << what;
    EXPECT_EQ(features[1].index, MinErrorPointOutput) << what;
    EXPECT_EQ(features[1].type, 0) << what;
    EXPECT_EQ(features[2].index, MaxErrorPointOutput) << what;
    EXPECT_EQ(features[2].type, 0) << what;
    const Feature* plane = FindFeature(features, PlaneOutput);
    ASSERT_NE(plane, nullptr) << what;
    EXPECT_EQ(plane->type, 3) << what;
    ExpectPoint(plane->normal, e.normal, 1e-9, what + " plane feature");
    EXPECT_NEAR(plane->distance, e.distance, 1e-9) << what;

    // One rendering per measurement, each with the plane; the error points on theirs.
    ASSERT_EQ(frame.RenderingCount(), 10u) << what;
    for (k32s i = 0; i < MeasurementCount; ++i)
    {
        QdkGraphic g = frame.Rendering(i);
        ASSERT_NE(g, nullptr) << what << " rendering " << i;
        ASSERT_EQ(QdkGraphic_PlaneCount(g), 1u) << what << " rendering " << i;
        const kPoint3d32f n = QdkGraphicPlane_Normal(QdkGraphic_PlaneAt(g, 0));
        EXPECT_NEAR(n.z, e.normal.z, 1e-6) << what;
        EXPECT_NEAR(QdkGraphicPlane_Distance(QdkGraphic_PlaneAt(g, 0)), e.distance, 1e-5 * (1 + std::fabs(e.distance))) << what;
        EXPECT_EQ(QdkGraphic_PointSetCount(g), (i == MinError || i == MaxError) ? 1u : 0u) << what << " rendering " << i;
    }
    QdkGraphicPointSet minSet = QdkGraphic_PointSetAt(frame.Rendering(MinError), 0);
    EXPECT_EQ(QdkGraphicPointSet_Colour(minSet), 0xFF00FFFFu);
    EXPECT_EQ(QdkGraphicPointSet_Size(minSet), 3.0f);
}

/* Rounds a height in mm to raw units of 0.001 mm, halves away from zero. */
k16s Raw(double z)
{
    const double q = z / 0.001;
    return (k16s)(q > 0 ? q + 0.5 : q - 0.5);
}

const kPoint3d64f kScale{0.1, 0.1, 0.001};
const kPoint3d64f kOffset{-4.0, -3.0, 0.0};

QdkHost::HeightMap Plane(double a, double b, double c, kSize columns = 80, kSize rows = 60)
{
    return MakeMap(columns, rows, kScale, kOffset, [=](kSize col, kSize row) {
        const double x = kOffset.x + kScale.x * col;
        const double y = kOffset.y + kScale.y * row;
        return Raw(a + b * x + c * y);
    });
}

/* R = Rx(X) Ry(-Y) Rz(Z) applied to v, the rotation convention of the angles. */
cv::Vec3d Rotate(double X, double Y, double Z, const cv::Vec3d& v)
{
    auto rx = [](double a) {
        a *= kPi / 180;
        return cv::Matx33d(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    };
    auto ry = [](double a) {
        a *= kPi / 180;
        return cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    };
    auto rz = [](double a) {
        a *= kPi / 180;
        return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
    };
    return rx(X) * ry(-Y) * rz(Z) * v;
}

/* ---- closed forms --------------------------------------------------------------------------- */

TEST(PloverFit, ExactPlanesGiveTheClosedForms)
{
    struct Case
    {
        const char* name;
        double a, b, c;       // z = a + b x + c y
        double xAngle, yAngle;
    };
    const double yTilt = std::asin(-0.1 / std::sqrt(1.01)) * 180 / kPi;   // -5.7106 degrees
    const Case cases[] = {
        {"level", 1.234, 0, 0, 0, 0},
        {"falling towards +x", 2.0, -0.1, 0, 0, yTilt},
        {"rising towards +y", -0.5, 0, 0.05, std::asin(0.05 / std::sqrt(1.0025)) * 180 / kPi, 0},
        {"tilted both ways", 1.11, 0.05, -0.03, kNull, kNull},
    };
    for (const Case& k : cases)
    {
        const QdkHost::HeightMap map = Plane(k.a, k.b, k.c);
        Rig rig(map);
        rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 79, 59));
        rig.Start();
        auto frame = rig.Run(map);
        ASSERT_EQ(frame->status, kOK);

        const double norm = std::sqrt(1 + k.b * k.b + k.c * k.c);
        const kPoint3d64f normal{-k.b / norm, -k.c / norm, 1 / norm};
        const double y = std::asin(-normal.x);
        Expected e{};
        e.normal = normal;
        e.xAngle = k.xAngle != kNull ? k.xAngle : std::asin(-normal.y / std::cos(y)) * 180 / kPi;
        e.yAngle = k.yAngle != kNull ? k.yAngle : y * 180 / kPi;
        e.zOffset = k.a;
        e.distance = k.a / norm;
        ExpectFrame(*frame, map, e, k.name);
        // Rounding the plane to 2^-14 raw units leaves residuals of a few nanometres at most.
        EXPECT_NEAR(frame->Value(Std), 0.0, 1e-5) << k.name;

        // The angles turn +z onto the normal whatever Z is, and +x onto the direction of steepest
        // descent within the plane, (nz n - ez) / |nz n - ez|, or +x for a level plane.
        auto* tool = reinterpret_cast<QdkSurfacePlane>(rig.Tool());
        const double X = frame->Value(XAngle), Y = frame->Value(YAngle), Z = tool->planeAngles[2];
        EXPECT_EQ(tool->planeAngles[0], X);
        for (double z : {0.0, Z, 37.0})
        {
            const cv::Vec3d n = Rotate(X, Y, z, {0, 0, 1});
            EXPECT_NEAR(n[0], normal.x, 1e-12) << k.name;
            EXPECT_NEAR(n[1], normal.y, 1e-12) << k.name;
            EXPECT_NEAR(n[2], normal.z, 1e-12) << k.name;
        }
        cv::Vec3d descent(1, 0, 0);
        if (normal.z < 1)
        {
            descent = cv::Vec3d(normal.z * normal.x, normal.z * normal.y, normal.z * normal.z - 1);
            descent /= cv::norm(descent);
        }
        const cv::Vec3d d = Rotate(X, Y, Z, {1, 0, 0});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], descent[i], 1e-9) << k.name << " axis " << i;
    }
}

TEST(PloverFit, QuantisedNoisyPlaneMatchesAnIndependentFit)
{
    uint32_t seed = 12345;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (int)(seed >> 24) % 41 - 20;   // -20 .. 20 raw units
    };
    const QdkHost::HeightMap map = MakeMap(90, 70, {0.05, 0.08, 0.001}, {1.5, -2.0, 0.25}, [&](kSize c, kSize r) {
        return (k16s)(300 + 7 * (int)c - 4 * (int)r + noise());
    });
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", CellRegion(map, 5, 4, 84, 65, -30, 30));
    rig.Start();
    auto frame = rig.Run(map);
    const std::vector<Cell> cells = CellsOf(map, 5, 4, 84, 65);
    ASSERT_LT(cells.size(), 8192u);
    const Expected e = Expect(map, cells);
    ExpectFrame(*frame, map, e, "noisy plane");
    EXPECT_GT(frame->Value(Std), 0.005);

    // The extreme points are the measured cells, not their projections.
    const std::vector<Feature> features = frame->Features();
    const Feature* minPoint = FindFeature(features, MinErrorPointOutput);
    const Feature* maxPoint = FindFeature(features, MaxErrorPointOutput);
    ASSERT_TRUE(minPoint && maxPoint);
    // Cells within the rounding of the extreme may take its place.
    auto residual = [&](const kPoint3d64f& p) {
        const kPoint3d64f& n = e.normal;
        return n.x * p.x + n.y * p.y + n.z * p.z - e.distance;
    };
    const double rounding = 0.3 * map.scale.z * e.normal.z;
    EXPECT_NEAR(residual(minPoint->position), e.minError, rounding);
    EXPECT_NEAR(residual(maxPoint->position), e.maxError, rounding);
    bool minIsCell = false, maxIsCell = false;
    for (const Cell& k : cells)
    {
        const kPoint3d64f p = World(map, k);
        minIsCell = minIsCell || (p.x == minPoint->position.x && p.y == minPoint->position.y && p.z == minPoint->position.z);
        maxIsCell = maxIsCell || (p.x == maxPoint->position.x && p.y == maxPoint->position.y && p.z == maxPoint->position.z);
    }
    EXPECT_TRUE(minIsCell && maxIsCell);
}

/* ---- percentile filter and several regions -------------------------------------------------- */

QdkHost::HeightMap SpikedPlane()
{
    // An exact plane with 40 spikes and 40 pits of 3 mm, scattered.
    QdkHost::HeightMap map = Plane(0.8, 0.02, -0.01, 70, 70);
    for (int i = 0; i < 40; ++i)
    {
        const kSize up = (kSize)((i * 97 + 13) % 4900);
        const kSize down = (kSize)((i * 61 + 2400) % 4900);
        map.heights[up] += 3000;
        map.heights[down] -= 3000;
    }
    return map;
}

TEST(PloverPercentile, FilterDropsSpikesAndPits)
{
    const QdkHost::HeightMap map = SpikedPlane();
    const QdkHost::HeightMap clean = Plane(0.8, 0.02, -0.01, 70, 70);
    const Expected exact = Expect(clean, CellsOf(clean, 0, 0, 69, 69));
    const QdkRegion3d64f all = CellRegion(map, 0, 0, 69, 69);

    // Without the filter the spikes tilt the plane and spread the residuals.
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", all);
    rig.Start();
    auto plain = rig.Run(map);
    EXPECT_GT(plain->Value(Std), 0.3);
    EXPECT_NEAR(plain->Value(MaxError), Expect(map, CellsOf(map, 0, 0, 69, 69)).maxError, 0.3 * 0.001);

    // With it, only cells of the exact plane are left.
    rig.SetBool("PercentileFilter", true);
    rig.Start();
    auto filtered = rig.Run(map);
    ExpectFrame(*filtered, map, Expected{exact.xAngle, exact.yAngle, exact.zOffset, exact.distance, exact.normal, 0, 0, 0, {}, {}},
                "filtered");

    // Four corner regions together, filtered: the same exact plane.
    rig.SetInt("RegionCount", 4);
    const QdkRegion3d64f corners[] = {CellRegion(map, 0, 0, 29, 29), CellRegion(map, 40, 0, 69, 29),
                                      CellRegion(map, 0, 40, 29, 69), CellRegion(map, 40, 40, 69, 69)};
    for (int i = 0; i < 4; ++i) rig.SetRegion("RectangleRegion" + std::to_string(i), corners[i]);
    rig.Start();
    auto four = rig.Run(map);
    ExpectFrame(*four, map, Expected{exact.xAngle, exact.yAngle, exact.zOffset, exact.distance, exact.normal, 0, 0, 0, {}, {}},
                "four regions");
}

TEST(PloverPercentile, LowAboveHighLeavesTheMaskAlone)
{
    const QdkHost::HeightMap map = SpikedPlane();
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 69, 69));
    rig.Start();
    auto plain = rig.Run(map);

    rig.SetBool("PercentileFilter", true);
    rig.SetFloat("PercentileLow", 95.0);
    rig.SetFloat("PercentileHigh", 5.0);
    rig.Start();
    auto inverted = rig.Run(map);
    for (k32s i = 0; i < MeasurementCount; ++i) EXPECT_EQ(inverted->Value(i), plain->Value(i)) << i;
}

/* ---- anchors, missing data, ties ------------------------------------------------------------ */

TEST(PloverFrame, MissingAnchorSendsUnusableValuesOnly)
{
    const QdkHost::HeightMap map = Plane(1.0, 0, 0);
    Rig rig(map);
    rig.Enable({XAngle, Std, Distance});
    rig.Start();
    auto frame = rig.Run(map, {{QDK_ANCHOR_X, true, 0.5}, {QDK_ANCHOR_Y, false, 0.0}});
    EXPECT_EQ(frame->status, kOK);
    const std::vector<Result> results = frame->Results();
    ASSERT_EQ(results.size(), 3u);
    const k32s indexes[] = {XAngle, Std, Distance};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i].index, indexes[i]);
        EXPECT_EQ(results[i].value, kNull);
        EXPECT_EQ(results[i].decision, 4);
    }
    EXPECT_EQ(frame->RecordCount(), 3u);   // no feature, no rendering
}

TEST(PloverFrame, AnchorMovesTheRegions)
{
    // Two levels: 1 mm left of x = 0, 3 mm right of it.
    const QdkHost::HeightMap map = MakeMap(80, 60, kScale, kOffset, [](kSize c, kSize) { return (k16s)(c < 40 ? 1000 : 3000); });
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", CellRegion(map, 5, 5, 30, 50));
    rig.Start();
    auto unmoved = rig.Run(map, {{QDK_ANCHOR_X, true, 0.0}, {QDK_ANCHOR_Y, true, 0.0}, {QDK_ANCHOR_Z, true, 0.0}});
    EXPECT_NEAR(unmoved->Value(ZOffset), 1.0, 1e-9);
    auto moved = rig.Run(map, {{QDK_ANCHOR_X, true, 4.5}, {QDK_ANCHOR_Y, true, 0.0}, {QDK_ANCHOR_Z, true, 0.0}});
    EXPECT_NEAR(moved->Value(ZOffset), 3.0, 1e-9);
    EXPECT_EQ(moved->At(ZOffset).decision, 0);
}

TEST(PloverFrame, TooFewCellsGiveNullsAndNullFeatures)
{
    // Three cells only, then a region over cells without data.
    QdkHost::HeightMap map = Plane(1.0, 0.01, 0);
    for (kSize c = 50; c < 70; ++c)
        for (kSize r = 20; r < 40; ++r) map.heights[r * map.columns + c] = k16S_NULL;
    for (const QdkRegion3d64f& region : {CellRegion(map, 10, 10, 12, 10), CellRegion(map, 52, 22, 60, 30)})
    {
        Rig rig(map);
        rig.SetRegion("RectangleRegion0", region);
        rig.Start();
        auto frame = rig.Run(map);
        for (k32s i = 0; i < MeasurementCount; ++i)
        {
            EXPECT_EQ(frame->At(i).decision, 2) << i;
            EXPECT_EQ(frame->At(i).value, kNull) << i;
        }
        const std::vector<Feature> features = frame->Features();
        ASSERT_EQ(features.size(), 3u);
        const Feature* plane = FindFeature(features, PlaneOutput);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->distance, kNull);   // not a distance made of nulls
        EXPECT_EQ(plane->normal.z, kNull);
        for (k32s f : {MinErrorPointOutput, MaxErrorPointOutput})
        {
            const Feature* point = FindFeature(features, f);
            ASSERT_NE(point, nullptr);
            EXPECT_EQ(point->position.x, kNull);
        }
        ASSERT_EQ(frame->RenderingCount(), 10u);
        for (k32s i = 0; i < MeasurementCount; ++i)
        {
            EXPECT_EQ(QdkGraphic_PlaneCount(frame->Rendering(i)), 0u);
            EXPECT_EQ(QdkGraphic_PointSetCount(frame->Rendering(i)), 0u);
        }
    }
}

TEST(PloverFrame, EachFeatureGoesToItsOwnOutputIndex)
{
    // A tilted plane with one spike: the three features differ, so a feature sent at another's
    // index shows.
    const QdkHost::HeightMap map = MakeMap(30, 30, kScale, kOffset, [](kSize c, kSize r) {
        return (k16s)(c == 20 && r == 7 ? 900 : 200 + 10 * (k32s)c);
    });
    struct Case
    {
        bool plane, minPoint, maxPoint;
    };
    const Case cases[] = {{false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "plane " << k.plane << " min " << k.minPoint << " max " << k.maxPoint);
        Rig rig(map);
        rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 29, 29));
        const bool enabled[3] = {k.plane, k.minPoint, k.maxPoint};
        for (kSize f = 0; f < 3; ++f)
            ASSERT_EQ(QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(rig.Config(), f), enabled[f] ? kTRUE : kFALSE), kOK);
        rig.Start();
        auto frame = rig.Run(map);
        const std::vector<Feature> features = frame->Features();
        ASSERT_EQ(features.size(), (kSize)(k.plane + k.minPoint + k.maxPoint));
        EXPECT_EQ(FindFeature(features, PlaneOutput) != nullptr, k.plane);
        const Feature* minPoint = FindFeature(features, MinErrorPointOutput);
        const Feature* maxPoint = FindFeature(features, MaxErrorPointOutput);
        ASSERT_EQ(minPoint != nullptr, k.minPoint);
        ASSERT_EQ(maxPoint != nullptr, k.maxPoint);
        if (minPoint) EXPECT_EQ(minPoint->type, 0);
        if (maxPoint) ExpectPoint(maxPoint->position, World(map, {20, 7, 900}), 1e-12, "max point");
        // The renderings follow all the same.
        EXPECT_EQ(frame->RenderingCount(), 10u);
    }
}

TEST(PloverFrame, FirstCellInScanOrderWinsTies)
{
    // Two equal spikes on the middle row, symmetric about the middle column: the plane stays
    // level, every other cell shares the smallest residual.
    const QdkHost::HeightMap map = MakeMap(21, 21, kScale, kOffset, [](kSize c, kSize r) {
        return (k16s)(r == 10 && (c == 5 || c == 15) ? 1500 : 1000);
    });
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", CellRegion(map, 2, 3, 18, 17));
    rig.Start();
    auto frame = rig.Run(map);
    const std::vector<Feature> features = frame->Features();
    const Feature* minPoint = FindFeature(features, MinErrorPointOutput);
    const Feature* maxPoint = FindFeature(features, MaxErrorPointOutput);
    ASSERT_TRUE(minPoint && maxPoint);
    ExpectPoint(minPoint->position, World(map, {2, 3, 1000}), 1e-12, "min point");
    ExpectPoint(maxPoint->position, World(map, {5, 10, 1500}), 1e-12, "max point");
    EXPECT_EQ(frame->Value(XNormal), 0.0);
    EXPECT_EQ(frame->Value(YNormal), 0.0);
    const Expected e = Expect(map, CellsOf(map, 2, 3, 18, 17));
    EXPECT_NEAR(frame->Value(MaxError), e.maxError, 0.3 * map.scale.z);
    EXPECT_NEAR(frame->Value(MinError), e.minError, 0.3 * map.scale.z);
    EXPECT_NEAR(frame->Value(Std), e.std, 0.1 * map.scale.z);
}

TEST(PloverFrame, SquaredResidualsBeyond64BitsSpill)
{
    // A checkerboard of +-30 mm on 5 mm cells: a level plane at 0 whose squared residuals, in
    // 2^-14 raw units, add up to far more than 2^63.
    const QdkHost::HeightMap map = MakeMap(80, 80, {5.0, 5.0, 0.001}, {-200, -200, 0},
                                           [](kSize c, kSize r) { return (k16s)((c + r) % 2 ? -30000 : 30000); });
    Rig rig(map);
    rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 79, 79, -40, 40));
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_NEAR(frame->Value(Std), 30.0, 30.0 * 1e-12);
    EXPECT_NEAR(frame->Value(MinError), -30.0, 1e-9);
    EXPECT_NEAR(frame->Value(MaxError), 30.0, 1e-9);
    EXPECT_NEAR(frame->Value(ZOffset), 0.0, 1e-12);
    const std::vector<Feature> features = frame->Features();
    ExpectPoint(FindFeature(features, MinErrorPointOutput)->position, World(map, {1, 0, -30000}), 1e-12, "min point");
    ExpectPoint(FindFeature(features, MaxErrorPointOutput)->position, World(map, {0, 0, 30000}), 1e-12, "max point");
}

TEST(PloverFrame, NearlyVerticalFits)
{
    // +-30 mm checkerboards on 0.1 mm cells spread far more in z than in x and y. The exact one
    // fits a vertical plane, which has no angles: every value is missing. With one cell changed
    // the plane is nearly vertical (nz about 1e-6) and single squared residuals in 2^-14 raw
    // units leave 64 bits; they still give the spread of the residuals along the normal.
    for (int variant = 0; variant < 2; ++variant)
    {
        const QdkHost::HeightMap map = MakeMap(80, 80, kScale, {0, 0, 0}, [variant](kSize c, kSize r) {
            if (variant == 1 && c == 0 && r == 0) return (k16s)29000;
            return (k16s)((c + r) % 2 ? -30000 : 30000);
        });
        Rig rig(map);
        rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 79, 79, -40, 40));
        rig.Start();
        auto frame = rig.Run(map);
        if (variant == 0)
        {
            for (k32s i = 0; i < MeasurementCount; ++i) EXPECT_EQ(frame->At(i).decision, 2) << i;
            continue;
        }
        for (k32s i = 0; i < MeasurementCount; ++i) ASSERT_EQ(frame->At(i).decision, 0) << i;
        const kPoint3d64f n{frame->Value(XNormal), frame->Value(YNormal), frame->Value(ZNormal)};
        ASSERT_LT(n.z, 1e-5);
        const double distance = frame->Value(Distance);
        double sum = 0, sumSq = 0, lowest = DBL_MAX, highest = -DBL_MAX;
        const std::vector<Cell> cells = CellsOf(map, 0, 0, 79, 79, -40, 40);
        for (const Cell& k : cells)
        {
            const kPoint3d64f p = World(map, k);
            const double d = n.x * p.x + n.y * p.y + n.z * p.z - distance;
            sum += d;
            sumSq += d * d;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        const double count = (double)cells.size();
        const double std = std::sqrt(sumSq / count - (sum / count) * (sum / count));
        EXPECT_NEAR(frame->Value(Std), std, 1e-6 * std);
        EXPECT_NEAR(frame->Value(MinError), lowest, 1e-6 * std);
        EXPECT_NEAR(frame->Value(MaxError), highest, 1e-6 * std);
        EXPECT_GT(std, 1.0);
    }
}

TEST(PloverFrame, EqualResidualsGiveAZeroDeviation)
{
    // Level planes at heights and offsets where the rounded plane leaves every residual equal.
    const double offsets[] = {0.0, 0.1234, -7.77, 12.3456789, 0.3};
    const int heights[] = {0, 1, -12345, 777, 31111};
    for (double oz : offsets)
        for (int h : heights)
        {
            const QdkHost::HeightMap map = MakeMap(40, 30, {0.07, 0.11, 0.0013}, {-1.3, 2.2, oz}, [h](kSize, kSize) { return (k16s)h; });
            Rig rig(map);
            rig.SetRegion("RectangleRegion0", CellRegion(map, 1, 1, 38, 28, oz - 50, oz + 50));
            rig.Start();
            auto frame = rig.Run(map);
            const Result std = frame->At(Std);
            EXPECT_EQ(std.decision, 0) << oz << " " << h;
            EXPECT_TRUE(std::isfinite(std.value) && std.value >= 0 && std.value < 1e-9) << oz << " " << h << " " << std.value;
            EXPECT_NEAR(frame->Value(ZOffset), oz + 0.0013 * h, 1e-9);
        }

    // Above 8192 cells the fit's centroid moves a little off the mean, so every residual is the
    // same small non-zero value.
    for (kSize columns : {97, 101, 103, 111})
        for (int h : {3, 7, -5, 1001, 30001})
        {
            const QdkHost::HeightMap map = MakeMap(columns, 85, kScale, kOffset, [h](kSize, kSize) { return (k16s)h; });
            Rig rig(map);
            rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, (double)columns - 1, 84, -40, 40));
            rig.Start();
            auto frame = rig.Run(map);
            const Result std = frame->At(Std);
            EXPECT_EQ(std.decision, 0) << columns << " " << h;
            EXPECT_TRUE(std::isfinite(std.value) && std.value >= 0 && std.value < 1e-5) << columns << " " << h << " " << std.value;
        }
}

/* ---- failures ---------------------------------------------------------------------------------- */

TEST(PloverFailure, NoInputSendsNothing)
{
    const QdkHost::HeightMap map = Plane(1.0, 0, 0);
    Rig rig(map);
    rig.Start();
    LogCapture log;
    auto frame = rig.Run(map, {}, false);
    EXPECT_EQ(frame->status, kOK);
    EXPECT_EQ(frame->RecordCount(), 0u);
    EXPECT_TRUE(log.Has("status -999 in ./plover/plover"));
    EXPECT_TRUE(log.Has("function QdkSurfacePlane_VProcess"));
}

TEST(PloverFailure, FailuresPartWayKeepWhatWasSentAndLeakNothing)
{
    const QdkHost::HeightMap map = Plane(1.0, 0.02, 0.01);
    kAlloc alloc = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
    {
        Rig rig(map, alloc);
        rig.SetRegion("RectangleRegion0", CellRegion(map, 0, 0, 79, 59));
        rig.Start();
        rig.Run(map).reset();   // the regions of the run are built
        const k64s blocks = kCountingAlloc_Blocks(alloc);

        struct Case
        {
            const char* call;
            k64u nth;
            kSize results;      // measurement values sent
            kSize features;
            kSize renderings;
        };
        const Case cases[] = {
            {"QdkGraphic_Construct", 4, 0, 0, 0},
            {"QdkToolInput_InputDataAt", 1, 0, 0, 0},
            {"QdkToolOutput_InitFeatureAt", 1, 10, 1, 0},
            {"QdkToolOutput_SetRendering", 3, 10, 3, 2},
            {"QdkToolOutput_SetResult", 2, 9, 3, 10},         // values are sent untested
            {"QdkGraphicPlane_Construct", 1, 10, 3, 10},      // a rendering without its plane
            // The transforms of the angles (fit), of the residuals and of the sent normal.
            {"kW3dTransform3d_Identity", 1, 0, 0, 0},
            {"kW3dTransform3d_Apply", 1, 0, 0, 0},
            {"kW3dTransform3d_Identity", 2, 0, 0, 0},
            {"kW3dTransform3d_Apply", 2, 0, 0, 0},
            {"kW3dTransform3d_Identity", 3, 0, 0, 0},
            {"kW3dTransform3d_Apply", 3, 0, 0, 0},
        };
        for (const Case& k : cases)
        {
            auto frame = WithFault(k.call, k.nth, kERROR_MEMORY, [&] { return rig.Run(map); });
            EXPECT_EQ(frame->status, kOK) << k.call;
            kSize valid = 0;
            for (const Result& r : frame->Results()) valid += r.decision == 0 ? 1 : 0;
            EXPECT_EQ(valid, k.results) << k.call;
            EXPECT_EQ(frame->Features().size(), k.features) << k.call;
            EXPECT_EQ(frame->RenderingCount(), k.renderings) << k.call;
            // A frame that ends before its outputs sends nothing at all, not even null values.
            if (k.results == 0 && k.features == 0 && k.renderings == 0)
            {
                EXPECT_EQ(frame->RecordCount(), 0u) << k.call << " " << k.nth;
            }
            frame.reset();
            EXPECT_EQ(kCountingAlloc_Blocks(alloc), blocks) << k.call;
        }
        auto frame = rig.Run(map);
        EXPECT_EQ(frame->RenderingCount(), 10u);
    }
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
    kObject_Destroy(alloc);
}
}
