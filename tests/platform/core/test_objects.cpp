/* Objects, types, allocators and failure injection. */
#include "CoreTestUtils.h"
#include <Qo/QoObject.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using CoreObjectTest = CoreTest;

TEST_F(CoreObjectTest, ShareRaisesCountAndDestroyFreesWithTheLastReference)
{
    kArray1 array = nullptr;
    ASSERT_EQ(kArray1_Construct(&array, kTypeOf(k32s), 4, alloc), kOK);
    EXPECT_EQ(kObject_RefCount(array), 1);
    EXPECT_TRUE(kObject_IsLive(array));

    ASSERT_EQ(kObject_Share(array), kOK);
    ASSERT_EQ(kObject_Share(array), kOK);
    EXPECT_EQ(kObject_RefCount(array), 3);

    EXPECT_EQ(kObject_Destroy(array), kOK);
    EXPECT_EQ(kObject_Destroy(array), kOK);
    EXPECT_TRUE(kObject_Is(array, kTypeOf(kArray1))) << "one reference is still held";
    EXPECT_GT(kCountingAlloc_Blocks(alloc), 0);

    EXPECT_EQ(kObject_Destroy(array), kOK);
    EXPECT_FALSE(kObject_IsLive(array));
    EXPECT_FALSE(kObject_Is(array, kTypeOf(kArray1)));
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
}

TEST_F(CoreObjectTest, IsChecksTypeAndDerivation)
{
    kString text = nullptr;
    ASSERT_EQ(kString_Construct(&text, "x", alloc), kOK);
    EXPECT_TRUE(kObject_Is(text, kTypeOf(kString)));
    EXPECT_TRUE(kObject_Is(text, kTypeOf(kObject)));
    EXPECT_FALSE(kObject_Is(text, kTypeOf(kArray1)));
    EXPECT_FALSE(kObject_Is(text, nullptr));
    EXPECT_EQ(kObject_Type(text), kTypeOf(kString));
    EXPECT_EQ(kObject_Alloc(text), alloc);
    EXPECT_EQ(kObject_Destroy(text), kOK);

    int local = 0;
    EXPECT_FALSE(kObject_Is(&local, kTypeOf(kObject))) << "a pointer that is no object";
    EXPECT_FALSE(kObject_IsLive(&local));
}

TEST_F(CoreObjectTest, CountingAllocatorSeesObjectsAndTheirBuffers)
{
    kArray2 array = nullptr;
    ASSERT_EQ(kArray2_Construct(&array, kTypeOf(k64f), 10, 20, alloc), kOK);
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 2) << "the object and its items";
    EXPECT_GE(kCountingAlloc_Bytes(alloc), static_cast<k64s>(10 * 20 * sizeof(k64f)));

    ASSERT_EQ(kArray2_Allocate(array, kTypeOf(k8u), 3, 3), kOK);
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 2) << "the old buffer is freed";
    EXPECT_LT(kCountingAlloc_Bytes(alloc), static_cast<k64s>(10 * 20 * sizeof(k64f)));

    EXPECT_EQ(kObject_Destroy(array), kOK);
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
    EXPECT_EQ(kCountingAlloc_Bytes(alloc), 0);
}

