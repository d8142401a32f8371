/*
 * Feeds synthetic height maps through the whole tool and checks what a frame sends: centre
 * position, turn angle, centre feature, renderings and log lines. A predicate over millimetre
 * coordinates becomes a map, a rig is built on that map, parameters are set, Start is called, and
 * Run then yields the output of one frame. A master taught in one Run stays with the rig, so later
 * Runs are matched against it. Some tests arm faults in platform calls or count allocator blocks
 * to check that a frame that stops midway leaves nothing behind.
 */
#include "finch/FinchRig.h"

#include <finch/QdkCvUtils.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <kApi/kArray2.h>
#include <kApi/kObject.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace FinchTest;

namespace
{
const double kCell = 0.1;
const kPoint3d64f kOffset{-20.0, -15.0, 0.0};

/* 400 x 300 cells at 0.1 mm: x from -20 to 19.9, y from -15 to 14.9. */
QdkHost::HeightMap Scene(const std::function<bool(double, double)>& valid, k16s raw = 100)
{
    // The grid covers 40 x 30 mm, so a shape has to stay within about 20 mm of the origin in x and
    // 15 mm in y, or the edge of the map cuts it.
    return MakeMap(400, 300, kCell, kOffset, valid, raw);
}

std::function<bool(double, double)> Disc(double cx, double cy, double r)
{
    // Captures by value, because the returned predicate outlives the arguments. The rim itself
    // counts as inside.
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; };
}

/* An asymmetric blob around (1, 0.5), turned by `degrees` from +x towards +y. Every ray from its
 * centre crosses the outline once, so its radius profile is a plain function of the angle. */
QdkHost::HeightMap Turned(double degrees)
{
    const double turn = degrees * M_PI / 180.0;
    return Scene([turn](double x, double y) {
        // Subtracting the turn from the angle of the cell moves the outline by +turn. The
        // difference may leave the range of atan2, which does not matter because the terms below
        // repeat after a full turn.
        const double t = std::atan2(y - 0.5, x - 1.0) - turn, r = std::hypot(x - 1.0, y - 0.5);
        // The three terms add at most 3.3, so the radius stays between 4.7 and 11.3 mm and the map
        // never cuts the blob: in y it reaches at most 0.5 + 11.3 = 11.8 of 14.9.
        return r <= 8.0 + 1.5 * std::cos(t - 0.3) + 1.0 * std::cos(2 * t) + 0.8 * std::sin(3 * t);
    });
}

class FinchProcess : public FinchFixture
{
};
}

TEST_F(FinchProcess, DiscCentreWithoutMaster)
{
    const QdkHost::HeightMap map = Scene(Disc(3.0, -2.0, 6.0));
    Rig rig(map);
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_EQ(frame->status, kOK);

    const Result x = frame->At(X), y = frame->At(Y), angle = frame->At(Angle);
    EXPECT_EQ(x.decision, QDK_DECISION_VALID);
    EXPECT_EQ(y.decision, QDK_DECISION_VALID);
    // The disc centre falls on a cell, so the sampled shape is nearly symmetric about it and half
    // a cell, 0.05 mm, is enough tolerance.
    EXPECT_NEAR(x.value, 3.0, 0.5 * kCell);
    EXPECT_NEAR(y.value, -2.0, 0.5 * kCell);
    // No master: the angle is 0 and counts as valid.
    EXPECT_EQ(angle.value, 0.0);
    EXPECT_EQ(angle.decision, QDK_DECISION_VALID);

    const auto features = frame->Features();
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].first, 3);   // behind the three measurements
    // Compared exactly: the feature has to carry the same doubles as the two measurements, not a
    // rounded centre.
    EXPECT_EQ(features[0].second.x, x.value);
    EXPECT_EQ(features[0].second.y, y.value);
    EXPECT_EQ(features[0].second.z, 0.0);

    // One rendering per measurement: X and Y with their guide line and the centre, Angle empty.
    ASSERT_EQ(frame->RenderingCount(), 3u);
    for (k32s i = 0; i < 2; ++i)
    {
        QdkGraphic g = frame->Rendering(i);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(QdkGraphic_LineSetCount(g), 1u);
        ASSERT_EQ(QdkGraphic_PointSetCount(g), 1u);
        QdkGraphicPointSet centre = QdkGraphic_PointSetAt(g, 0);
        EXPECT_EQ(QdkGraphicPointSet_Size(centre), 3.0f);
        EXPECT_EQ(QdkGraphicPointSet_Colour(centre), 0xFFFFFF00u);
        EXPECT_FLOAT_EQ(QdkGraphicPointSet_Points(centre)[0].x, (float)x.value);
        const kPoint3d32f* line = QdkGraphicLineSet_Points(QdkGraphic_LineSetAt(g, 0));
        if (i == 0)
        {
            // Along y at x = centre, across the whole input.
            EXPECT_FLOAT_EQ(line[0].x, (float)x.value);
            EXPECT_FLOAT_EQ(line[0].y, -15.0f);
            // The line ends at -15 + 300 * 0.1 = 15, the far edge of the input, one cell past the
            // last cell at 14.9.
            EXPECT_FLOAT_EQ(line[1].y, 15.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(line[0].y, (float)y.value);
            EXPECT_FLOAT_EQ(line[0].x, -20.0f);
            EXPECT_FLOAT_EQ(line[1].x, 20.0f);
        }
    }
    QdkGraphic angleGraphic = frame->Rendering(Angle);
    ASSERT_NE(angleGraphic, nullptr);
    EXPECT_EQ(QdkGraphic_PointSetCount(angleGraphic) + QdkGraphic_LineSetCount(angleGraphic), 0u);
}

