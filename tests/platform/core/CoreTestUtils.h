#ifndef CORE_TEST_UTILS_H
#define CORE_TEST_UTILS_H

#include <gtest/gtest.h>
#include <kApi/kApi.h>

/* Every case gets a counting allocator and a clean fault state, and must give back every block
 * and every object it made. */
class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kFault_Reset();
        kFault_SetCounting(kFALSE);
        kAlloc_App();   // the process-wide allocators are objects too, made on first use
        kAlloc_System();
        liveBefore = kObject_LiveCount();
        ASSERT_EQ(kCountingAlloc_Construct(&alloc, nullptr), kOK);
    }

    void TearDown() override
    {
        kFault_Reset();
        kFault_SetCounting(kFALSE);
        EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0) << "blocks leaked";
        EXPECT_EQ(kCountingAlloc_Bytes(alloc), 0) << "bytes leaked";
        EXPECT_EQ(kObject_Destroy(alloc), kOK);
        EXPECT_EQ(kObject_LiveCount(), liveBefore) << "objects leaked";
    }

    kAlloc alloc = nullptr;
    kSize liveBefore = 0;
};

#endif
