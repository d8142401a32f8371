/* Frames through the SurfaceDimensionAdvanced tool of the heron module, loaded by the host:
 * answers known in closed form, the missing anchor and input, null values, failures part-way and
 * the renderings. */
#include "heron/HeronRig.h"

#include <QdkHostFrames.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <kApi/kObject.h>
#include <kApi/kParallel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <sstream>
#include <vector>

namespace
{
using namespace HeronTest;

const double kNull = -DBL_MAX;

struct Counts
{
    kSize points, lines, planes;
};

Counts Drawn(QdkGraphic g)
{
    return {QdkGraphic_PointSetCount(g), QdkGraphic_LineSetCount(g), QdkGraphic_PlaneCount(g)};
}

/* The step of the host's scenes: 200 x 100 cells of 0.1 mm, low at raw 0 left of x = 0, raised
 * by 1.5 mm from x = 0. */
QdkHost::HeightMap Step()
{
    QdkHost::GridOptions grid;
    return QdkHost::MakeScene("step:width=20,length=10,height=1.5", grid);
}

/* Reference region on the low part (cells 20..70), measure region on the high part (120..170). */
void PlaceStepRegions(Rig& rig, const QdkHost::HeightMap& map, double measureFrom = 120)
{
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 20, 20, 70, 80, -1, 3));
    rig.SetRegion("MeasureRegion", CellRegion(map, measureFrom, 20, measureFrom + 50, 80, -1, 3));
}

TEST(HeronProcess, StepGivesItsHeightAndTheRegionCentres)
{
    const QdkHost::HeightMap map = Step();
    ASSERT_EQ(map.columns, 200u);
    ASSERT_EQ(map.At(99, 0), 0);
    ASSERT_EQ(map.At(100, 0), 1500);
    Rig rig(map);
    PlaceStepRegions(rig, map);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);
    ASSERT_EQ(frame->status, kOK);

    // Pr = (-5.5, 0, 0), Pm = (4.5, 0, 1.5): the centres of the two regions on their planes.
    const double expected[] = {10.0, 0.0, 1.5, std::sqrt(100.0 + 2.25), 10.0, -0.5, 0.0, 0.75};
    ASSERT_EQ(frame->Results().size(), 8u);
    for (k32s i = 0; i < 8; ++i)
    {
        const Result r = frame->At(i);
        EXPECT_NEAR(r.value, expected[i], 1e-9) << "position " << i;
        EXPECT_EQ(r.decision, 0) << "position " << i;
    }

    // Points Pr and Pm with a leg or line; the centre with its guide lines; no plane.
    const Counts width = Drawn(frame->Rendering(Width));
    EXPECT_EQ(width.points, 2u);
    EXPECT_EQ(width.lines, 1u);
    EXPECT_EQ(width.planes, 0u);
    const Counts distance = Drawn(frame->Rendering(Distance));
    EXPECT_EQ(distance.points, 2u);
    EXPECT_EQ(distance.lines, 1u);
    QdkGraphic planeDistance = frame->Rendering(PlaneDistance);
    ASSERT_EQ(QdkGraphic_LineSetCount(planeDistance), 1u);
    QdkGraphicLineSet xy = QdkGraphic_LineSetAt(planeDistance, 0);
    EXPECT_EQ(QdkGraphicLineSet_Width(xy), 3.0f);
    EXPECT_EQ(QdkGraphicLineSet_Colour(xy), 0xFFFFFF00u);
    ASSERT_EQ(QdkGraphicLineSet_Count(xy), 2u);
    const kPoint3d32f* ends = QdkGraphicLineSet_Points(xy);
    EXPECT_NEAR(ends[0].x, -5.5f, 1e-5);
    EXPECT_NEAR(ends[1].x, 4.5f, 1e-5);
    EXPECT_NEAR(ends[1].z, 0.0f, 1e-6);   // at the reference point's height
    QdkGraphicPointSet first = QdkGraphic_PointSetAt(planeDistance, 0);
    EXPECT_EQ(QdkGraphicPointSet_Size(first), 3.0f);
    EXPECT_EQ(QdkGraphicPointSet_Colour(first), 0xFF00FFFFu);
    const Counts centre = Drawn(frame->Rendering(CenterZ));
    EXPECT_EQ(centre.points, 1u);
    EXPECT_GE(centre.lines, 1u);
}

