/* kestrel's module, registration, description, instance set-up and release, configuration,
 * visibility and data output region. */
#include "kestrel/ReliefRig.h"

#include <kestrel/kestrel.h>

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kAssembly.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ReliefTest;

namespace
{
// A flat 4 by 3 grid with height 0 throughout. The tests here need a source grid to construct a
// rig, but none of them runs a frame over it.
Surface SmallRange()
{
    return MakeSurface(4, 3, {1.0, 1.0, 0.01}, {0.0, 0.0, 0.0}, [](kSize, kSize) { return (k16s)0; });
}

/* The define order, written from its rule: 0, 2, 4, 42, 1, 3, 104, 106, 5..41, 43..102, 105, 103. */
std::vector<k16s> ExpectedOrder()
{
    // The pieces add up to 8 + 37 + 60 + 2 = 107 entries, a permutation of 0 to 106. That is the
    // count expected in the ReplaceDefineTableOrder trace entry, so a changed range here must keep
    // the total.
    std::vector<k16s> order = {0, 2, 4, 42, 1, 3, 104, 106};
    for (k16s i = 5; i <= 41; ++i) order.push_back(i);
    for (k16s i = 43; i <= 102; ++i) order.push_back(i);
    order.push_back(105);
    order.push_back(103);
    return order;
}

// The order matters as well as the names, because the trace is compared entry by entry. The list
// has eleven names, and the failing-step test relies on that number to hit the last display mode
// call.
const std::vector<std::string> kHidden = {"SensorConfig34",  "SensorConfig38",  "SensorConfig134", "SensorConfig138",
                                          "SensorConfig234", "SensorConfig238", "SensorConfig334", "SensorConfig336",
                                          "SensorConfig337", "SensorConfig338", "GlobalConfig52"};

}

TEST(KestrelModule, AssemblyAndClass)
{
    const QdkHost::Module& module = Module();
    EXPECT_EQ(module.assemblyVersion, "1.0.0.3");
    EXPECT_EQ(module.platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(module.assembly), "XoAsm_QdkMultiAxesAlignment");
    ASSERT_EQ(kAssembly_DependencyCount(module.assembly), 3u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 0)), "QdkLib");
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 1)), "RflLib");
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 2)), "RfIoLib");

    const kType type = Type().type;
    ASSERT_EQ(kAssembly_TypeCount(module.assembly), 1u);
    EXPECT_EQ(kAssembly_TypeAt(module.assembly, 0), type);
    EXPECT_STREQ(kType_Name(type), "QdkMultiAxesAlignment");
    EXPECT_STREQ(kType_Name(kType_Base(type)), "QdkTool");
    // The registered size has to equal the struct's, so a field added to the class shows up here
    // if the registration does not follow.
    EXPECT_EQ(kType_Size(type), sizeof(QdkMultiAxesAlignmentClass));
    EXPECT_EQ(Type().name, "SensorAlignmentRxyz");
    EXPECT_NE(kType_Static(type), nullptr);

    const struct
    {
        kSize index;
        const char* name;
    } slots[] = {
        {0, "VRelease"},
        {11, "VInit"},
        {9, "VName"},
        {10, "VDescribe"},
        {22, "VNewToolConfigInstanced"},
        {13, "VNewMeasurementConfig"},
        {26, "VUpdateConfigInstanced"},
        {19, "VStart"},
        {20, "VStop"},
        {21, "VProcess"},
        {18, "VIsVisible"},
        {27, "VCalcDataOutputRegionInstanced"},
    };
    // The table is keyed by slot number, not sorted. The null check comes first because two null
    // entries would otherwise only be reported as equal to each other.
    for (const auto& slot : slots)
    {
        SCOPED_TRACE(slot.name);
        ASSERT_NE(kType_VMethodAt(type, slot.index), nullptr);
        // Every slot is the module's own, not the base's.
        EXPECT_NE(kType_VMethodAt(type, slot.index), kType_VMethodAt(kType_Base(type), slot.index));
        EXPECT_STREQ(kType_VMethodNameAt(type, slot.index), slot.name);
    }
    // Slot 23 is not in the table above and has to stay null.
    EXPECT_EQ(kType_VMethodAt(type, 23), nullptr);
}

TEST(KestrelModule, ReliefAssembliesAreShared)
{
    kAssembly io = kNULL;
    ASSERT_EQ(RfIoLib_Construct(&io), kOK);
    // Compares handles, not names: Construct must yield the very assembly that the module depends
    // on, and its own dependency must be the module's RflLib, so that no second copy is in use.
    EXPECT_EQ(io, kAssembly_DependencyAt(Module().assembly, 2));
    EXPECT_STREQ(kAssembly_Name(io), "RfIoLib");
    ASSERT_EQ(kAssembly_DependencyCount(io), 1u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(io, 0)), "RflLib");
    EXPECT_EQ(kAssembly_DependencyAt(io, 0), kAssembly_DependencyAt(Module().assembly, 1));
    EXPECT_EQ(xkAssembly_VRelease(io), kOK);
}

