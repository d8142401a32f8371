/*
 * Checks the helpers that map C++ item types to kApi types, copy the size, layers, offset and
 * scale of a surface into a plain struct, and query the offset of one reference in a surface
 * message. The tests build real kArray2 and QvSurfaceMsg objects and compare the helpers' results
 * with those same objects. Expected failures go through ExpectThrows, which pins the status, file
 * and function that the exception carries.
 */
#include <QdkVisionLib/Utils/Utils.h>
#include <QdkVisionLib/Common/Common.h>

#include <kApi/kArray2.h>
#include <kApi/kObject.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

namespace
{
const char* const kPath = "QdkVisionLib/Utils/Utils";

// EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile here.
// After a failed construct the test is marked as failed but still gets the object back.
Qo::Object<void*> NewArray2(kType type, kSize rows, kSize columns)
{
    Qo::Object<void*> a;
    EXPECT_EQ(kArray2_Construct(a.Ref(), type, rows, columns, nullptr), kOK);
    return a;
}

// Only Qo::Exception is caught; an exception of another type leaves this function and ends the
// test body.
void ExpectThrows(const std::function<void()>& call, kStatus status, const char* function)
{
    try
    {
        call();
        ADD_FAILURE() << function << " did not throw";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), status) << function;
        EXPECT_STREQ(e.File(), kPath) << function;
        EXPECT_STREQ(e.Function(), function);
    }
}

struct FaultGuard
{
    // Runs on each way out of the test, an ASSERT return included, so an armed fault does not leak
    // into later tests.
    ~FaultGuard() { kFault_Reset(); }
};
}

TEST(GetkType, FiveItemTypes)
{
    EXPECT_EQ(Qvl::GetkType<unsigned char>(), kTypeOf(k8u));
    EXPECT_EQ(Qvl::GetkType<short>(), kTypeOf(k16s));
    EXPECT_EQ(Qvl::GetkType<double>(), kTypeOf(k64f));
    EXPECT_EQ(Qvl::GetkType<kPoint3d32s>(), kTypeOf(kPoint3d32s));
    EXPECT_EQ(Qvl::GetkType<kPoint3d64f>(), kTypeOf(kPoint3d64f));
}

TEST(RetrieveSurfaceInputData, NullDataThrows)
{
    Qvl::Surface surface;
    ExpectThrows([&] { Qvl::RetrieveSurfaceInputData(surface, nullptr); }, kERROR_PARAMETER, "RetrieveSurfaceInputData");
}

TEST(RetrieveSurfaceInputData, SurfaceWithoutLayers)
{
    Qvl::Surface surface;
    surface.offset = {1.0, 2.0, 3.0};
    surface.scale = {0.1, 0.2, 0.001};
    Qvl::SurfaceInputData data;
    // Stale values go in first, so the zeros and nulls expected below prove that the call writes
    // these fields even without layers.
    data.width = 7;
    data.height = 8;
    data.heights = &data;
    data.intensity = &data;
    Qvl::RetrieveSurfaceInputData(surface, &data);
    EXPECT_EQ(data.width, 0u);
    EXPECT_EQ(data.height, 0u);
    EXPECT_EQ(data.heights, nullptr);
    EXPECT_EQ(data.intensity, nullptr);
    EXPECT_EQ(data.offset.x, 1.0);
    EXPECT_EQ(data.offset.y, 2.0);
    EXPECT_EQ(data.offset.z, 3.0);
    EXPECT_EQ(data.scale.x, 0.1);
    EXPECT_EQ(data.scale.y, 0.2);
    EXPECT_EQ(data.scale.z, 0.001);
}

