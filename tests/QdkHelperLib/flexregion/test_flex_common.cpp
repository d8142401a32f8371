/* The steps both layers take alike (declaring, configuring, reading extras): a failure inside them
 * is reported under the layer and the entry point that the tool called. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <Qdk/QdkToolInfo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace flextest;

namespace
{
// The box spans X -50 to 50, Y -30 to 30 and Z -10 to 10; both kinds of Rig get it as the sensor's
// measurement range.
const QdkRegion3d64f kRange = {-50, -30, -10, 100, 60, 20, 0};

void AddExtras(QhlFlexibleRegionCustomizedParams* p)
{
    flextest::AddGainAndSteps(p);
}

// The surface record converts to the base record, so both layers declare the same two extras and
// one table of cases fits both.
void SurfaceExtras(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    AddExtras(p);
}

enum Step { Describe, Update, Start };

/* Runs one entry point of one layer on a fresh tool whose regions carry two extras. */
void RunStep(bool profile, Step step, const char* call, k64u nth)
{
    // A Rig has already been described by the time its constructor returns, so this step works on
    // a bare tool information instead.
    if (step == Describe)
    {
        QdkToolInfo info = kNULL;
        ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
        kFault_Arm(call, nth, kERROR_FULL);
        try
        {
            if (profile) QhlFlexibleRegionProfileHelper_Describe(info, AddExtras);
            else QhlFlexibleRegionUniformSurfaceHelper_Describe(info, SurfaceExtras);
        }
        catch (...)
        {
            // The fault is cleared before the cleanup so that it cannot hit the destroy call; the
            // rethrow hands the exception to Thrown.
            kFault_Reset();
            kObject_Destroy(info);
            throw;
        }
        kFault_Reset();
        kObject_Destroy(info);
        return;
    }

    std::unique_ptr<Rig> s = profile ? std::make_unique<Rig>(Rig::ProfileTwin(), AddExtras, kRange)
                                     : std::make_unique<Rig>(std::vector<SurfaceCallback>{SurfaceExtras}, kRange);
    // Armed only now, because building the Rig also describes and configures, and those calls must
    // not use up the count.
    kFault_Arm(call, nth, kERROR_FULL);
    try
    {
        if (step == Update && profile) QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(s->tool, s->config, AddExtras, 0);
        if (step == Update && !profile)
        {
            QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(s->tool, s->config, SurfaceExtras, 0);
        }
        if (step == Start && profile) QhlFlexibleRegionProfileHelper_Start(s->tool, &s->Object()->profile, AddExtras);
        if (step == Start && !profile) QhlFlexibleRegionUniformSurfaceHelper_Start(s->tool, &s->Object()->surface, SurfaceExtras);
    }
    catch (...)
    {
        kFault_Reset();
        throw;
    }
    kFault_Reset();
}
}

TEST(FlexSharedSteps, FailuresNameTheLayerAndItsEntryPoint)
{
    struct Case
    {
        Step step;
        const char* call;
        k64u nth;
        const char* what;
    };
    // The nth call follows declaration order. For QdkParam_SetUsed, 1 is RegionCount, 2
    // RegionType0, then circle, inner diameter, ellipse, major axis, minor axis, and 8 is
    // SectorStartAngle0. Both layers declare these eight in the same order, so one number serves
    // both.
    const Case cases[] = {
        {Describe, "QdkParamInfo_AddOptionInt", 1, "the region count's first option"},
        {Describe, "QdkParamInfo_SetUnits", 1, "the inner circle diameter"},
        {Describe, "QdkParamInfo_SetIsOptional", 2, "region 0's second extra"},
        {Update, "QdkParam_SetUsed", 1, "the region count"},
        {Update, "QdkParam_SetUsed", 2, "region 0's type"},
        {Update, "QdkParam_SetUsed", 8, "region 0's sector start angle"},
        {Start, "kArray1_Construct", 2, "the second extra's values"},
        {Start, "kArray1_SetItem", 2, "region 0's second extra"},
    };
    for (bool profile : {false, true})
    {
        const std::string file = profile ? "QdkHelperLib/QhlFlexibleRegionProfile" : "QdkHelperLib/QhlFlexibleRegionUniformSurface";
        const std::string layer = profile ? "QhlFlexibleRegionProfileHelper_" : "QhlFlexibleRegionUniformSurfaceHelper_";
        for (const Case& c : cases)
        {
            const char* entry = c.step == Describe ? "Describe" : c.step == Update ? "UpdateConfigInstanced" : "Start";
            SCOPED_TRACE(layer + entry + ": " + c.what);
            kFault_Reset();
            // Thrown fails when nothing is thrown, so a case whose nth call is never reached shows
            // up as a failure rather than passing unnoticed.
            Qo::Exception e = Thrown([&] { RunStep(profile, c.step, c.call, c.nth); });
            EXPECT_EQ(e.Status(), kERROR_FULL);
            EXPECT_EQ(e.File(), file);
            // The helper that really failed is common to both layers, so the name must come from
            // the entry point the tool called.
            EXPECT_EQ(e.Function(), layer + entry);
        }
    }
}