TEST_F(FinchProcess, CentroidMatchesImageMomentsOfTheShape)
{
    const QdkHost::HeightMap map = Turned(17.0);
    Rig rig(map);
    rig.Start();
    auto frame = rig.Run(map);
    // Area moments of the valid cells, independent of the outline.
    cv::Mat valid((int)map.rows, (int)map.columns, CV_8UC1);
    // Columns run along x and rows along y, so m10 below belongs to X and m01 to Y.
    for (kSize r = 0; r < map.rows; ++r)
        for (kSize c = 0; c < map.columns; ++c) valid.at<k8u>((int)r, (int)c) = map.At(c, r) != k16S_NULL ? 1 : 0;
    // With true, a non-zero cell counts as 1, which makes m00 the number of valid cells and m10 /
    // m00 their mean column, still in cells.
    const cv::Moments m = cv::moments(valid, true);
    EXPECT_NEAR(frame->At(X).value, kOffset.x + m.m10 / m.m00 * kCell, 1.0 * kCell);
    EXPECT_NEAR(frame->At(Y).value, kOffset.y + m.m01 / m.m00 * kCell, 1.0 * kCell);
}

TEST_F(FinchProcess, OnlyTheLargestBlobCounts)
{
    // Heights of -32767 are no data either.
    auto valid = [](double x, double y) { return Disc(-10, 5, 3)(x, y) || Disc(8, -4, 5)(x, y) || Disc(12, 10, 1)(x, y); };
    QdkHost::HeightMap map = Scene(valid);
    // The first 100 columns are x from -20 to -10.1. If -32767 counted as data, this strip would
    // form a blob of 10 x 30 = 300 square mm, far larger than the disc of radius 5 with its 79,
    // and the centre would move there.
    for (kSize r = 0; r < map.rows; ++r)
        for (kSize c = 0; c < 100; ++c)
            if (map.heights[r * map.columns + c] == k16S_NULL) map.heights[r * map.columns + c] = -32767;
    Rig rig(map);
    rig.Start();
    auto frame = rig.Run(map);
    EXPECT_NEAR(frame->At(X).value, 8.0, 0.5 * kCell);
    EXPECT_NEAR(frame->At(Y).value, -4.0, 0.5 * kCell);
}