TEST(HeronProcess, AbsoluteOffGivesSignedDifferences)
{
    const QdkHost::HeightMap map = Step();
    Rig rig(map);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    // The measure region left of the reference region, both on the low part.
    rig.SetRegion("RefRegion", CellRegion(map, 40, 20, 60, 80, -1, 3));
    rig.SetRegion("MeasureRegion", CellRegion(map, 10, 30, 30, 90, -1, 3));
    rig.SetBool("Absolute", false);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_NEAR(frame->At(Width).value, -3.0, 1e-9);
    EXPECT_NEAR(frame->At(Length).value, 1.0, 1e-9);
    EXPECT_NEAR(frame->At(Height).value, 0.0, 1e-12);
    EXPECT_NEAR(frame->At(Distance).value, std::sqrt(10.0), 1e-9);
    EXPECT_NEAR(frame->At(PlaneDistance).value, std::sqrt(10.0), 1e-9);
}

/* A plane of raw heights 3c + 2r - 400 with the measure cells 120..169 x 20..69 raised by
 * 10 * ((c + 2r) mod 5) raw units. */
const int kPlaneC0 = 120, kPlaneR0 = 20, kPlaneSide = 50;
int Raise(kSize c, kSize r)
{
    const bool inside = (int)c >= kPlaneC0 && (int)c < kPlaneC0 + kPlaneSide && (int)r >= kPlaneR0 && (int)r < kPlaneR0 + kPlaneSide;
    return inside ? 10 * (int)((c + 2 * r) % 5) : 0;
}

QdkHost::HeightMap TiltedPlane()
{
    return MakeMap(200, 100, {0.1, 0.1, 0.001}, {-10, -5, 0.2},
                   [](kSize c, kSize r) { return (k16s)(3 * (int)c + 2 * (int)r - 400 + Raise(c, r)); });
}

