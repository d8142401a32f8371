/*
 * Loads the tool module, describes its one tool type and builds the rig, trace reader and result
 * checks on top. Type and Info keep their values in function statics, so later callers share the
 * first result. The class element slot is shared by the whole program: DropClassElement empties it
 * and Redescribe fills it again, so a test that leaves it empty affects the next one.
 */
#include "kestrel/ReliefRig.h"

#include <Qdk/QdkToolCfg.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

namespace ReliefTest
{
namespace
{
const QdkHost::ModuleSet& Modules()
{
    return QdkTestRig::LoadModules({QDK_TOOL_MODULE});
}
}

const QdkHost::ToolType& Type()
{
    static const QdkHost::ToolType type = [] {
        const std::vector<QdkHost::ToolType> types = Modules().ToolTypes();
        // Thrown inside the initialiser, so the static stays unset and the next call tries again.
        if (types.size() != 1) throw std::runtime_error("the module should hold one tool type");
        return types.front();
    }();
    return type;
}

const QdkHost::Module& Module()
{
    Type();
    return Modules().Modules().front();
}

QdkToolInfo Info()
{
    static QdkToolInfo info = [] {
        QdkToolInfo made = kNULL;
        QdkTestRig::Check(QdkDriver_Describe(Type().type, &made, kNULL), "VDescribe");
        return made;   // kept to the end of the program
    }();
    return info;
}

QdkReliefIO* ClassSlot()
{
    return static_cast<QdkReliefIO*>(kType_Static(Type().type));
}

QdkReliefIO ElementOf(QdkTool tool)
{
    return *reinterpret_cast<QdkReliefIO*>(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass));
}

void DropClassElement()
{
    // Forces the cached first description before the slot is emptied. Parameters are written only
    // when the class element is built, so an information first made later, with an element already
    // in place, would carry none.
    Info();
    QdkReliefIO* slot = ClassSlot();
    ASSERT_NE(slot, nullptr);
    if (*slot)
    {
        ASSERT_EQ(kObject_Destroy(*slot), kOK);
    }
    *slot = kNULL;
}

kStatus Describe(QdkToolInfo* info)
{
    *info = kNULL;
    return QdkDriver_Describe(Type().type, info, kNULL);
}

void Redescribe()
{
    DropClassElement();
    QdkToolInfo info = kNULL;
    ASSERT_EQ(Describe(&info), kOK);
    kObject_Destroy(info);
    ASSERT_NE(*ClassSlot(), nullptr);
}

TraceScope::TraceScope()
{
    // The trace is one store for the program, so scopes must not nest: the end of an inner one
    // would switch off and empty the outer one's.
    QdkReliefIOTrace_Clear();
    QdkReliefIOTrace_Enable(kTRUE);
}

TraceScope::~TraceScope()
{
    QdkReliefIOTrace_Enable(kFALSE);
    QdkReliefIOTrace_Clear();
}

std::vector<std::string> TraceScope::Entries() const
{
    std::vector<std::string> entries;
    for (kSize i = 0; i < QdkReliefIOTrace_Count(); ++i) entries.emplace_back(QdkReliefIOTrace_At(i));
    return entries;
}

std::vector<std::string> TraceScope::Take()
{
    std::vector<std::string> entries = Entries();
    QdkReliefIOTrace_Clear();
    return entries;
}

// Qualified: inside the class the base's Info() accessor would be found first.
Rig::Rig(const Surface& range) : QdkTestRig::Rig(Type(), ReliefTest::Info(), range)
{
    EnableAll(true);
}

kStatus Rig::Update()
{
    return QdkDriver_UpdateConfig(Tool(), Config());
}

kStatus Rig::SetBool(const std::string& key, bool value)
{
    // Qualified to reach the base setter instead of calling itself. The status comes back through
    // Commit, which stores it in _updated.
    QdkTestRig::Rig::SetBool(key, value);
    return _updated;
}

kStatus Rig::SetInt(const std::string& key, k32s value)
{
    QdkTestRig::Rig::SetInt(key, value);
    return _updated;
}

kStatus Rig::SetFloat(const std::string& key, k64f value)
{
    QdkTestRig::Rig::SetFloat(key, value);
    return _updated;
}

std::unique_ptr<Frame> Rig::Run(const Surface* data, const std::vector<Anchor>& anchors)
{
    QdkTestRig::Inputs inputs;
    if (data) inputs.surfaces.push_back(QdkTestRig::InputOf(*data));
    inputs.anchors = anchors;
    return QdkTestRig::Rig::Run(inputs);
}

std::vector<k64f> Centroid(const Surface& s)
{
    k64f x = 0, y = 0, z = 0, n = 0;
    for (kSize r = 0; r < s.rows; ++r)
    {
        for (kSize c = 0; c < s.columns; ++c)
        {
            // -32768 marks a cell without a height. For a valid cell of 250 with offset.z 1 and
            // scale.z 0.01, z grows by 3.5.
            if (s.At(c, r) == -32768) continue;
            x += s.offset.x + c * s.scale.x;
            y += s.offset.y + r * s.scale.y;
            z += s.offset.z + s.At(c, r) * s.scale.z;
            ++n;
        }
    }
    return {x / n, y / n, z / n, n};
}

Surface Moved(Surface s, kPoint3d64f by)
{
    s.offset = {s.offset.x + by.x, s.offset.y + by.y, s.offset.z + by.z};
    return s;
}

void ExpectResults(const Frame& frame, const std::vector<k64f>& values)
{
    const std::vector<Result> results = frame.Results();
    ASSERT_EQ(results.size(), values.size());
    for (kSize i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ(results[i].index, (k32s)i);
        EXPECT_NEAR(results[i].value, values[i], 1e-9) << i;
        EXPECT_EQ(results[i].decision, 0) << i;
    }
}

kSize EmptySurfaces(const Frame& frame)
{
    kSize n = 0;
    for (const SentSurface& s : frame.Surfaces()) n += s.surface.columns == 0 && s.surface.rows == 0;
    return n;
}

void ExpectNoValidCell(const Frame& frame, kSize count)
{
    const std::vector<Result> results = frame.Results();
    ASSERT_EQ(results.size(), count);
    // Reads results 0 to 3, so count must be at least 4; later results are not looked at.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i].value, -DBL_MAX);
        EXPECT_EQ(results[i].decision, 2);
    }
    EXPECT_EQ(results[3].value, 0.0);
    EXPECT_EQ(results[3].decision, 0);
}

void ExpectFailingElementReleaseStillReleasesTheBase()
{
    Redescribe();
    const kSize live = kObject_LiveCount();
    QdkTool tool = kNULL;
    ASSERT_EQ(QdkDriver_ConstructTool(&tool, Type().type, Info(), kNULL, kNULL), kOK);
    // Taken while the tool exists, since afterwards this handle is the only way to reach the
    // element that the injected fault leaves behind.
    const QdkReliefIO element = ElementOf(tool);
    ASSERT_NE(element, nullptr);

    const k64u released = QdkDriver_BaseReleaseCount();
    kFault_Reset();
    kFault_Arm("kObject_Destroy", 1, kInjected);
    EXPECT_EQ(QdkDriver_DestroyTool(tool), kInjected);
    kFault_Reset();
    EXPECT_EQ(QdkDriver_BaseReleaseCount() - released, 1u);
    ASSERT_TRUE(kObject_IsLive(element));
    // Destroyed by hand: if the live count then returns to its earlier value, the element was the
    // only object left over.
    EXPECT_EQ(kObject_Destroy(element), kOK);
    EXPECT_EQ(kObject_LiveCount(), live);
}
}