TEST_F(CoreObjectTest, AllocatorBlocksAndRawMemory)
{
    void* block = nullptr;
    ASSERT_EQ(kAlloc_Get(alloc, 100, &block), kOK);
    EXPECT_EQ(kCountingAlloc_Bytes(alloc), 100);
    void* zeroed = nullptr;
    ASSERT_EQ(kAlloc_GetZero(alloc, 64, &zeroed), kOK);
    std::vector<k8u> zeros(64, 0);
    EXPECT_TRUE(kMemEquals(zeroed, zeros.data(), 64));
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 2);
    EXPECT_EQ(kAlloc_Free(alloc, block), kOK);
    EXPECT_EQ(kAlloc_FreeRef(alloc, &zeroed), kOK);
    EXPECT_EQ(zeroed, nullptr);
    EXPECT_EQ(kAlloc_Free(alloc, nullptr), kOK);

    k8u* mem = nullptr;
    ASSERT_EQ(kMemAllocZero(8, &mem), kOK);
    EXPECT_EQ(kMemSet(mem, 7, 8), kOK);
    EXPECT_EQ(mem[7], 7);
    k8u copy[8];
    EXPECT_EQ(kMemCopy(copy, mem, 8), kOK);
    EXPECT_TRUE(kMemEquals(copy, mem, 8));
    EXPECT_EQ(kMemZero(copy, 8), kOK);
    EXPECT_EQ(copy[3], 0);
    EXPECT_EQ(kMemFreeRef(&mem), kOK);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(kMemCopy(nullptr, copy, 1), kERROR_PARAMETER);
    EXPECT_EQ(kMemCopy(nullptr, nullptr, 0), kOK);
}

TEST_F(CoreObjectTest, QoObjectSharesOnCopyAndReleasesOnDestruction)
{
    kString raw = nullptr;
    {
        Qo::Object<void*> held;
        ASSERT_EQ(kString_Construct(held.Ref(), "abc", alloc), kOK);
        raw = held.Get();
        {
            Qo::Object<void*> copy = held;
            EXPECT_EQ(kObject_RefCount(raw), 2);
        }
        EXPECT_EQ(kObject_RefCount(raw), 1);
    }
    EXPECT_FALSE(kObject_IsLive(raw));
}

/* A share that fails must not leave a wrapper owning a reference it never got: each way of
 * sharing throws the status and the count stays where it was. */
TEST_F(CoreObjectTest, QoObjectFailedShareThrowsAndOwnsNothing)
{
    kString raw = nullptr;
    ASSERT_EQ(kString_Construct(&raw, "abc", alloc), kOK);
    Qo::Object<void*> held(raw);

    kString other = nullptr;
    ASSERT_EQ(kString_Construct(&other, "def", alloc), kOK);
    Qo::Object<void*> target(other);

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Share", [&] { Qo::Object<void*> s = Qo::Object<void*>::Share(raw); }},
        {"copy", [&] { Qo::Object<void*> copy(held); }},
        {"assignment", [&] { target = held; }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.first);
        kFault_Reset();
        kFault_Arm("kObject_Share", 1, kERROR_MEMORY);
        try
        {
            way.second();
            ADD_FAILURE() << "no exception";
        }
        catch (const Qo::Exception& e)
        {
            EXPECT_EQ(e.Status(), kERROR_MEMORY);
        }
        kFault_Reset();
        EXPECT_EQ(kObject_RefCount(raw), 1);
        // A failed assignment keeps what the target held.
        EXPECT_EQ(target.Get(), other);
        EXPECT_EQ(kObject_RefCount(other), 1);
    }
    target = held;   // and a share that works still shares
    EXPECT_EQ(kObject_RefCount(raw), 2);
    EXPECT_FALSE(kObject_IsLive(other));
}