TEST(HeronProcess, PlaneModeGivesTheStatisticsOfTheMeasureRegionAboveThePlane)
{
    const QdkHost::HeightMap map = TiltedPlane();
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 10, 10, 69, 69, -5, 5));   // 3600 cells on the plane
    rig.SetRegion("MeasureRegion", CellRegion(map, kPlaneC0, kPlaneR0, kPlaneC0 + kPlaneSide - 1, kPlaneR0 + kPlaneSide - 1, -5, 5));
    ASSERT_EQ(QdkToolCfg_MeasurementCount(rig.Config()), 13u);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);

    // The plane z = 0.2 + 0.001 * (30 (x + 10) + 20 (y + 5) - 400): its unit normal.
    const double gx = 3 * 0.001 / 0.1, gy = 2 * 0.001 / 0.1;
    const double len = std::sqrt(1 + gx * gx + gy * gy);
    const double nx = -gx / len, ny = -gy / len, nz = 1 / len;

    // Each measure cell lies its raise above the plane, so its distance is raise * sz * nz.
    std::vector<double> d;
    double sumX = 0, sumY = 0, sumZ = 0;
    for (int r = kPlaneR0; r < kPlaneR0 + kPlaneSide; ++r)
        for (int c = kPlaneC0; c < kPlaneC0 + kPlaneSide; ++c)
        {
            d.push_back(Raise(c, r) * 0.001 * nz);
            sumX += -10 + 0.1 * c;
            sumY += -5 + 0.1 * r;
            sumZ += 0.2 + 0.001 * map.At(c, r);
        }
    const double n = (double)d.size();
    double sum = 0, squares = 0;
    for (double v : d)
    {
        sum += v;
        squares += v * v;
    }
    std::vector<double> sorted = d;
    std::sort(sorted.begin(), sorted.end());
    const double average = sum / n;

    // Pm is the mean point of the measure region, Pr its foot on the plane.
    const double dm = average;
    const kPoint3d64f pm{sumX / n, sumY / n, sumZ / n};
    const kPoint3d64f pr{pm.x - dm * nx, pm.y - dm * ny, pm.z - dm * nz};
    const double expected[13] = {std::fabs(pm.x - pr.x), std::fabs(pm.y - pr.y), std::fabs(pm.z - pr.z), dm,
                                 dm * std::sqrt(nx * nx + ny * ny), (pm.x + pr.x) / 2, (pm.y + pr.y) / 2, (pm.z + pr.z) / 2,
                                 average, sorted[d.size() / 2], sorted.front(), sorted.back(),
                                 std::sqrt(squares / n - average * average)};
    ASSERT_EQ(frame->Results().size(), 13u);
    for (k32s i = 0; i < 13; ++i)
    {
        EXPECT_NEAR(frame->At(i).value, expected[i], 1e-9) << "position " << i;
        EXPECT_EQ(frame->At(i).decision, 0) << "position " << i;
        EXPECT_EQ(QdkGraphic_PlaneCount(frame->Rendering(i)), 1u) << "position " << i;
    }
    EXPECT_NEAR(expected[MaxHeight], 0.04 * nz, 1e-12);

    // The drawn plane is the fitted one.
    QdkGraphicPlane plane = QdkGraphic_PlaneAt(frame->Rendering(Height), 0);
    const kPoint3d32f normal = QdkGraphicPlane_Normal(plane);
    EXPECT_NEAR(normal.x, nx, 1e-6);
    EXPECT_NEAR(normal.y, ny, 1e-6);
    EXPECT_NEAR(normal.z, nz, 1e-6);
    // The statistics go out alone: only the region outlines, no points.
    EXPECT_EQ(QdkGraphic_PointSetCount(frame->Rendering(StandardDeviation)), 0u);
}

TEST(HeronProcess, PlaneModeWorkedExample)
{
    // A flat reference at height 0 and one measure cell at (1, 2) with height 5 mm.
    const QdkHost::HeightMap map = MakeMap(200, 100, {0.1, 0.1, 0.001}, {-10, -5, 0},
                                           [](kSize c, kSize r) { return (k16s)(c == 110 && r == 70 ? 5000 : 0); });
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 10, 10, 60, 60, -1, 1));
    rig.SetRegion("MeasureRegion", CellRegion(map, 110, 70, 110, 70, -1, 10));
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);
    const double expected[13] = {0, 0, 5, 5, 0, 1, 2, 2.5, 5, 5, 5, 5, 0};
    for (k32s i = 0; i < 13; ++i)
    {
        EXPECT_NEAR(frame->At(i).value, expected[i], 1e-9) << "position " << i;
        EXPECT_EQ(frame->At(i).decision, 0) << "position " << i;
    }
}

TEST(HeronProcess, EqualDistancesGiveAZeroDeviationNotANumber)
{
    // 2500 cells 0.003 mm above a flat plane: sumOfSquares / n falls just below average squared.
    const QdkHost::HeightMap map = MakeMap(200, 100, {0.1, 0.1, 0.001}, {-10, -5, 0}, [](kSize c, kSize r) {
        return (k16s)(c >= 120 && c < 170 && r >= 20 && r < 70 ? 3 : 0);
    });
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 10, 10, 60, 60, -1, 1));
    rig.SetRegion("MeasureRegion", CellRegion(map, 120, 20, 169, 69, -1, 1));
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_EQ(frame->At(StandardDeviation).value, 0.0);
    EXPECT_EQ(frame->At(StandardDeviation).decision, 0);
    EXPECT_NEAR(frame->At(AverageHeight).value, 0.003, 1e-15);
    EXPECT_NEAR(frame->At(Height).value, 0.003, 1e-15);
}

