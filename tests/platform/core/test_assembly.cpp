/* Assemblies, class registration, statics and versions. */
#include "CoreTestUtils.h"
#include <string>
#include <vector>

namespace
{
/* ---- a module's assembly, written as a module writes it --------------------------------------- */

kAssembly depSlot = nullptr;
// Status handed back by Dep_Construct before it looks at the slot, so a test can make the
// dependency fail with no assembly built.
kStatus depFailure = kOK;
// Rises on entry to Dep_Construct, so failed calls and calls answered from the slot count too.
int depConstructs = 0;

// Has the form that xkAssembly_AddDependency takes. The slot's address goes to
// xkAssembly_ConstructInternal, which fills it, and the release empties it again; this function
// just reads it.
kStatus Dep_Construct(kAssembly* assembly)
{
    ++depConstructs;
    if (depFailure != kOK) return depFailure;
    if (depSlot)
    {
        // The new holder needs its own reference. Without it, the first of two holders to destroy
        // the assembly would take it from the other.
        xkAtomic32s_IncrementImpl(&xkObject_Header(depSlot)->refCount);
        *assembly = depSlot;
        return kOK;
    }
    kAssembly a = nullptr;
    kStatus status = xkAssembly_ConstructInternal(&a, &depSlot, "CoreTestDep", kVersion_Create(1, 0, 0, 0), kPlatform_Version());
    if (status != kOK) return status;
    status = xkAssembly_Finalize(a);
    if (status != kOK)
    {
        // The output has not been written yet, so after this release the caller's variable keeps
        // its old value.
        xkAssembly_VRelease(a);
        return status;
    }
    *assembly = a;
    return kOK;
}

// Log of registrar, static init and release calls in the order they ran; SetUp clears it for each
// assembly test.
std::vector<std::string> calls;
// Written by RegisterBase and read by RegisterTool as its base, which is why the base must be
// registered first.
kType baseType = nullptr;
kType toolType = nullptr;
int staticReleases = 0;

kStatus BaseRelease(kObject) { calls.push_back("BaseRelease"); return kOK; }
const kChar* BaseName() { return "Base"; }
const kChar* ToolName() { return "Tool"; }

// Registers a 64-byte class with no base named and binds slots 0 and 9. AddClass must come first
// because it sets baseType, which both AddVMethod calls use.
kStatus RegisterBase(kAssembly assembly)
{
    calls.push_back("RegisterBase");
    kStatus status = xkAssembly_AddClass(assembly, &baseType, "CoreTestBase", nullptr, nullptr, 64);
    if (status != kOK) return status;
    status = xkType_AddVMethod(baseType, 0, reinterpret_cast<void*>(&BaseRelease), "VRelease");
    if (status != kOK) return status;
    return xkType_AddVMethod(baseType, 9, reinterpret_cast<void*>(&BaseName), "VName");
}

// Reads toolType from inside the callback, so the type handle must be stored before the init
// function runs.
kStatus ToolStaticInit()
{
    calls.push_back("StaticInit");
    EXPECT_NE(kType_Static(toolType), nullptr) << "the block exists when init runs";
    return kOK;
}

kStatus ToolStaticRelease()
{
    ++staticReleases;
    return kOK;
}

// Gives the base both as a type and by name. The 96 bytes leave room for the base's 64, and just
// slot 9 is bound again, so slot 0 has to come from the base.
kStatus RegisterTool(kAssembly assembly)
{
    calls.push_back("RegisterTool");
    kStatus status = xkAssembly_AddClass(assembly, &toolType, "CoreTestTool", baseType, "CoreTestBase", 96);
    if (status != kOK) return status;
    xkCheckBase("Xo", "CoreTestTool", "CoreTestBase", "CoreTestBase");
    status = xkType_AddStatic(toolType, 4, &ToolStaticInit, &ToolStaticRelease);
    if (status != kOK) return status;
    return xkType_AddVMethod(toolType, 9, reinterpret_cast<void*>(&ToolName), "VName");
}

kAssembly moduleSlot = nullptr;

// Returns a new reference to the module's assembly, building it on the first call. On failure the
// output is untouched and moduleSlot is empty again, so a later call can start over.
kStatus Module_Construct(kAssembly* assembly)
{
    if (moduleSlot)
    {
        xkAtomic32s_IncrementImpl(&xkObject_Header(moduleSlot)->refCount);
        *assembly = moduleSlot;
        return kOK;
    }
    kAssembly a = nullptr;
    kVersion version, platform;
    kStatus status = kVersion_Parse(&version, "0.0.0.8");
    // Nothing has been built at this point, so there is nothing to release; the same holds for the
    // next two returns.
    if (status != kOK) return status;
    if ((status = kVersion_Parse(&platform, "6.1.32.12")) != kOK) return status;
    if ((status = xkAssembly_ConstructInternal(&a, &moduleSlot, "XoAsm_CoreTestTool", version, platform)) != kOK) return status;
    // The chain stops at the first failure and status keeps that code. Order matters: the
    // dependency comes before the classes, the base before the tool, and finalizing comes last.
    if ((status = xkAssembly_AddDependency(a, &Dep_Construct)) != kOK ||
        (status = xkAssembly_AddType(a, &RegisterBase, "CoreTestBase")) != kOK ||
        (status = xkAssembly_AddType(a, &RegisterTool, "CoreTestTool")) != kOK ||
        (status = xkAssembly_Finalize(a)) != kOK)
    {
        // Also gives back the dependency's reference and empties moduleSlot, whichever step
        // failed.
        xkAssembly_VRelease(a);
        return status;
    }
    *assembly = a;
    return kOK;
}

// Resets the shared log and counters around each test and demands that both slots end up empty.
class CoreAssemblyTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        calls.clear();
        depFailure = kOK;
        depConstructs = 0;
        staticReleases = 0;
    }
    void TearDown() override
    {
        // A slot still filled here would hand its old assembly to the next test instead of letting
        // it build a new one.
        EXPECT_EQ(moduleSlot, nullptr);
        EXPECT_EQ(depSlot, nullptr);
        CoreTest::TearDown();
    }
};