TEST_F(FinchProcess, TaughtShapeIsFoundTurned)
{
    const QdkHost::HeightMap taught = Turned(0.0);
    Rig rig(taught);
    // Operation 1 makes the next frame teach its shape as the master.
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    auto teach = rig.Run(taught);
    // The teaching frame matches the new master against itself.
    EXPECT_EQ(teach->At(Angle).value, 0.0);
    ASSERT_GT(finch_MasterLength(rig.Self()), 0u);
    // 360 degrees at 0.1 degrees per sample.
    EXPECT_EQ(finch_MasterLength(rig.Self()), 3600u);

    for (double delta : {1.0, -2.3, 4.5, -4.9})
    {
        auto frame = rig.Run(Turned(delta));
        const Result angle = frame->At(Angle);
        EXPECT_EQ(angle.decision, QDK_DECISION_VALID);
        // The sign follows Turned: a blob turned by 4.5 degrees from +x towards +y reads +4.5. The
        // tolerance is two samples of 0.1 degrees.
        EXPECT_NEAR(angle.value, delta, 0.2) << "turned by " << delta;
    }
    // The turned frames must not have replaced the master, so the taught shape still reads exactly
    // 0.
    auto again = rig.Run(taught);
    EXPECT_EQ(again->At(Angle).value, 0.0);
}

TEST_F(FinchProcess, WiderRangeAndCoarserResolution)
{
    const QdkHost::HeightMap taught = Turned(0.0);
    Rig rig(taught);
    // With range 40 and resolution 0.5 the window has trunc(40 / 0.5 - 1) = 79 steps, from -40 to
    // +39 samples, which is -20 to +19.5 degrees. Both turns below lie inside it.
    QdkParam_SetFloat(rig.Param("AngleRange"), 40.0);
    QdkParam_SetFloat(rig.Param("AngleRecision"), 0.5);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    rig.Run(taught);
    ASSERT_EQ(finch_MasterLength(rig.Self()), 720u);
    for (double delta : {12.0, -17.5})
    {
        auto frame = rig.Run(Turned(delta));
        EXPECT_NEAR(frame->At(Angle).value, delta, 0.5) << "turned by " << delta;
    }
}

TEST_F(FinchProcess, DisplayContourDrawsTheOutlineIntoEachRendering)
{
    const QdkHost::HeightMap map = Scene([](double x, double y) { return std::fabs(x) <= 2.0 && std::fabs(y) <= 1.0; });
    Rig rig(map);
    rig.SetBool("DisplayDebug", true);
    rig.Start();
    auto frame = rig.Run(map);
    ASSERT_EQ(frame->RenderingCount(), 3u);
    for (k32s i = 0; i < 3; ++i)
    {
        QdkGraphic g = frame->Rendering(i);
        ASSERT_GE(QdkGraphic_PointSetCount(g), 1u);
        // The outline is the first point set in the rendering. Without this display, index 0 holds
        // the centre point in X and Y, and Angle has no point set.
        QdkGraphicPointSet outline = QdkGraphic_PointSetAt(g, 0);
        EXPECT_EQ(QdkGraphicPointSet_Colour(outline), 0xFFFF0000u);
        EXPECT_EQ(QdkGraphicPointSet_Size(outline), 2.0f);
        // 41 x 21 cells: the outer ring of 2 * 40 + 2 * 20 cells.
        EXPECT_EQ(QdkGraphicPointSet_Count(outline), 120u);
    }
}