TEST(HeronProcess, PlaneStatisticsOfALargeRegionAroundThePlane)
{
    // 80000 cells above and below a flat plane at height 0: the median is found among many
    // repeated values of both signs.
    std::mt19937 random(21);
    std::uniform_int_distribution<int> height(-3000, 3000);
    const QdkHost::HeightMap map = MakeMap(500, 250, {0.1, 0.1, 0.001}, {0, 0, 0}, [&](kSize c, kSize r) {
        return (k16s)(c >= 100 && c < 500 && r >= 50 && r < 250 ? height(random) : 0);
    });
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 0, 0, 90, 40, -1, 1));
    rig.SetRegion("MeasureRegion", CellRegion(map, 100, 50, 499, 249, -5, 5));
    rig.Enable({AverageHeight, MedianHeight, MinHeight, MaxHeight, StandardDeviation});
    rig.Start();
    auto frame = rig.Run(map);

    std::vector<double> d;
    for (kSize r = 50; r < 250; ++r)
        for (kSize c = 100; c < 500; ++c) d.push_back(0.001 * map.At(c, r));
    ASSERT_EQ(d.size(), 80000u);
    double sum = 0, squares = 0;
    for (double v : d)
    {
        sum += v;
        squares += v * v;
    }
    std::vector<double> sorted = d;
    std::sort(sorted.begin(), sorted.end());
    const double n = (double)d.size();
    EXPECT_EQ(frame->At(MedianHeight).value, sorted[d.size() / 2]);
    EXPECT_NEAR(frame->At(AverageHeight).value, sum / n, 1e-12);
    EXPECT_EQ(frame->At(MinHeight).value, sorted.front());
    EXPECT_EQ(frame->At(MaxHeight).value, sorted.back());
    EXPECT_NEAR(frame->At(StandardDeviation).value, std::sqrt(squares / n - (sum / n) * (sum / n)), 1e-9);
    for (k32s i : {AverageHeight, MedianHeight, MinHeight, MaxHeight, StandardDeviation}) EXPECT_EQ(frame->At(i).decision, 0);
}

TEST(HeronProcess, PlaneModeWithAFailedFitSendsEverythingMissing)
{
    const QdkHost::HeightMap map = TiltedPlane();
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetRegion("RefRegion", CellRegion(map, 10, 10, 11, 10, -5, 5));   // two cells: no plane
    rig.SetRegion("MeasureRegion", CellRegion(map, 120, 20, 160, 60, -5, 5));
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);
    ASSERT_EQ(frame->Results().size(), 13u);
    for (k32s i = 0; i < 13; ++i)
    {
        EXPECT_EQ(frame->At(i).value, kNull) << i;
        EXPECT_EQ(frame->At(i).decision, 2) << i;
        ASSERT_NE(frame->Rendering(i), nullptr) << i;
        EXPECT_EQ(QdkGraphic_PlaneCount(frame->Rendering(i)), 0u) << i;
    }
}

TEST(HeronProcess, EmptyMeasureRegionSendsNullValuesWithRenderings)
{
    const QdkHost::HeightMap map = Step();
    for (k32s refMethod : {0, 9})
    {
        Rig rig(map);
        rig.SetInt("ExtractionMethodRef", refMethod);
        PlaceStepRegions(rig, map);
        // A height band above every cell: the mask keeps nothing.
        rig.SetRegion("MeasureRegion", CellRegion(map, 120, 20, 170, 80, 50, 60));
        rig.Enable();
        rig.Start();
        auto frame = rig.Run(map);
        const kSize count = refMethod == 9 ? 13 : 8;
        ASSERT_EQ(frame->Results().size(), count);
        for (k32s i = 0; i < (k32s)count; ++i)
        {
            EXPECT_EQ(frame->At(i).value, kNull) << i;
            EXPECT_EQ(frame->At(i).decision, 2) << i;
            QdkGraphic g = frame->Rendering(i);
            ASSERT_NE(g, nullptr) << i;
            EXPECT_EQ(QdkGraphic_PointSetCount(g), 0u) << i;
            EXPECT_EQ(QdkGraphic_PlaneCount(g), 0u) << i;
        }
        EXPECT_EQ(frame->RenderingCount(), count);
    }
}