TEST_F(CoreAssemblyTest, SlotIsFilledAndEmptiedWithTheLastReference)
{
    kAssembly a = nullptr;
    ASSERT_EQ(Module_Construct(&a), kOK);
    EXPECT_EQ(moduleSlot, a);
    EXPECT_TRUE(kObject_Is(a, kTypeOf(kAssembly)));
    EXPECT_STREQ(kAssembly_Name(a), "XoAsm_CoreTestTool");
    EXPECT_EQ(kVersion_Compare(kAssembly_Version(a), kVersion_Create(0, 0, 0, 8)), 0);
    EXPECT_EQ(kVersion_Compare(kAssembly_PlatformVersion(a), kPlatform_Version()), 0);
    EXPECT_TRUE(kAssembly_IsFinalized(a));
    ASSERT_EQ(kAssembly_DependencyCount(a), 1u);
    EXPECT_EQ(kAssembly_DependencyAt(a, 0), depSlot);
    // Dep_Construct gave out one reference and the module's assembly holds it, so the count is 1
    // although the test never took one.
    EXPECT_EQ(kObject_RefCount(depSlot), 1) << "the dependency's reference is kept";

    // A second construction shares the same assembly.
    kAssembly again = nullptr;
    ASSERT_EQ(Module_Construct(&again), kOK);
    EXPECT_EQ(again, a);
    // The second call took the slot branch, so the count went from 1 to 2 and no new assembly was
    // built.
    EXPECT_EQ(kObject_RefCount(a), 2);

    EXPECT_EQ(kObject_Destroy(again), kOK);
    EXPECT_EQ(moduleSlot, a) << "one reference is left";
    EXPECT_EQ(staticReleases, 0);

    EXPECT_EQ(kObject_Destroy(a), kOK);
    EXPECT_EQ(moduleSlot, nullptr);
    EXPECT_EQ(depSlot, nullptr) << "the dependency went with it";
    EXPECT_EQ(staticReleases, 1);
    EXPECT_EQ(kType_FindByName("CoreTestTool"), nullptr) << "its classes leave the name lookup";
}