TEST_F(FinchProcess, FramesThatEndEarlySendNothing)
{
    const QdkHost::HeightMap empty = Scene([](double, double) { return false; });
    // One row of cells has an outline that encloses no area, so no centroid can be derived from
    // it.
    const QdkHost::HeightMap line = Scene([](double x, double y) { return std::fabs(y) < 0.05 && std::fabs(x) < 5; });
    const QdkHost::HeightMap cell = Scene([](double x, double y) { return std::fabs(y) < 0.05 && std::fabs(x) < 0.05; });
    struct Case
    {
        const char* name;
        const QdkHost::HeightMap* map;
        // False runs the frame without input, although the rig is still built on a map.
        bool withData;
        double resolution;
    };
    const Case cases[] = {
        {"no input", &empty, false, 0.1},
        {"no valid cell", &empty, true, 0.1},
        {"a line without area", &line, true, 0.1},
        {"one cell", &cell, true, 0.1},
        {"resolution 0", &line, true, 0.0},
    };
    for (const Case& c : cases)
    {
        Rig rig(*c.map);
        QdkParam_SetFloat(rig.Param("AngleRecision"), c.resolution);
        // The line has no area and would end the frame by itself. Running a shape with a centre
        // leaves the resolution as the sole cause of the early end.
        if (c.resolution == 0.0)
        {
            // Resolution 0 on a shape that has a centre.
            rig.Start();
            auto frame = rig.Run(Turned(0.0));
            EXPECT_EQ(frame->status, kOK);
            EXPECT_TRUE(frame->Results().empty()) << c.name;
            EXPECT_EQ(frame->RenderingCount(), 0u) << c.name;
            EXPECT_EQ(LogLines("Exception in finch_VProcess").size(), 1u) << c.name;
            // The next case expects exactly one exception line, so the line of this case has to go
            // first.
            ClearLog();
            continue;
        }
        rig.Start();
        auto frame = rig.Run(*c.map, c.withData);
        // An early end does not show in the frame status. It shows in the log and in the lack of
        // output.
        EXPECT_EQ(frame->status, kOK) << c.name;
        EXPECT_TRUE(frame->Results().empty()) << c.name;
        EXPECT_EQ(frame->RenderingCount(), 0u) << c.name;
        EXPECT_TRUE(frame->Features().empty()) << c.name;
        EXPECT_EQ(LogLines("Exception in finch_VProcess").size(), 1u) << c.name;
        ClearLog();
    }
}

TEST_F(FinchProcess, RangeBelowResolutionSearchesOnlyTheShiftZero)
{
    const QdkHost::HeightMap taught = Turned(0.0);
    Rig rig(taught);
    // At 0.1 degrees per sample the window is trunc(0.05 / 0.1 - 1) = trunc(-0.5) = 0 steps, so a
    // blob turned by 3 degrees still reads 0.
    QdkParam_SetFloat(rig.Param("AngleRange"), 0.05);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    rig.Run(taught);
    auto frame = rig.Run(Turned(3.0));
    EXPECT_EQ(frame->At(Angle).value, 0.0);
    EXPECT_EQ(frame->At(Angle).decision, QDK_DECISION_VALID);
    // A window without steps is a normal frame, unlike resolution 0, which ends it with an
    // exception line.
    EXPECT_TRUE(LogLines("Exception").empty());
}

TEST_F(FinchProcess, DisabledMeasurementsAndFeatureAreNotSent)
{
    const QdkHost::HeightMap map = Scene(Disc(0, 0, 4));
    Rig rig(map);
    QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(rig.Config(), X), kFALSE);
    QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(rig.Config(), 0), kFALSE);
    rig.Start();
    auto frame = rig.Run(map);
    for (const Result& r : frame->Results()) EXPECT_NE(r.index, X);
    EXPECT_EQ(frame->At(Y).decision, QDK_DECISION_VALID);
    EXPECT_TRUE(frame->Features().empty());
    // Renderings do not follow the enabled state: X keeps its graphic although its value is not
    // sent.
    EXPECT_EQ(frame->RenderingCount(), 3u);
}