/* Circle and ellipse regions are outlined in every rendering, also in that of a missing value. */
TEST(HeronProcess, RenderingsHoldBothRegionOutlines)
{
    const QdkHost::HeightMap map = Step();
    auto lineSets = [&](bool measureCircle) {
        Rig rig(map);
        rig.SetBool("UseRefRegion", true);
        rig.SetBool("UseMeasureRegion", true);
        rig.SetRegion("RefRegion", CellRegion(map, 20, 20, 70, 80, -1, 3));
        rig.SetRegion("MeasureRegion", CellRegion(map, 120, 20, 170, 80, -1, 3));
        rig.SetInt("RefRegionType0", 0);
        rig.SetRegion("RefAnnularRegion0", QdkRegion3d64f{-8, -3, -1, 5, 5, 4, 0});
        if (measureCircle)
        {
            rig.SetInt("MeasureRegionType0", 1);
            rig.SetRegion("MeasureEllipseRegion0", QdkRegion3d64f{2, -3, -1, 6, 4, 4, 0});
        }
        rig.SetBool("Absolute", false);
        rig.Enable({Width, Height});
        rig.Start();
        auto frame = rig.Run(map);
        EXPECT_EQ(frame->At(Width).decision, 0);
        return std::make_tuple(QdkGraphic_LineSetCount(frame->Rendering(Width)), QdkGraphic_LineSetCount(frame->Rendering(Height)),
                               QdkGraphic_PointSetCount(frame->Rendering(Width)));
    };
    const auto refOnly = lineSets(false);
    const auto both = lineSets(true);
    // The leg is one line set; the outlines add to it, and the second outline adds more.
    EXPECT_GT(std::get<0>(refOnly), 1u);
    EXPECT_GT(std::get<0>(both), std::get<0>(refOnly));
    EXPECT_EQ(std::get<1>(both), std::get<0>(both));
    EXPECT_GT(std::get<2>(refOnly), 2u);   // Pr, Pm and the circle's centre

    // A missing value: the outlines alone.
    Rig rig(map);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetInt("RefRegionType0", 0);
    rig.SetRegion("RefAnnularRegion0", QdkRegion3d64f{-8, -3, -1, 5, 5, 4, 0});
    rig.SetRegion("MeasureRegion", CellRegion(map, 120, 20, 170, 80, 50, 60));
    rig.Enable({Width});
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_EQ(frame->At(Width).decision, 2);
    EXPECT_EQ(QdkGraphic_LineSetCount(frame->Rendering(Width)), std::get<0>(refOnly) - 1);
    EXPECT_EQ(QdkGraphic_PointSetCount(frame->Rendering(Width)), std::get<2>(refOnly) - 2);
}

TEST(HeronProcess, MissingAnchorSendsEveryEnabledValueAsUnusable)
{
    const QdkHost::HeightMap map = Step();
    Rig rig(map);
    rig.SetInt("ExtractionMethodRef", 9);
    PlaceStepRegions(rig, map);
    rig.Enable({1, 8, 12});
    rig.Start();
    auto frame = rig.Run(map, {}, {Anchor{QDK_ANCHOR_X, true, 0.5}, Anchor{QDK_ANCHOR_Y, false, 0.0}});
    EXPECT_EQ(frame->status, kOK);
    const std::vector<Result> results = frame->Results();
    ASSERT_EQ(results.size(), 3u);
    const k32s positions[] = {1, 8, 12};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(results[k].index, positions[k]);
        EXPECT_EQ(results[k].value, kNull);
        EXPECT_EQ(results[k].decision, 4);
    }
    EXPECT_EQ(frame->RenderingCount(), 0u);
    EXPECT_EQ(frame->RecordCount(), 3u);

    // With the anchor there, the regions move with it: x by 0.5 mm keeps the step answer.
    auto anchored = rig.Run(map, {}, {Anchor{QDK_ANCHOR_X, true, 1.0}, Anchor{QDK_ANCHOR_Y, true, 0.0}});
    EXPECT_EQ(anchored->At(1).decision, 0);
    EXPECT_NEAR(anchored->At(1).value, 0.0, 1e-9);
}