TEST_F(CoreObjectTest, ReferenceCountsAndTheRegistryHoldUnderThreads)
{
    kArray1 shared = nullptr;
    ASSERT_EQ(kArray1_Construct(&shared, kTypeOf(k8u), 1, alloc), kOK);
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
    {
        workers.emplace_back([&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                kObject_Share(shared);
                kArray1 own = nullptr;
                if (kArray1_Construct(&own, kTypeOf(k8u), 4, alloc) == kOK) kObject_Destroy(own);
                kObject_Destroy(shared);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(kObject_RefCount(shared), 1);
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 2) << "only the shared array and its item are left";
    EXPECT_EQ(kObject_Destroy(shared), kOK);
}

/* A platform class made the way other parts of the platform make theirs. */
struct Counted
{
    kObjectHeader header;
    int* released;
    int* disposed;
};

kStatus CountedRelease(kObject object)
{
    ++*static_cast<Counted*>(object)->released;
    return kOK;
}

kStatus CountedDispose(kObject object)
{
    ++*static_cast<Counted*>(object)->disposed;
    return kOK;
}

TEST_F(CoreObjectTest, LastReleaseRunsSlotZeroAndDisposeRunsItsHookFirst)
{
    static kType type = []
    {
        kType t = xkType_DefineClass("CoreTestCounted", nullptr, sizeof(Counted));
        xkType_AddVMethod(t, 0, reinterpret_cast<void*>(&CountedRelease), "VRelease");
        xkType_SetHooks(t, &CountedDispose, nullptr);
        return t;
    }();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(kType_Base(type), kTypeOf(kObject));
    EXPECT_EQ(kType_FindByName("CoreTestCounted"), type);

    int released = 0, disposed = 0;
    for (kBool dispose : {kFALSE, kTRUE})
    {
        kObject object = nullptr;
        ASSERT_EQ(xkObject_Construct(&object, type, 0, alloc), kOK);
        Counted* c = static_cast<Counted*>(object);
        c->released = &released;
        c->disposed = &disposed;
        kObject_Share(object);
        EXPECT_EQ(xkObject_DestroyImpl(object, dispose), kOK);
        EXPECT_EQ(released, dispose ? 1 : 0) << "not before the last reference";
        EXPECT_EQ(xkObject_DestroyImpl(object, dispose), kOK);
        EXPECT_EQ(released, dispose ? 2 : 1);
    }
    EXPECT_EQ(disposed, 1);

    kObject unsupported = nullptr;
    kObject source = nullptr;
    ASSERT_EQ(xkObject_Construct(&source, type, 0, alloc), kOK);
    static_cast<Counted*>(source)->released = &released;
    EXPECT_EQ(kObject_Clone(&unsupported, source, alloc), kERROR_UNSUPPORTED);
    EXPECT_EQ(kObject_Destroy(source), kOK);
}

TEST_F(CoreObjectTest, DisposeReleasesHandleItemsAndDestroyDoesNot)
{
    kString a = nullptr, b = nullptr;
    ASSERT_EQ(kString_Construct(&a, "a", alloc), kOK);
    ASSERT_EQ(kString_Construct(&b, "b", alloc), kOK);

    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 2, alloc), kOK);
    ASSERT_EQ(kArrayList_Add(list, &a), kOK);
    ASSERT_EQ(kArrayList_Add(list, &b), kOK);
    EXPECT_EQ(kObject_Destroy(list), kOK);
    EXPECT_TRUE(kObject_IsLive(a));
    EXPECT_TRUE(kObject_IsLive(b));

    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kString), 2, alloc), kOK);
    ASSERT_EQ(kArrayList_Add(list, &a), kOK);
    ASSERT_EQ(kArrayList_Add(list, &b), kOK);
    EXPECT_EQ(kObject_Dispose(list), kOK);
    EXPECT_FALSE(kObject_IsLive(a));
    EXPECT_FALSE(kObject_IsLive(b));
}

/* ---- types ------------------------------------------------------------------------------------ */

struct ValueTypeCase
{
    kType type;
    const char* name;
    kSize size;
};

