/* A tool of the framework's base class with a configuration of measurements, features and data
 * outputs, its recording output, and a counting allocator behind all of them. */
#ifndef OUTPUTS_RIG_H
#define OUTPUTS_RIG_H

#include <Qdk/QdkApi.h>
#include <Qdk/QdkDriver.h>
#include <kApi/kApi.h>

#include <gtest/gtest.h>

#include <vector>

namespace outtest
{
struct RigLayout
{
    int measurements = 3;
    std::vector<QdkDataType> features;      /* QDK_DATA_TYPE_FEATURE_... */
    std::vector<QdkDataType> dataOutputs;   /* QDK_DATA_TYPE_UNIFORM_SURFACE, ... */
    bool describeSelection = false;          /* declare the "Selection" parameter */
};

struct Rig
{
    kAlloc alloc = kNULL;        /* counting */
    QdkToolInfo info = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;
    QdkToolOutput output = kNULL;

    explicit Rig(const RigLayout& layout = RigLayout());
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void EnableMeasurement(int index, bool enabled = true);
    void EnableFeature(int index, bool enabled = true);
    void EnableDataOutput(int index, bool enabled = true);

    /* A new graphic from the rig's allocator (one reference, the caller's). */
    QdkGraphic NewGraphic();

    /* Blocks the counting allocator still holds. */
    k64s Blocks() const { return kCountingAlloc_Blocks(alloc); }
    /* Drops the output and makes a new one, so that whatever it held is released. */
    void ResetOutput();
};

/* The results recorded so far, in order. */
struct Result
{
    k32s index;
    k64f value;
    k32s decision;
};
std::vector<Result> Results(QdkToolOutput output);

/* The points of a line set or point set. */
std::vector<kPoint3d32f> LinePoints(QdkGraphicLineSet set);
std::vector<kPoint3d32f> SetPoints(QdkGraphicPointSet set);

/* Disarms every injected failure when it goes out of scope. */
struct FaultScope
{
    FaultScope() { kFault_Reset(); }
    ~FaultScope() { kFault_Reset(); }
    void Arm(const char* call, k64u nth, kStatus status) { kFault_Arm(call, nth, status); }
};

inline kPoint3d32f P32(double x, double y, double z)
{
    return kPoint3d32f{static_cast<k32f>(x), static_cast<k32f>(y), static_cast<k32f>(z)};
}
}

/* Exact f32 equality of every coordinate, with the points in the message. */
::testing::AssertionResult SamePoint(const kPoint3d32f& expected, const kPoint3d32f& actual);
/* Agreement within `tolerance` in every coordinate. */
::testing::AssertionResult NearPoint(const kPoint3d32f& expected, const kPoint3d32f& actual, double tolerance);

#endif