TEST(HeronProcess, MissingInputSendsNothing)
{
    const QdkHost::HeightMap map = Step();
    Rig rig(map);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map, {}, {}, false);
    EXPECT_EQ(frame->status, kOK);
    EXPECT_EQ(frame->RecordCount(), 0u);
}

TEST(HeronProcess, FailureWhileSendingPositionIKeepsTheEarlierOnes)
{
    const QdkHost::HeightMap map = Step();
    Rig rig(map);
    PlaceStepRegions(rig, map);
    rig.Enable();
    rig.Start();
    for (k32s failing : {0, 3, 7})
    {
        auto frame = WithFault("QdkToolOutput_SetResult", (k64u)failing + 1, kERROR_MEMORY, [&] { return rig.Run(map); });
        EXPECT_EQ(frame->status, kOK);
        const std::vector<Result> results = frame->Results();
        ASSERT_EQ(results.size(), (size_t)failing) << failing;
        for (k32s i = 0; i < failing; ++i)
        {
            EXPECT_EQ(results[i].index, i);
            EXPECT_EQ(results[i].decision, 0);
            EXPECT_NE(frame->Rendering(i), nullptr);
        }
        EXPECT_EQ(frame->RenderingCount(), (kSize)failing);
    }
    // The same failure in the rendering of position 2: 0 and 1 complete, 2 without rendering.
    auto frame = WithFault("QdkToolOutput_SetRendering", 3, kERROR_MEMORY, [&] { return rig.Run(map); });
    EXPECT_EQ(frame->Results().size(), 3u);
    EXPECT_EQ(frame->RenderingCount(), 2u);
}

/* The line set of the XY distance: a construction or hand-over that fails costs nothing and is
 * not reported. */
TEST(HeronProcess, FailedXYLineIsNeitherLeakedNorReported)
{
    const QdkHost::HeightMap map = Step();
    kAlloc alloc = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
    {
        Rig rig(map, alloc);
        PlaceStepRegions(rig, map);
        rig.Enable({PlaneDistance});
        rig.Start();
        rig.Run(map).reset();   // the regions of the run are built
        const k64s blocks = kCountingAlloc_Blocks(alloc);
        for (const char* call : {"QdkGraphic_AddLineSet", "QdkGraphicLineSet_Construct"})
        {
            auto frame = WithFault(call, 1, kERROR_MEMORY, [&] { return rig.Run(map); });
            EXPECT_EQ(frame->At(PlaneDistance).decision, 0) << call;
            EXPECT_NEAR(frame->At(PlaneDistance).value, 10.0, 1e-9) << call;
            ASSERT_NE(frame->Rendering(PlaneDistance), nullptr) << call;
            EXPECT_EQ(QdkGraphic_LineSetCount(frame->Rendering(PlaneDistance)), 0u) << call;
            EXPECT_EQ(QdkGraphic_PointSetCount(frame->Rendering(PlaneDistance)), 2u) << call;
            frame.reset();
            EXPECT_EQ(kCountingAlloc_Blocks(alloc), blocks) << call;
        }
    }
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
    kObject_Destroy(alloc);
}

/* A surface-mask region takes its mask from its own input: the reference side from
 * "RefMaskSource0" (input 1), the measure side from "MeasureMaskSource0" (input 2). */