TEST(KestrelDescribe, BuildsTheClassElementOnce)
{
    DropClassElement();
    // Opened after the drop, because DropClassElement may itself run the program's first
    // description, whose calls would otherwise land in this trace.
    TraceScope trace;
    QdkToolInfo info = kNULL;
    ASSERT_EQ(Describe(&info), kOK);

    std::vector<std::string> expected = {"Construct", "CreateBuildInTree(7016)", "ReplaceDefineTableOrder(107)",
                                         "ExportDefineItems(1)"};
    // One entry per hidden name, in list order, between the export and the final write: 4 + 11 + 1
    // = 16 entries in all.
    for (const std::string& name : kHidden) expected.push_back("ChangeDefineDisplayMode(" + name + ",0)");
    expected.push_back("WriteToolInfo");
    EXPECT_EQ(trace.Take(), expected);

    const QdkReliefIO element = *ClassSlot();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(QdkReliefIO_TreeId(element), 7016);
    EXPECT_TRUE(QdkReliefIO_DefineItemsExported(element));
    const std::vector<k16s> order = ExpectedOrder();
    ASSERT_EQ(QdkReliefIO_DefineOrderCount(element), order.size());
    for (kSize k = 0; k < order.size(); ++k) EXPECT_EQ(QdkReliefIO_DefineOrderAt(element, k), order[k]) << k;

    // The information carries the library's parameters in define order, and the adapter's flags.
    std::vector<std::string> keys;
    // Each entry of order is an item number, so the keys come out in define order: position 3
    // holds the key of item 42, not of item 3.
    for (k16s item : order) keys.emplace_back(QdkReliefIO_DefineItemKey(element, (kSize)item));
    EXPECT_EQ(ParamKeys(info), keys);
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SensorAlignmentRxyz");
    EXPECT_TRUE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_TRUE(QdkToolInfo_IsInternal(info));
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    EXPECT_EQ(QdkToolInfo_MeasurementCount(info), 5u);
    EXPECT_EQ(QdkToolInfo_DataOutputCount(info), 1u);

    // The total and the names together pin the set. With eleven hidden items counted over the
    // whole table and eleven distinct names found hidden, no other item can be hidden.
    kSize hidden = 0;
    for (kSize i = 0; i < QdkReliefIO_DefineItemCount(element); ++i)
        hidden += QdkReliefIO_DefineDisplayMode(element, QdkReliefIO_DefineItemKey(element, i)) == 0;
    EXPECT_EQ(hidden, kHidden.size());
    for (const std::string& name : kHidden) EXPECT_EQ(QdkReliefIO_DefineDisplayMode(element, name.c_str()), 0) << name;

    // A second description keeps the element and writes nothing more.
    QdkToolInfo second = kNULL;
    ASSERT_EQ(Describe(&second), kOK);
    EXPECT_TRUE(trace.Take().empty());
    EXPECT_EQ(*ClassSlot(), element);
    // Parameters are written only along with a new class element, so this information has none,
    // while the two flags are set on each description.
    EXPECT_EQ(QdkParamsInfo_Count(QdkToolInfo_Params(second)), 0u);
    EXPECT_TRUE(QdkToolInfo_AutoVersionEnabled(second));
    EXPECT_TRUE(QdkToolInfo_IsInternal(second));

    kObject_Destroy(second);
    kObject_Destroy(info);
}

