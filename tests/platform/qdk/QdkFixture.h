/* The test tool's assembly for every case, and a few shortcuts. */
#ifndef TESTS_PLATFORM_QDK_FIXTURE_H
#define TESTS_PLATFORM_QDK_FIXTURE_H

#include "TestTool.h"
#include <gtest/gtest.h>
#include <cfloat>

/* Gives each case a newly constructed test assembly with fault injection and the test tool's
   records reset. SetUp resets before it constructs, so nothing armed or counted earlier leaks into
   a case. Objects passed to Keep are destroyed in TearDown in the order they were kept, then the
   assembly is released and the faults are reset again. */
class QdkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kFault_Reset();
        testtool::Reset();
        ASSERT_EQ(testtool::Construct(&assembly), kOK);
    }

    void TearDown() override
    {
        for (kObject o : owned) kObject_Destroy(o);
        owned.clear();
        /* Null when Construct failed: googletest still runs TearDown after a fatal failure in
           SetUp. */
        if (assembly) xkAssembly_VRelease(assembly);
        kFault_Reset();
    }

    /* Destroyed after the case. */
    template <typename T>
    T Keep(T object)
    {
        owned.push_back(object);
        return object;
    }

    QdkToolInfo Describe()
    {
        QdkToolInfo info = nullptr;
        EXPECT_EQ(QdkDriver_Describe(testtool::Type(), &info, nullptr), kOK);
        return Keep(info);
    }

    /* A 3 x 2 k16s surface message, heights = 10 * row + column. */
    kObject Surface(kAlloc alloc = nullptr)
    {
        kObject msg = nullptr;
        EXPECT_EQ(QvSurfaceMsg_Construct(&msg, kTypeOf(k16s), 3, 2, alloc), kOK);
        /* Row 1, column 2 lands in data[5] as 12. */
        k16s* data = static_cast<k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(msg)));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) data[r * 3 + c] = static_cast<k16s>(10 * r + c);
        return msg;
    }

    kAssembly assembly = nullptr;
    std::vector<kObject> owned;
};

#endif