TEST_F(FinchProcess, CurrentInputCopiesIntoAnArray)
{
    const QdkHost::HeightMap map = Scene(Disc(0, 0, 4), 321);
    Rig rig(map);
    rig.Start();
    auto frame = rig.Run(map);
    // Has to start as null, because the call releases the array that the handle already refers to.
    kArray2 array = kNULL;
    ASSERT_EQ(finch_SurfaceInputToArray2(rig.Tool(), &array), kOK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(kArray2_Length(array, 0), map.rows);
    EXPECT_EQ(kArray2_Length(array, 1), map.columns);
    // Compares cells without data too, and needs the rows to lie one after another without
    // padding.
    EXPECT_EQ(0, std::memcmp(kArray2_Data(array), map.heights.data(), map.heights.size() * sizeof(k16s)));
    // The handle's previous array is released first.
    ASSERT_EQ(finch_SurfaceInputToArray2(rig.Tool(), &array), kOK);
    kObject_Destroy(array);
}

TEST_F(FinchProcess, NothingLeaksWithACountingAllocator)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    {
        const QdkHost::HeightMap taught = Turned(0.0);
        Rig rig(taught, counting);
        rig.SetBool("DisplayDebug", true);
        rig.SetInt("MasterOperation", 1);
        rig.Start();
        rig.Run(taught);
        rig.Run(Turned(2.0));
        // A frame without input ends early and has to release as much as a complete one.
        rig.Run(taught, false);
        rig.SetInt("MasterOperation", 2);
        rig.Run(taught);
    }
    // Counted after the inner scope, because the rig has to be destroyed before its blocks can
    // have been returned.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST_F(FinchProcess, LargeFrameIsFast)
{
    const QdkHost::HeightMap map = MakeMap(2000, 2000, 0.02, kPoint3d64f{-20, -20, 0}, Disc(1.0, -2.0, 15.0));
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    // Teaches the master outside the timed section, so the frame measured below is matched against
    // an existing one.
    rig.Run(map);
    const auto start = std::chrono::steady_clock::now();
    auto frame = rig.Run(map);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(frame->At(X).value, 1.0, 0.01);
    EXPECT_LT(ms, 2000.0);   // tens of ms in Release; generous for checked runs
    RecordProperty("frame_ms", std::to_string(ms));
}

TEST_F(FinchProcess, FailingPlatformCallsEndTheFrameWithoutLeaks)
{
    const QdkHost::HeightMap map = Turned(0.0);
    struct Case
    {
        const char* call;
        // Counted from 1 after arming: failing the second QdkToolOutput_SetRendering leaves one
        // rendering sent.
        k64u nth;
        kSize results;      // sent before the failure, and kept
        kSize renderings;
    };
    const Case cases[] = {
        {"QdkGraphic_Construct", 2, 0, 0},
        {"QdkGraphicPointSet_Construct", 1, 3, 0},   // the centre point of graphic 0
        {"QdkToolOutput_SetRendering", 2, 3, 1},
        {"QdkToolOutput_InitFeatureAt", 1, 3, 0},
    };
    for (const Case& c : cases)
    {
        kAlloc counting = kNULL;
        ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
        {
            Rig rig(map, counting);
            rig.Start();
            ClearLog();
            kFault_Reset();
            // Armed after Start, so calls made while starting do not use up the count.
            kFault_Arm(c.call, c.nth, kERROR_MEMORY);
            auto frame = rig.Run(map);
            kFault_Reset();
            EXPECT_EQ(frame->status, kOK) << c.call;
            EXPECT_EQ(frame->Results().size(), c.results) << c.call;
            EXPECT_EQ(frame->RenderingCount(), c.renderings) << c.call;
            EXPECT_EQ(LogLines("Exception in finch_VProcess").size(), 1u) << c.call;
            // The tool object holds the graphics during a frame. A handle left behind by the
            // failed frame would show up here.
            for (QdkGraphic g : rig.Self()->graphics) EXPECT_EQ(g, nullptr) << c.call;
            // The next frame runs normally.
            auto next = rig.Run(map);
            EXPECT_EQ(next->RenderingCount(), 3u) << c.call;
        }
        EXPECT_EQ(kCountingAlloc_Blocks(counting), 0) << c.call;
        kObject_Destroy(counting);
    }
}

TEST_F(FinchProcess, AMasterThatCannotBeWrittenIsReported)
{
    const QdkHost::HeightMap map = Turned(0.0);
    Rig rig(map);
    rig.SetInt("MasterOperation", 1);
    rig.Start();
    kFault_Reset();
    // Hits the first file opened after Start, which is the one for saving the master.
    kFault_Arm("kFile_Construct", 1, kERROR_IO);
    auto frame = rig.Run(map);
    kFault_Reset();
    EXPECT_EQ(LogLines("Unable to save master file").size(), 1u);
    EXPECT_TRUE(LogLines("Master file saved").empty());
    // A master that cannot be saved is not kept in memory either, so the angle is 0 as it is
    // without a master.
    EXPECT_EQ(finch_MasterLength(rig.Self()), 0u);
    EXPECT_EQ(frame->At(Angle).value, 0.0);
    // The request is used up although it failed, so the next frame does not try to teach again.
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
}