TEST(HeronProcess, SurfaceMaskRegionsUseTheirOwnMaskInputs)
{
    const QdkHost::HeightMap map = MakeMap(40, 20, {0.1, 0.1, 0.001}, {0, 0, 0}, [](kSize, kSize) { return k16s(100); });
    const QdkHost::HeightMap left =
        MakeMap(40, 20, {0.1, 0.1, 0.001}, {0, 0, 0}, [](kSize c, kSize) { return c < 20 ? k16s(1) : k16S_NULL; });
    const QdkHost::HeightMap right =
        MakeMap(40, 20, {0.1, 0.1, 0.001}, {0, 0, 0}, [](kSize c, kSize) { return c >= 20 ? k16s(1) : k16S_NULL; });
    Rig rig(map);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    rig.SetInt("RefRegionType0", 4);
    rig.SetInt("MeasureRegionType0", 4);
    rig.SetBool("Absolute", false);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map, {{1, left}, {2, right}});
    // Pr at column 9.5, Pm at column 29.5.
    EXPECT_NEAR(frame->At(Width).value, 2.0, 1e-9);
    EXPECT_NEAR(frame->At(CenterX).value, 1.95, 1e-9);
    EXPECT_NEAR(frame->At(CenterY).value, 0.95, 1e-9);
    EXPECT_EQ(frame->At(Width).decision, 0);

    auto swapped = rig.Run(map, {{1, right}, {2, left}});
    EXPECT_NEAR(swapped->At(Width).value, -2.0, 1e-9);
}

/* The default configuration (both Use flags off) measures the whole frame against itself,
 * through the host's own session and its printed outputs. */
/* The frame on 2, 3, 8 and 64 slices of rows sends what it sends on one, bit for bit: average
 * mode, plane mode (its fit), and both on regions with nulls and a partial band. */
TEST(HeronProcess, EverySliceCountSendsTheSameBits)
{
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::uniform_int_distribution<int> nulls(0, 49);
    const QdkHost::HeightMap map = MakeMap(601, 263, {0.1, 0.1, 0.001}, {-30, -13, 0.4}, [&](kSize c, kSize r) {
        return nulls(random) == 0 ? k16S_NULL : (k16s)(2 * (int)c - 3 * (int)r + noise(random) + (c > 300 ? 900 : 0));
    });
    for (int method : {0, 9})
    {
        Rig rig(map);
        rig.SetInt("ExtractionMethodRef", method);
        rig.SetBool("UseRefRegion", true);
        rig.SetBool("UseMeasureRegion", true);
        // Both boxes hold more than 65536 cells, which the sums slice.
        rig.SetRegion("RefRegion", CellRegion(map, 0, 0, 299, 262, -30, 30));
        rig.SetRegion("MeasureRegion", CellRegion(map, 250, 3, 600, 250, -0.5, 1.5));
        rig.Enable();
        rig.Start();
        auto run = [&](kSize slices) {
            kParallel_SetSliceCount(slices);
            auto frame = rig.Run(map);
            kParallel_SetSliceCount(0);
            return frame;
        };
        const auto one = run(1);
        const std::vector<Result> a = one->Results();
        ASSERT_EQ(a.size(), method == 9 ? 13u : 8u);
        for (const Result& r : a) EXPECT_EQ(r.decision, 0) << method << " " << r.index;
        for (kSize slices : {2, 3, 8, 64})
        {
            const std::vector<Result> b = run(slices)->Results();
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
            {
                EXPECT_EQ(std::memcmp(&a[i].value, &b[i].value, sizeof(double)), 0) << method << " " << slices << " " << i;
                EXPECT_EQ(a[i].decision, b[i].decision);
            }
        }
    }
}

/* Every working array of a plane-mode frame failing in turn (the histograms, the statistics'
 * selection and distance arrays): the frame ends, and what it did send is what the frame sends
 * without the failure. */