TEST(KestrelDescribe, FailingStepsDropTheClassElement)
{
    // The first six calls belong to building the class element, and a failure in one of them must
    // leave the slot empty. The last two act on the information once the element is complete, so
    // it stays. The count of 11 lets ten display mode changes succeed and fails the last one.
    const struct
    {
        const char* call;
        k64u nth;
        bool elementKept;
    } cases[] = {
        {"QdkReliefIO_Construct", 1, false},
        {"QdkReliefIO_CreateBuildInTree", 1, false},
        {"QdkReliefIO_ReplaceDefineTableOrder", 1, false},
        {"QdkReliefIO_ExportDefineItems", 1, false},
        {"QdkReliefIO_ChangeDefineDisplayMode", 11, false},
        {"QdkReliefIO_WriteToolInfo", 1, false},
        {"QdkToolInfo_EnableAutoVersion", 1, true},
        {"QdkToolInfo_SetInternal", 1, true},
    };
    Redescribe();
    // Counted with one class element in place. The Redescribe after the loop restores that state,
    // so an equal count at the end means that none of the failed descriptions left an object
    // behind.
    const kSize live = kObject_LiveCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        DropClassElement();
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kInjected);
        QdkToolInfo info = kNULL;
        EXPECT_EQ(Describe(&info), kInjected);
        kFault_Reset();
        kObject_Destroy(info);
        EXPECT_EQ(*ClassSlot() != kNULL, c.elementKept);
        // The next description starts afresh (or keeps the element it built).
        ASSERT_EQ(Describe(&info), kOK);
        kObject_Destroy(info);
        EXPECT_NE(*ClassSlot(), nullptr);
        EXPECT_EQ(QdkReliefIO_TreeId(*ClassSlot()), 7016);
    }
    Redescribe();
    EXPECT_EQ(kObject_LiveCount(), live);

    // Called straight through the type's slot, so that the null argument reaches the method's own
    // check.
    auto describe = Method<QdkToolVDescribeFx>(QDK_METHOD_VDESCRIBE);
    EXPECT_EQ(describe(kNULL), kERROR_PARAMETER);
}

TEST(KestrelInstance, InitCopiesTheClassSetUp)
{
    Redescribe();
    Rig rig(SmallRange());
    const QdkReliefIO element = rig.Element();
    ASSERT_NE(element, nullptr);
    // The instance must own a separate element with the same contents, not share the one in the
    // class slot.
    EXPECT_NE(element, *ClassSlot());
    EXPECT_EQ(QdkReliefIO_TreeId(element), 7016);
    // Position 3 holds 42 only after the reordering, so this tells a copied define order from the
    // plain one.
    EXPECT_EQ(QdkReliefIO_DefineOrderAt(element, 3), 42);
    EXPECT_EQ(QdkReliefIO_DefineDisplayMode(element, "GlobalConfig52"), 0);
    EXPECT_EQ(QdkReliefIO_DefineDisplayMode(element, "GlobalConfig50"), 1);
}

TEST(KestrelInstance, FailingInitReleasesEverything)
{
    Redescribe();
    const struct
    {
        const char* call;
        kStatus expected;
        bool dropClass;
    } cases[] = {
        {"QdkTool_VInit", kInjected, false},
        {"QdkReliefIO_Construct", kInjected, false},
        {"QdkReliefIO_Assign", kInjected, false},
        {nullptr, kERROR, true},   // no class element
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call ? c.call : "no class element");
        // Dropped before the live count is taken; otherwise the destroyed class element would make
        // the counts differ.
        if (c.dropClass) DropClassElement();
        const kSize live = kObject_LiveCount();
        const k64u released = QdkDriver_BaseReleaseCount();
        kFault_Reset();
        if (c.call) kFault_Arm(c.call, 1, kInjected);
        QdkTool tool = kNULL;
        EXPECT_EQ(QdkDriver_ConstructTool(&tool, Type().type, Info(), kNULL, kNULL), c.expected);
        kFault_Reset();
        EXPECT_EQ(tool, nullptr);
        EXPECT_EQ(kObject_LiveCount(), live);
        // The base is released whenever it was initialised.
        EXPECT_EQ(QdkDriver_BaseReleaseCount() - released, std::strcmp(c.call ? c.call : "", "QdkTool_VInit") ? 1u : 0u);
    }
    // The last case leaves the slot empty, and later instances cannot be constructed without a
    // class element.
    Redescribe();
}

TEST(KestrelInstance, ReleaseFreesTheBaseEvenWhenTheElementFails)
{
    ExpectFailingElementReleaseStillReleasesTheBase();
}

