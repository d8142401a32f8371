/* A class whose registration fails is not kept half-registered: the construction that needed it
 * fails, its name does not resolve, and the next construction registers it afresh, release
 * method included (the leak checks of this program see state left behind by a class without
 * one). ctest runs each case in a process of its own, so the classes are still unregistered. */
#include <gtest/gtest.h>
#include <kApi/kApi.h>
#include <Qv/QvSurfaceMsg.h>
#include <Relief/QdkReliefIO.h>
#include <functional>

namespace
{
struct Case
{
    const char* what;
    const char* className;
    std::function<kStatus(kObject*)> construct;
};

void CheckFreshRegistration(const Case& c)
{
    SCOPED_TRACE(c.what);
    if (kType_FindByName(c.className)) GTEST_SKIP() << c.className << " is registered already in this process";

    kFault_Reset();
    kFault_Arm("xkType_AddVMethod", 1, kERROR_MEMORY);
    kObject failed = nullptr;
    EXPECT_NE(c.construct(&failed), kOK);
    EXPECT_EQ(failed, nullptr);
    kFault_Reset();
    EXPECT_EQ(kType_FindByName(c.className), nullptr) << "a half-registered class is kept";

    kAlloc_App();   // the process-wide allocators are objects too, made on first use
    kAlloc_System();
    const kSize liveBefore = kObject_LiveCount();
    for (int i = 0; i < 2; ++i)
    {
        kObject made = nullptr;
        ASSERT_EQ(c.construct(&made), kOK);
        EXPECT_NE(kType_FindByName(c.className), nullptr);
        EXPECT_EQ(kObject_Destroy(made), kOK);
    }
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}

TEST(TypeRegistration, MessageClassAndItsBase)
{
    // The first registration is the base class's: the derived one must not fall back to kObject.
    CheckFreshRegistration({"surface message", "QvSurfaceMsg", [](kObject* o) {
        return QvSurfaceMsg_Construct(reinterpret_cast<QvSurfaceMsg*>(o), kTypeOf(k16s), 3, 2, kNULL);
    }});
    kType surface = kType_FindByName("QvSurfaceMsg");
    kType data = kType_FindByName("QvDataMsg");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(kType_Base(surface), data);
}

TEST(TypeRegistration, ReliefElement)
{
    CheckFreshRegistration({"relief element", "QdkReliefIO", [](kObject* o) {
        return QdkReliefIO_Construct(reinterpret_cast<QdkReliefIO*>(o), kNULL);
    }});
}
}