TEST_F(CoreAssemblyTest, RegistrarsRunInOrderAndClassesInheritSlots)
{
    kAssembly a = nullptr;
    ASSERT_EQ(Module_Construct(&a), kOK);
    // Compares the whole log, so a registrar that ran twice or out of turn would fail here.
    EXPECT_EQ(calls, (std::vector<std::string>{"RegisterBase", "RegisterTool", "StaticInit"}));

    ASSERT_EQ(kAssembly_TypeCount(a), 2u);
    EXPECT_EQ(kAssembly_TypeAt(a, 0), baseType);
    EXPECT_EQ(kAssembly_TypeAt(a, 1), toolType);
    EXPECT_EQ(kType_Assembly(toolType), a);
    EXPECT_EQ(kType_FindByName("CoreTestTool"), toolType);
    EXPECT_STREQ(kType_Name(toolType), "CoreTestTool");
    EXPECT_EQ(kType_Size(toolType), 96u);
    EXPECT_EQ(kType_Base(toolType), baseType);
    EXPECT_TRUE(kType_Is(toolType, baseType));
    EXPECT_TRUE(kType_Is(toolType, kTypeOf(kObject)));

    EXPECT_EQ(kType_VMethodAt(toolType, 9), reinterpret_cast<void*>(&ToolName)) << "its own binding";
    EXPECT_EQ(kType_VMethodAt(baseType, 9), reinterpret_cast<void*>(&BaseName));
    EXPECT_EQ(kType_VMethodAt(toolType, 0), reinterpret_cast<void*>(&BaseRelease)) << "inherited";
    EXPECT_STREQ(kType_VMethodNameAt(toolType, 0), "VRelease");
    EXPECT_STREQ(kType_VMethodNameAt(toolType, 9), "VName");
    EXPECT_EQ(kType_VMethodAt(toolType, 10), nullptr);
    // The highest bound slot is 9, so the count is 10, and the unbound slots below it are counted
    // too.
    EXPECT_EQ(kType_VMethodCount(toolType), 10u);
    EXPECT_NE(kType_Static(toolType), nullptr);

    // An object of the tool class: zero-filled with the class size, released through the inherited slot 0.
    kObject tool = nullptr;
    ASSERT_EQ(xkObject_Construct(&tool, toolType, 0, alloc), kOK);
    // Matches the 96 bytes given in RegisterTool, not the base's 64.
    EXPECT_EQ(kCountingAlloc_Bytes(alloc), 96);
    EXPECT_TRUE(kObject_Is(tool, baseType));
    // The object goes before its assembly, because its release method is found through the class
    // registered there.
    EXPECT_EQ(kObject_Destroy(tool), kOK);
    EXPECT_EQ(calls.back(), "BaseRelease");
    EXPECT_EQ(kObject_Destroy(a), kOK);
}

TEST_F(CoreAssemblyTest, FailingDependencyReleasesTheHalfBuiltAssembly)
{
    depFailure = kERROR_NOT_FOUND;
    kAssembly a = nullptr;
    EXPECT_EQ(Module_Construct(&a), kERROR_NOT_FOUND);
    EXPECT_EQ(a, nullptr) << "the output is left as it was";
    EXPECT_EQ(moduleSlot, nullptr) << "the half-built assembly emptied its slot";
    EXPECT_TRUE(calls.empty()) << "no registrar ran";

    // A later call starts afresh.
    depFailure = kOK;
    ASSERT_EQ(Module_Construct(&a), kOK);
    EXPECT_EQ(moduleSlot, a);
    // One failing call and one successful call, as the counter rises before depFailure is tested.
    EXPECT_EQ(depConstructs, 2);
    EXPECT_EQ(kObject_Destroy(a), kOK);
}