TEST(CoreTypeTest, ValueTypesHaveTheirNamesAndSizes)
{
    const ValueTypeCase cases[] = {
        {kTypeOf(k8u), "k8u", 1},           {kTypeOf(k16s), "k16s", 2},
        {kTypeOf(k32s), "k32s", 4},         {kTypeOf(k64s), "k64s", 8},
        {kTypeOf(k32f), "k32f", 4},         {kTypeOf(k64f), "k64f", 8},
        {kTypeOf(kBool), "kBool", 4},       {kTypeOf(kSize), "kSize", sizeof(size_t)},
        {kTypeOf(kPointer), "kPointer", sizeof(void*)},
        {kTypeOf(kPoint16s), "kPoint16s", 4}, {kTypeOf(kPoint64f), "kPoint64f", 16},
        {kTypeOf(kPoint3d16s), "kPoint3d16s", 6}, {kTypeOf(kPoint3d32s), "kPoint3d32s", 12},
        {kTypeOf(kPoint3d32f), "kPoint3d32f", 12}, {kTypeOf(kPoint3d64f), "kPoint3d64f", 24},
        {kTypeOf(kRect32s), "kRect32s", 16}, {kTypeOf(kRect64f), "kRect64f", 32},
        {kTypeOf(kPlane3d64f), "kPlane3d64f", 48}, {kTypeOf(kRgbInv), "kRgbInv", 4},
        {kTypeOf(kText64), "kText64", 64},
    };
    for (const ValueTypeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kType_Name(c.type), c.name);
        EXPECT_EQ(kType_Size(c.type), c.size);
        EXPECT_TRUE(kType_IsValue(c.type));
        EXPECT_FALSE(kType_IsReference(c.type));
        EXPECT_EQ(kType_FindByName(c.name), c.type);
    }
    EXPECT_NE(kTypeOf(kBool), kTypeOf(k32s)) << "same size, distinct types";
}

TEST(CoreTypeTest, BytesTypesAreInternedPerSize)
{
    kType t12 = kBytes_GetType(12);
    EXPECT_EQ(kBytes_GetType(12), t12);
    EXPECT_NE(kBytes_GetType(40), t12);
    EXPECT_EQ(kType_Size(t12), 12u);
    EXPECT_EQ(kType_Size(kBytes_GetType(40)), 40u);
    EXPECT_TRUE(kType_IsValue(t12));
    EXPECT_NE(t12, kTypeOf(kPoint3d32s)) << "an opaque type, not the 12-byte record";
}

TEST(CoreTypeTest, ClassTypesAreReferencesWithBases)
{
    EXPECT_TRUE(kType_IsClass(kTypeOf(kString)));
    EXPECT_TRUE(kType_IsReference(kTypeOf(kArray2)));
    EXPECT_EQ(kType_Base(kTypeOf(kArrayList)), kTypeOf(kObject));
    EXPECT_TRUE(kType_Is(kTypeOf(kDat6Serializer), kTypeOf(kSerializer)));
    EXPECT_TRUE(kType_Is(kTypeOf(kFile), kTypeOf(kStream)));
    EXPECT_FALSE(kType_Is(kTypeOf(kObject), kTypeOf(kString)));
    EXPECT_EQ(kType_FindByName("kMap"), kTypeOf(kMap));
    EXPECT_EQ(kType_FindByName("no such type"), nullptr);
}