TEST(RetrieveSurfaceInputData, LayersAreBorrowed)
{
    Qvl::Surface surface;
    surface.offset = {0.0, 0.0, 0.0};
    surface.scale = {0.1, 0.1, 0.01};
    surface.layers.push_back(NewArray2(kTypeOf(k16s), 3, 5));
    surface.layers.push_back(NewArray2(kTypeOf(k8u), 3, 5));
    void* heights = surface.layers[0].Get();
    void* intensity = surface.layers[1].Get();
    // Equal counts before and after the call mean that data holds bare pointers, so the surface
    // has to outlive it.
    const k32s heightRefs = kObject_RefCount(heights);
    const k32s intensityRefs = kObject_RefCount(intensity);

    Qvl::SurfaceInputData data;
    Qvl::RetrieveSurfaceInputData(surface, &data);
    EXPECT_EQ(data.width, 5u);    // columns
    EXPECT_EQ(data.height, 3u);   // rows
    EXPECT_EQ(data.heights, heights);
    EXPECT_EQ(data.intensity, intensity);
    EXPECT_EQ(kObject_RefCount(heights), heightRefs);
    EXPECT_EQ(kObject_RefCount(intensity), intensityRefs);
}

TEST(RetrieveSurfaceInputData, IntensityEvenWithoutHeights)
{
    Qvl::Surface surface;
    // An empty object holds index 0 so that intensity stays at index 1. The size comes from the
    // heights alone: 0 x 0 here, although intensity is 2 x 4.
    surface.layers.emplace_back();
    surface.layers.push_back(NewArray2(kTypeOf(k8u), 2, 4));
    Qvl::SurfaceInputData data;
    Qvl::RetrieveSurfaceInputData(surface, &data);
    EXPECT_EQ(data.heights, nullptr);
    EXPECT_EQ(data.width, 0u);
    EXPECT_EQ(data.height, 0u);
    EXPECT_EQ(data.intensity, surface.layers[1].Get());

    Qvl::Surface heightsOnly;
    heightsOnly.layers.push_back(NewArray2(kTypeOf(k16s), 2, 4));
    // data is reused, so the intensity pointer left by the first call has to be reset to null.
    Qvl::RetrieveSurfaceInputData(heightsOnly, &data);
    EXPECT_EQ(data.width, 4u);
    EXPECT_EQ(data.height, 2u);
    EXPECT_EQ(data.intensity, nullptr);
}

TEST(GetSurfaceItemOffset, OffsetOfAReference)
{
    Qo::Object<void*> msg;
    ASSERT_EQ(QvSurfaceMsg_Construct(msg.Ref(), kTypeOf(k16s), 4, 3, nullptr), kOK);
    const kPoint3d64f offset = {1.0, -2.0, 0.5};
    const kPoint3d64f ref1 = {10.0, 20.0, 30.0};
    ASSERT_EQ(QvSurfaceMsg_SetOffset(msg, &offset), kOK);
    ASSERT_EQ(QvSurfaceMsg_SetRefOffset(msg, 1, &ref1), kOK);

    kPoint3d64f expected;
    // The expected value comes from the message itself, so the test pins the forwarding and not
    // the formula.
    ASSERT_EQ(QvSurfaceMsg_OffsetForRef(msg, 1, &expected), kOK);
    const kPoint3d64f got = Qvl::GetSurfaceItemOffset(msg, 1);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.z, expected.z);
    // The equalities above would also hold if both sides were -DBL_MAX; this rules that out.
    EXPECT_NE(got.x, -DBL_MAX);
}

TEST(GetSurfaceItemOffset, Failures)
{
    FaultGuard guard;
    ExpectThrows([] { Qvl::GetSurfaceItemOffset(nullptr, 0); }, kERROR_PARAMETER, "GetSurfaceItemOffset");

    Qo::Object<void*> msg;
    ASSERT_EQ(QvSurfaceMsg_Construct(msg.Ref(), kTypeOf(k16s), 4, 3, nullptr), kOK);
    // No reference 5: the query's own status comes through.
    ExpectThrows([&] { Qvl::GetSurfaceItemOffset(msg, 5); }, kERROR_PARAMETER, "GetSurfaceItemOffset");

    // A status unlike the kERROR_PARAMETER above shows that the query's own status is passed on,
    // not a fixed one.
    kFault_Arm("QvSurfaceMsg_OffsetForRef", 1, kERROR_IO);
    ExpectThrows([&] { Qvl::GetSurfaceItemOffset(msg, 0); }, kERROR_IO, "GetSurfaceItemOffset");
}