TEST(HeronProcess, FailedWorkingArraysSendNothingWrong)
{
    std::mt19937 random(4);
    std::uniform_int_distribution<int> noise(-50, 50);
    const QdkHost::HeightMap map = MakeMap(90, 60, {0.1, 0.1, 0.001}, {0, 0, 0}, [&](kSize c, kSize) {
        return (k16s)(4 * (int)c + noise(random) + (c >= 45 ? 2000 : 0));
    });
    for (int method : {1, 9})
    {
        Rig rig(map);
        rig.SetInt("ExtractionMethodRef", method);
        rig.SetInt("ExtractionMethodMeasure", 1);
        rig.SetBool("UseRefRegion", true);
        rig.SetBool("UseMeasureRegion", true);
        rig.SetRegion("RefRegion", CellRegion(map, 0, 0, 44, 59, -30, 30));
        rig.SetRegion("MeasureRegion", CellRegion(map, 45, 0, 89, 59, -30, 30));
        rig.Enable();
        rig.Start();
        kFault_Reset();
        kFault_SetCounting(kTRUE);
        const std::vector<Result> plain = rig.Run(map)->Results();
        const k64u calls = kFault_Count("kArray1_Construct");
        kFault_SetCounting(kFALSE);
        kFault_Reset();
        ASSERT_GE(calls, method == 9 ? 5u : 6u) << method;   // X, Y, Z histograms per median side; the statistics' arrays
        for (k64u nth = 1; nth <= calls; ++nth)
        {
            auto frame = WithFault("kArray1_Construct", nth, kERROR_MEMORY, [&] { return rig.Run(map); });
            EXPECT_EQ(frame->status, kOK);
            const std::vector<Result> sent = frame->Results();
            EXPECT_LT(sent.size(), plain.size()) << method << " " << nth;
            for (const Result& r : sent)
            {
                const auto same = std::find_if(plain.begin(), plain.end(), [&](const Result& p) { return p.index == r.index; });
                ASSERT_NE(same, plain.end());
                EXPECT_EQ(r.value, same->value) << method << " " << nth << " " << r.index;
                EXPECT_EQ(r.decision, same->decision) << method << " " << nth << " " << r.index;
            }
        }
    }
}

TEST(HeronProcess, DefaultConfigurationMeasuresTheWholeFrame)
{
    QdkHost::GridOptions grid;
    const QdkHost::HeightMap map = QdkHost::MakeScene("hole:width=20,length=10,radius=2,depth=1,null=1", grid);
    QdkHost::ToolSession session(DimensionType(), map);
    session.SetEnabled("all", true);
    session.AttachInput(0, QdkHost::InputFrames{"hole", {map}});
    session.Start();
    std::ostringstream out;
    session.ProcessFrame(0, out);

    double sumX = 0, sumY = 0, sumZ = 0, n = 0;
    for (kSize r = 0; r < map.rows; ++r)
        for (kSize c = 0; c < map.columns; ++c)
        {
            if (map.At(c, r) == k16S_NULL) continue;
            sumX += map.offset.x + c * map.scale.x;
            sumY += map.offset.y + r * map.scale.y;
            sumZ += map.offset.z + map.At(c, r) * map.scale.z;
            n += 1;
        }
    ASSERT_LT(n, (double)(map.columns * map.rows));   // the hole has no data
    const char* names[] = {"Width", "Length", "Height", "Distance", "PlaneDistance", "CenterX", "CenterY", "CenterZ"};
    const double expected[] = {0, 0, 0, 0, 0, sumX / n, sumY / n, sumZ / n};

    std::istringstream lines(out.str());
    std::string line;
    int seen = 0;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string frameWord, kind, name;
        int frameIndex = -1, index = -1, decision = -1;
        double value = 0;
        words >> frameWord >> frameIndex >> kind;
        if (kind != "measurement") continue;
        words >> index >> name >> value >> decision;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 8);
        EXPECT_EQ(name, names[index]);
        EXPECT_NEAR(value, expected[index], 1e-9) << name;
        EXPECT_EQ(decision, 0) << name;
        ++seen;
    }
    EXPECT_EQ(seen, 8) << out.str();
}
}