TEST(CoreTypeTest, MinimumOfNumericTypes)
{
    EXPECT_EQ(*static_cast<const k8u*>(kType_Min(kTypeOf(k8u))), 0);
    EXPECT_EQ(*static_cast<const k16u*>(kType_Min(kTypeOf(k16u))), 0);
    EXPECT_EQ(*static_cast<const k64u*>(kType_Min(kTypeOf(k64u))), 0u);
    EXPECT_EQ(*static_cast<const k8s*>(kType_Min(kTypeOf(k8s))), -128);
    EXPECT_EQ(*static_cast<const k16s*>(kType_Min(kTypeOf(k16s))), -32768);
    EXPECT_EQ(*static_cast<const k32s*>(kType_Min(kTypeOf(k32s))), INT32_MIN);
    EXPECT_EQ(*static_cast<const k64s*>(kType_Min(kTypeOf(k64s))), INT64_MIN);
    EXPECT_EQ(*static_cast<const k32f*>(kType_Min(kTypeOf(k32f))), -FLT_MAX);
    EXPECT_EQ(*static_cast<const k64f*>(kType_Min(kTypeOf(k64f))), -DBL_MAX);
    const kPoint3d16s* p = static_cast<const kPoint3d16s*>(kType_Min(kTypeOf(kPoint3d16s)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, -32768);
    EXPECT_EQ(p->z, -32768);
    EXPECT_EQ(kType_Min(kTypeOf(kPoint3d64f)), nullptr);
    EXPECT_EQ(kType_Min(kTypeOf(kString)), nullptr);
    EXPECT_EQ(kType_Min(nullptr), nullptr);
}

/* ---- failure injection ------------------------------------------------------------------------ */

using CoreFaultTest = CoreTest;

TEST_F(CoreFaultTest, ArmedCallFailsOnItsNthCallOnly)
{
    kFault_Arm("kArray1_Construct", 2, kERROR_MEMORY);
    kArray1 arrays[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(kArray1_Construct(&arrays[0], kTypeOf(k8u), 1, alloc), kOK);
    EXPECT_EQ(kArray1_Construct(&arrays[1], kTypeOf(k8u), 1, alloc), kERROR_MEMORY);
    EXPECT_EQ(arrays[1], nullptr) << "the output is left as it was";
    EXPECT_EQ(kArray1_Construct(&arrays[2], kTypeOf(k8u), 1, alloc), kOK);
    EXPECT_EQ(kFault_Count("kArray1_Construct"), 3u) << "an armed call is counted";
    EXPECT_EQ(kFault_Count("kArray2_Construct"), 0u);
    for (kArray1 a : arrays) EXPECT_EQ(kObject_Destroy(a), kOK);
}

TEST_F(CoreFaultTest, CountingAndReset)
{
    kFault_SetCounting(kTRUE);
    char text[8];
    kStrPrintf(text, sizeof(text), "%d", 1);
    kStrPrintf(text, sizeof(text), "%d", 2);
    EXPECT_EQ(kFault_Count("kStrPrintf"), 2u);
    EXPECT_EQ(kFault_Count("kStrPrintvf"), 0u) << "one count per call, not per layer";

    kFault_Arm("kStrCopy", 1, kERROR_IO);
    kFault_Reset();
    EXPECT_EQ(kFault_Count("kStrPrintf"), 0u);
    EXPECT_EQ(kStrCopy(text, sizeof(text), "ok"), kOK) << "reset disarms";
    EXPECT_EQ(kFault_Count("kStrCopy"), 1u) << "counting stays on across a reset";

    kFault_SetCounting(kFALSE);
    kStrCopy(text, sizeof(text), "ok");
    EXPECT_EQ(kFault_Count("kStrCopy"), 1u);
    EXPECT_EQ(xk::faultActive.load(), 0);
}

TEST_F(CoreFaultTest, SeveralArmsOnOneCall)
{
    kFault_Arm("kObject_Share", 1, kERROR_STATE);
    kFault_Arm("kObject_Share", 3, kERROR_BUSY);
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "", alloc), kOK);
    EXPECT_EQ(kObject_Share(s), kERROR_STATE);
    EXPECT_EQ(kObject_Share(s), kOK);
    EXPECT_EQ(kObject_Share(s), kERROR_BUSY);
    EXPECT_EQ(kObject_RefCount(s), 2);
    EXPECT_EQ(kObject_Destroy(s), kOK);
    EXPECT_EQ(kObject_Destroy(s), kOK);
}

TEST_F(CoreFaultTest, AllocationFailureInsideAConstructorLeavesNothingBehind)
{
    // The second allocation is the item buffer, after the object itself.
    kFault_Arm("kAlloc_GetZero", 2, kERROR_MEMORY);
    kArray2 array = nullptr;
    EXPECT_EQ(kArray2_Construct(&array, kTypeOf(k16s), 4, 4, alloc), kERROR_MEMORY);
    EXPECT_EQ(array, nullptr);
    // TearDown checks that the half-built object was freed.
}

/* ---- null handles ----------------------------------------------------------------------------- */

