/*
 * Builds and tears down the SDK objects that the extraction tests work on. A surface or profile
 * input is made in one chain: a message is filled with raw values, a sensor info describes its
 * data type, scale and range, and a tool input joins the two and yields the item the tests pass
 * on. The constructors check with EXPECT, because the fatal ASSERT macros cannot be used in a
 * constructor, so a failed step is reported and the rest still runs.
 */
#include "ExtractRig.h"

#include <Qdk/QdkTool.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>

namespace extracttest
{
Counting::Counting()
{
    EXPECT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
}

// The block count is read before the allocator goes. Whatever draws from it must be destroyed
// first, so tests declare Counting ahead of the Tool that uses it.
Counting::~Counting()
{
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0) << "blocks left in the counting allocator";
    kObject_Destroy(alloc);
}

Tool::Tool(kAlloc alloc)
{
    EXPECT_EQ(QdkLib_Construct(&assembly), kOK);
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, xxQdkTool_type, kNULL, kNULL, alloc), kOK);
}

Tool::~Tool()
{
    // After a failed construction the handle is still kNULL, hence the test. The assembly goes
    // last, in reverse order of construction.
    if (tool) QdkDriver_DestroyTool(tool);
    kObject_Destroy(assembly);
}

Surface::Surface(kSize columns_, kSize rows_, kPoint3d64f scale_, kPoint3d64f offset_,
                 const std::function<k16s(kSize, kSize)>& height, const std::function<k8u(kSize, kSize)>& intensity,
                 bool raw)
    : columns(columns_), rows(rows_), scale(scale_), offset(offset_)
{
    EXPECT_EQ(QvSurfaceMsg_Construct(&message, raw ? kTypeOf(kPoint3d16s) : kTypeOf(k16s), columns, rows, kNULL), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
    void* points = kArray2_Data(QvSurfaceMsg_PointsArray(message));
    for (kSize r = 0; r < rows; ++r)
    {
        for (kSize c = 0; c < columns; ++c)
        {
            if (raw)
            {
                // Storing the indices as x and y puts a raw point where the uniform cell of the
                // same column and row lies.
                kPoint3d16s& p = static_cast<kPoint3d16s*>(points)[r * columns + c];
                p.x = static_cast<k16s>(c);
                p.y = static_cast<k16s>(r);
                p.z = height(c, r);
            }
            else
            {
                static_cast<k16s*>(points)[r * columns + c] = height(c, r);
            }
        }
    }
    // An empty function converts to false. No intensity array is then requested, and IntensityAt
    // falls back to 0.
    if (intensity)
    {
        EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(message), kOK);
        k8u* values = static_cast<k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
        for (kSize r = 0; r < rows; ++r)
            for (kSize c = 0; c < columns; ++c) values[r * columns + c] = intensity(c, r);
    }

    const QdkRegion3d64f range = {-100, -100, -100, 200, 200, 200, 0};
    // AddDataSource fills this in and AddItem needs it, so the sensor info has to be set up before
    // the tool input.
    QdkDataInfo info = kNULL;
    EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
    EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, raw ? QDK_DATA_TYPE_RAW_SURFACE : QDK_DATA_TYPE_UNIFORM_SURFACE,
                                          &scale, &range, &info),
              kOK);
    EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
    EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
}

Surface::~Surface()
{
    // The input was built on the message and on the sensor's data info, so it is released before
    // them.
    kObject_Destroy(input);
    kObject_Destroy(sensor);
    kObject_Destroy(message);
}

k16s Surface::HeightAt(kSize c, kSize r) const
{
    // Reads cells as k16s, so it suits a surface built with raw false.
    return static_cast<const k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)))[r * columns + c];
}

k8u Surface::IntensityAt(kSize c, kSize r) const
{
    kArray2 values = QvSurfaceMsg_IntensityArray(message);
    return values ? static_cast<const k8u*>(kArray2_Data(values))[r * columns + c] : 0;
}

Profile::Profile(const std::vector<k16s>& heights, kPoint3d64f scale_, kPoint3d64f offset_)
    : scale(scale_), offset(offset_)
{
    EXPECT_EQ(QvProfileMsg_Construct(&message, kTypeOf(k16s), heights.size(), kNULL), kOK);
    k16s* data = static_cast<k16s*>(kArray1_Data(QvProfileMsg_PointsArray(message)));
    for (kSize i = 0; i < heights.size(); ++i) data[i] = heights[i];
    Attach(QDK_DATA_TYPE_UNIFORM_PROFILE);
}

Profile::Profile(const std::vector<kPoint16s>& points, kPoint3d64f scale_, kPoint3d64f offset_)
    : scale(scale_), offset(offset_)
{
    EXPECT_EQ(QvProfileMsg_Construct(&message, kTypeOf(kPoint16s), points.size(), kNULL), kOK);
    kPoint16s* data = static_cast<kPoint16s*>(kArray1_Data(QvProfileMsg_PointsArray(message)));
    for (kSize i = 0; i < points.size(); ++i) data[i] = points[i];
    Attach(QDK_DATA_TYPE_RAW_PROFILE);
}

// Common tail of both constructors. The message must exist already, as scale and offset are
// written to it first.
void Profile::Attach(QdkDataType type)
{
    EXPECT_EQ(QvProfileMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvProfileMsg_SetOffset(message, &offset), kOK);
    const QdkRegion3d64f range = {-100, 0, -100, 200, 0, 200, 0};
    QdkDataInfo info = kNULL;
    EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
    EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, type, &scale, &range, &info), kOK);
    EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
    EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
}

Profile::~Profile()
{
    kObject_Destroy(input);
    kObject_Destroy(sensor);
    kObject_Destroy(message);
}

FaultGuard::FaultGuard(const char* call, k64u nth, kStatus status)
{
    // Clears what an earlier test armed, so the count to nth starts here. The reset names no call,
    // so guards are used one at a time.
    kFault_Reset();
    kFault_Arm(call, nth, status);
}

FaultGuard::~FaultGuard()
{
    kFault_Reset();
}
}