TEST(KestrelConfig, NewAndUpdatedConfigurations)
{
    Redescribe();
    // Captures before the rig exists, so that the check for an empty log also covers its
    // construction.
    LogCapture log;
    TraceScope trace;
    Rig rig(SmallRange());
    const std::vector<std::string> made = trace.Take();
    // Only the two updates that end the construction are compared; what the set-up recorded before
    // them is left out. Take also empties the trace, so the next check sees a single update.
    const std::vector<std::string> tail(made.end() - 2, made.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"UpdateConfig(0)", "UpdateConfig(1)"}));
    EXPECT_TRUE(log.Lines().empty());

    for (const std::string& name : kHidden) EXPECT_FALSE(QdkParam_Used(rig.Param(name))) << name;
    EXPECT_TRUE(QdkParam_Used(rig.Param("GlobalConfig50")));
    EXPECT_TRUE(QdkParam_Used(rig.Param("SensorConfig30")));
    EXPECT_EQ(QdkParam_AsInt(rig.Param("GlobalConfig53")), 1);

    // A value outside its limits is clamped by the library, which says so; the log gets its text.
    EXPECT_EQ(rig.SetInt("GlobalConfig53", 0), kOK);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"UpdateConfig(1)"});
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "QdkLog: Relief: Frame Count 0 is outside 1 to 64, 1 is used");
    EXPECT_EQ(QdkParam_AsInt(rig.Param("GlobalConfig53")), 1);
    EXPECT_EQ(QdkReliefIO_FrameCount(rig.Element()), 1);

    log.Clear();
    EXPECT_EQ(rig.SetInt("GlobalConfig53", 5), kOK);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(QdkReliefIO_FrameCount(rig.Element()), 5);

    kFault_Reset();
    kFault_Arm("QdkReliefIO_UpdateConfig", 1, kInjected);
    // An error from the library's update has to come back unchanged as the method's status.
    EXPECT_EQ(rig.Update(), kInjected);
    kFault_Reset();

    auto update = Method<QdkToolVUpdateConfigInstancedFx>(QDK_METHOD_VUPDATE_CONFIG_INSTANCED);
    auto fresh = Method<QdkToolVNewToolConfigInstancedFx>(QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED);
    EXPECT_EQ(update(rig.Tool(), kNULL), kERROR_PARAMETER);
    EXPECT_EQ(update(kNULL, rig.Config()), kERROR_PARAMETER);
    EXPECT_EQ(fresh(rig.Tool(), kNULL), kERROR_PARAMETER);
    EXPECT_EQ(fresh(kNULL, rig.Config()), kERROR_PARAMETER);

    // A new configuration puts the defaults back.
    EXPECT_EQ(fresh(rig.Tool(), rig.Config()), kOK);
    EXPECT_EQ(QdkParam_AsInt(rig.Param("GlobalConfig53")), 1);
}

TEST(KestrelVisibility, HandsTheFieldOfViewToTheClassElement)
{
    Redescribe();
    // Only the addresses of these variables matter: three distinct pointers show which argument
    // ends up where. The first and third are expected in the class element.
    int first = 0, second = 0, third = 0;
    kPointer gotFirst = nullptr, gotThird = nullptr;
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, &first, &second, &third), kOK);
    ASSERT_EQ(QdkReliefIO_SensorFov(*ClassSlot(), &gotFirst, &gotThird), kOK);
    EXPECT_EQ(gotFirst, &first);
    EXPECT_EQ(gotThird, &third);

    // Without a first argument nothing is handed on.
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, nullptr, &second, &second), kOK);
    ASSERT_EQ(QdkReliefIO_SensorFov(*ClassSlot(), &gotFirst, &gotThird), kOK);
    EXPECT_EQ(gotFirst, &first);

    kFault_Reset();
    kFault_Arm("QdkReliefIO_SetSensorFov", 1, kInjected);
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, &first, &second, &third), kInjected);
    kFault_Reset();

    DropClassElement();
    // Without a class element the method has nowhere to put the pointers, yet it reports success,
    // unlike the construction of an instance, which fails with kERROR.
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, &first, &second, &third), kOK);
    Redescribe();
}

TEST(KestrelDataOutputRegion, ZeroLengthTakesTheWidth)
{
    const struct
    {
        k64f length;
        bool changed;
    } cases[] = {{0.0, true}, {0.000009, true}, {-2.0, true}, {0.00001, false}, {3.5, false}};
    Redescribe();
    Rig rig(SmallRange());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        // Built anew for each case because the method edits it in place. With length 0.0 and width
        // 12.0, length becomes 12.0 and y takes the 1.5 of x; with 3.5 both keep their values. The
        // remaining fields must never change.
        QdkRegion3d64f region{1.5, -4.0, 0.5, 12.0, c.length, 2.0, 30.0};
        EXPECT_EQ(QdkDriver_CalcDataOutputRegionInstanced(rig.Tool(), nullptr, &region), kOK);
        EXPECT_EQ(region.x, 1.5);
        EXPECT_EQ(region.y, c.changed ? 1.5 : -4.0);
        EXPECT_EQ(region.length, c.changed ? 12.0 : c.length);
        EXPECT_EQ(region.width, 12.0);
        EXPECT_EQ(region.z, 0.5);
        EXPECT_EQ(region.height, 2.0);
        EXPECT_EQ(region.zAngle, 30.0);
    }
    EXPECT_EQ(QdkDriver_CalcDataOutputRegionInstanced(rig.Tool(), nullptr, nullptr), kERROR_PARAMETER);
}