TEST(CoreNullHandleTest, OperationsGiveParameterErrorAndGettersZero)
{
    k32s item = 0;
    kPointer out = nullptr;
    const std::vector<std::pair<const char*, std::function<kStatus()>>> operations = {
        {"kObject_Share", [] { return kObject_Share(nullptr); }},
        {"kObject_Clone", [&] { return kObject_Clone(&out, nullptr, nullptr); }},
        {"xkObject_CloneImpl", [&] { return xkObject_CloneImpl(&out, nullptr, nullptr, nullptr); }},
        {"kAlloc_Get", [] { return kAlloc_Get(nullptr, 4, nullptr); }},
        {"kString_Set", [] { return kString_Set(nullptr, "x"); }},
        {"kString_Add", [] { return kString_Add(nullptr, "x"); }},
        {"kString_Setf", [] { return kString_Setf(nullptr, "%d", 1); }},
        {"kString_Construct", [] { return kString_Construct(nullptr, "x", nullptr); }},
        {"kArray1_Allocate", [] { return kArray1_Allocate(nullptr, kTypeOf(k8u), 1); }},
        {"kArray1_Assign", [] { return kArray1_Assign(nullptr, nullptr); }},
        {"kArray1_Zero", [] { return kArray1_Zero(nullptr); }},
        {"kArray1_SetItem", [&] { return kArray1_SetItem(nullptr, 0, &item); }},
        {"kArray1_Item", [&] { return kArray1_Item(nullptr, 0, &item); }},
        {"kArray2_Allocate", [] { return kArray2_Allocate(nullptr, kTypeOf(k8u), 1, 1); }},
        {"kArray2_Assign", [] { return kArray2_Assign(nullptr, nullptr); }},
        {"xkArray2_Assign", [] { return xkArray2_Assign(nullptr, nullptr); }},
        {"kArray2_Zero", [] { return kArray2_Zero(nullptr); }},
        {"kArray2_SetItem", [&] { return kArray2_SetItem(nullptr, 0, 0, &item); }},
        {"kArray2_Item", [&] { return kArray2_Item(nullptr, 0, 0, &item); }},
        {"kArrayList_Allocate", [] { return kArrayList_Allocate(nullptr, kTypeOf(k8u), 1); }},
        {"kArrayList_Assign", [] { return kArrayList_Assign(nullptr, nullptr); }},
        {"kArrayList_Add", [&] { return kArrayList_Add(nullptr, &item); }},
        {"kArrayList_AddCount", [] { return kArrayList_AddCount(nullptr, 1); }},
        {"kArrayList_Insert", [&] { return kArrayList_Insert(nullptr, 0, &item); }},
        {"kArrayList_Remove", [] { return kArrayList_Remove(nullptr, 0, nullptr); }},
        {"kArrayList_RemoveLast", [] { return kArrayList_RemoveLast(nullptr, nullptr); }},
        {"kArrayList_Clear", [] { return kArrayList_Clear(nullptr); }},
        {"kArrayList_Purge", [] { return kArrayList_Purge(nullptr); }},
        {"kArrayList_Reserve", [] { return kArrayList_Reserve(nullptr, 4); }},
        {"kArrayList_Resize", [] { return kArrayList_Resize(nullptr, 4); }},
        {"kArrayList_SetItem", [&] { return kArrayList_SetItem(nullptr, 0, &item); }},
        {"kArrayList_Item", [&] { return kArrayList_Item(nullptr, 0, &item); }},
        {"kMap_Add", [&] { return kMap_Add(nullptr, &item, &item); }},
        {"kMap_Replace", [&] { return kMap_Replace(nullptr, &item, &item); }},
        {"kMap_Find", [&] { return kMap_Find(nullptr, &item, &item); }},
        {"kMap_Remove", [&] { return kMap_Remove(nullptr, &item, nullptr, nullptr); }},
        {"kMap_Purge", [] { return kMap_Purge(nullptr); }},
        {"kMap_Clear", [] { return kMap_Clear(nullptr); }},
        {"kList_Add", [&] { return kList_Add(nullptr, &item, nullptr); }},
        {"kList_Remove", [] { return kList_Remove(nullptr, nullptr); }},
        {"kList_Purge", [] { return kList_Purge(nullptr); }},
        {"kImage_Allocate", [] { return kImage_Allocate(nullptr, kTypeOf(k8u), 1, 1); }},
        {"kImage_Zero", [] { return kImage_Zero(nullptr); }},
        {"kImage_Assign", [] { return kImage_Assign(nullptr, nullptr); }},
        {"xkAssembly_AddDependency", [] { return xkAssembly_AddDependency(nullptr, nullptr); }},
        {"xkAssembly_AddType", [] { return xkAssembly_AddType(nullptr, nullptr, "x"); }},
        {"xkAssembly_Finalize", [] { return xkAssembly_Finalize(nullptr); }},
        {"xkAssembly_VRelease", [] { return xkAssembly_VRelease(nullptr); }},
        {"xkAssembly_AddClass", [&] { return xkAssembly_AddClass(nullptr, reinterpret_cast<kType*>(&out), "C", nullptr, nullptr, 64); }},
        {"xkType_AddVMethod", [] { return xkType_AddVMethod(nullptr, 0, nullptr, "V"); }},
        {"xkType_AddStatic", [] { return xkType_AddStatic(nullptr, 4, nullptr, nullptr); }},
        {"kStrPrintf", [] { return kStrPrintf(nullptr, 4, "x"); }},
        {"kStrCopy", [] { return kStrCopy(nullptr, 4, "x"); }},
        {"kStrToLower", [] { return kStrToLower(nullptr); }},
    };
    for (const auto& op : operations)
    {
        EXPECT_EQ(op.second(), kERROR_PARAMETER) << op.first;
    }

    EXPECT_EQ(kObject_Destroy(nullptr), kOK);
    EXPECT_EQ(kObject_Dispose(nullptr), kOK);

    EXPECT_EQ(kObject_Type(nullptr), nullptr);
    EXPECT_EQ(kObject_RefCount(nullptr), 0);
    EXPECT_FALSE(kObject_IsLive(nullptr));
    EXPECT_STREQ(kString_Chars(nullptr), "");
    EXPECT_EQ(kString_Length(nullptr), 0u);
    EXPECT_EQ(kArray1_At(nullptr, 0), nullptr);
    EXPECT_EQ(kArray1_Length(nullptr), 0u);
    EXPECT_EQ(kArray2_At(nullptr, 0, 0), nullptr);
    EXPECT_EQ(kArray2_Length(nullptr, 1), 0u);
    EXPECT_EQ(kArray2_ItemType(nullptr), nullptr);
    EXPECT_EQ(kArrayList_Count(nullptr), 0u);
    EXPECT_EQ(kArrayList_Data(nullptr), nullptr);
    EXPECT_EQ(kMap_Count(nullptr), 0u);
    EXPECT_EQ(kMap_First(nullptr), nullptr);
    EXPECT_EQ(kList_Count(nullptr), 0u);
    EXPECT_EQ(kList_AtIndex(nullptr, 0), nullptr);
    EXPECT_EQ(kImage_Data(nullptr), nullptr);
    EXPECT_EQ(kImage_Width(nullptr), 0u);
    EXPECT_EQ(kAssembly_Name(nullptr), nullptr);
    EXPECT_EQ(kType_Size(nullptr), 0u);
    EXPECT_EQ(kType_VMethodAt(nullptr, 0), nullptr);
    EXPECT_EQ(kCountingAlloc_Blocks(nullptr), 0);
}

TEST(CoreNullHandleTest, AHandleOfAnotherKindIsRefused)
{
    kString text = nullptr;
    ASSERT_EQ(kString_Construct(&text, "not an array", nullptr), kOK);
    k8u item = 1;
    EXPECT_EQ(kArray2_SetItem(text, 0, 0, &item), kERROR_PARAMETER);
    EXPECT_EQ(kArray2_At(text, 0, 0), nullptr);
    EXPECT_EQ(kArrayList_Count(text), 0u);
    EXPECT_EQ(kMap_Purge(text), kERROR_PARAMETER);
    EXPECT_EQ(kObject_Destroy(text), kOK);
}
}