TEST_F(CoreAssemblyTest, FailingStepAfterTheDependencyReleasesItToo)
{
    struct Case
    {
        const char* call;
        // Counted from 1: the value 1 fails the first call with that name.
        k64u nth;
    };
    // Each entry fails a step that comes after the dependency is held. For xkType_AddVMethod the
    // calls run BaseRelease, BaseName, ToolName, so the third is the tool's own binding.
    const Case cases[] = {
        {"xkAssembly_AddType", 2},
        {"xkAssembly_Finalize", 2},      // the dependency finalizes first
        {"xkAssembly_AddClass", 2},
        {"xkType_AddStatic", 1},
        {"xkType_AddVMethod", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Drops what the previous case armed, so that just this case's fault can fire.
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        kAssembly a = nullptr;
        EXPECT_EQ(Module_Construct(&a), kERROR_MEMORY);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(moduleSlot, nullptr);
        EXPECT_EQ(depSlot, nullptr) << "the dependency's reference was given back";
    }
}

TEST_F(CoreAssemblyTest, AddClassChecksItsArguments)
{
    kAssembly a = nullptr;
    // A null slot gives an assembly that no shared variable tracks, so the fixture's slot checks
    // are unaffected.
    ASSERT_EQ(xkAssembly_ConstructInternal(&a, nullptr, "CoreTestLoose", kVersion_Create(1, 2, 3, 4), kPlatform_Version()), kOK);
    kType type = nullptr;
    EXPECT_EQ(xkAssembly_AddClass(a, &type, "CoreTestSmall", kTypeOf(kString), "kString", 4), kERROR_PARAMETER) << "smaller than its base";
    EXPECT_EQ(xkAssembly_AddClass(a, &type, "CoreTestOrphan", nullptr, "NoSuchBase", 64), kERROR_NOT_FOUND);
    // A value type is refused as a base even though 64 bytes would be large enough.
    EXPECT_EQ(xkAssembly_AddClass(a, &type, "CoreTestValue", kTypeOf(k32s), "k32s", 64), kERROR_PARAMETER);
    EXPECT_EQ(type, nullptr);
    // With no base type given, the name alone is looked up; the same route failed above for an
    // unknown name.
    EXPECT_EQ(xkAssembly_AddClass(a, &type, "CoreTestByName", nullptr, "kString", 256), kOK);
    EXPECT_EQ(kType_Base(type), kTypeOf(kString));
    EXPECT_EQ(xkType_AddVMethod(type, 64, nullptr, "TooFar"), kERROR_PARAMETER);
    EXPECT_EQ(xkType_AddStatic(type, 8, nullptr, nullptr), kOK);
    EXPECT_EQ(xkType_AddStatic(type, 8, nullptr, nullptr), kERROR_ALREADY_EXISTS);
    // The assembly was never finalized, so it is released directly, as the error path of
    // Module_Construct does.
    EXPECT_EQ(xkAssembly_VRelease(a), kOK);
    EXPECT_FALSE(kObject_IsLive(a));
}

/* ---- versions --------------------------------------------------------------------------------- */

struct ParseCase
{
    const char* text;
    kStatus status;
    // Compared just for cases that succeed; the failing rows leave it zero.
    kVersion version;
};

TEST(CoreVersionTest, ParseFourParts)
{
    const ParseCase cases[] = {
        {"6.1.32.12", kOK, {6, 1, 32, 12}},
        {"0.0.0.8", kOK, {0, 0, 0, 8}},
        {"255.255.255.255", kOK, {255, 255, 255, 255}},
        {"1.0", kERROR_PARAMETER, {}},
        {"1.0.0.0.0", kERROR_PARAMETER, {}},
        {"1.0.0.256", kERROR_PARAMETER, {}},
        {"1.a.0.0", kERROR_PARAMETER, {}},
        {"1..0.0", kERROR_PARAMETER, {}},
        {"", kERROR_PARAMETER, {}},
        {" 1.0.0.0", kERROR_PARAMETER, {}},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        kVersion v = {9, 9, 9, 9};
        EXPECT_EQ(kVersion_Parse(&v, c.text), c.status);
        if (c.status == kOK) EXPECT_EQ(kVersion_Compare(v, c.version), 0);
        else EXPECT_EQ(kVersion_Compare(v, kVersion_Create(9, 9, 9, 9)), 0) << "unchanged on failure";
    }
    EXPECT_EQ(kVersion_Parse(nullptr, "1.2.3.4"), kERROR_PARAMETER);

    char text[16];
    EXPECT_EQ(kVersion_Format(kVersion_Create(6, 1, 32, 12), text, sizeof(text)), kOK);
    EXPECT_STREQ(text, "6.1.32.12");
    // The text has 9 characters and needs 10 bytes with its terminator, so 5 are too few.
    EXPECT_EQ(kVersion_Format(kVersion_Create(6, 1, 32, 12), text, 5), kERROR_OVERFLOW);
    // The leftmost differing part decides: 3 is below 4 in the third place, so the larger fourth
    // part does not count.
    EXPECT_LT(kVersion_Compare(kVersion_Create(1, 2, 3, 4), kVersion_Create(1, 2, 4, 0)), 0);
    EXPECT_GT(kVersion_Compare(kVersion_Create(2, 0, 0, 0), kVersion_Create(1, 9, 9, 9)), 0);
}

TEST(CoreVersionTest, PlatformVersionAndCompatibility)
{
    EXPECT_EQ(kVersion_Compare(kPlatform_Version(), kVersion_Create(6, 1, 32, 12)), 0);
    EXPECT_TRUE(kPlatform_IsCompatible(kVersion_Create(6, 1, 32, 12)));
    // The last two parts may differ from the platform's; the cases below show that a different
    // first or second part is refused.
    EXPECT_TRUE(kPlatform_IsCompatible(kVersion_Create(6, 1, 0, 0)));
    EXPECT_FALSE(kPlatform_IsCompatible(kVersion_Create(6, 2, 32, 12)));
    EXPECT_FALSE(kPlatform_IsCompatible(kVersion_Create(5, 1, 32, 12)));
}
}
