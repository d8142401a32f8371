/*
 * Exercises the static tool store, which keeps one fixed-size data block per tool type and tool
 * id, together with the ids that configurations carry in their "ToolUID" parameter. The fixture
 * replaces the global timer hook with a constant reading, so candidate ids are predictable and
 * collisions can be forced. A typical test registers a type through Describe, builds
 * configurations on it, lets NewToolConfig or UpdateConfig assign ids, then reads and writes
 * blocks under them. Registration has to come first, because a block cannot be stored for an
 * unknown type. The store and the timer settings are process-wide, so they are reset around each
 * fixture test.
 */
#include <QdkHelperLib/QhlStaticUtils.h>

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kCoreLib.h>
#include <kApi/kMap.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Kept at file scope because the timer hook is a plain function pointer and cannot carry a fixture
// object.
k64u fixedTicks = 0;
k64u FixedQuery() { return fixedTicks; }

// Two 4-byte integers followed by a double leave no padding on common ABIs, so whole blocks can be
// compared with memcmp. Adding a member that introduces padding would make those comparisons
// unreliable.
struct Block
{
    k32s a;
    k32s b;
    double c;
};

/* A tool type described with the static store, its configurations, and the timer held fixed. */
class StaticStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        query = xkCoreLib_timerQueryFx;
        multiplier = xkCoreLib_timerMultiplier;
        divider = xkCoreLib_timerDivider;
        xkCoreLib_timerQueryFx = FixedQuery;
        // With multiplier and divider both 1, the candidate id is just the reading modulo 2^31 -
        // 1, so the starting reading of 1000 gives candidate 1000.
        xkCoreLib_timerMultiplier = 1;
        xkCoreLib_timerDivider = 1;
        fixedTicks = 1000;
        QhlStaticUtils_DestroyStaticMap();
    }

    void TearDown() override
    {
        // Configurations were constructed from the tool infos, so they are destroyed before them.
        for (QdkToolCfg c : configs) kObject_Destroy(c);
        for (QdkToolInfo i : infos) kObject_Destroy(i);
        QhlStaticUtils_DestroyStaticMap();
        xkCoreLib_timerQueryFx = query;
        xkCoreLib_timerMultiplier = multiplier;
        xkCoreLib_timerDivider = divider;
    }

    // Also registers the type's block size and copy mode in the store, so tests can call SetStruct
    // right after it. The fixture owns the returned info.
    QdkToolInfo Describe(const char* type, int copyMode)
    {
        QdkToolInfo info = nullptr;
        EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
        EXPECT_EQ(QhlStaticUtils_Describe(info, type, sizeof(Block), copyMode), 1);
        infos.push_back(info);
        return info;
    }

    QdkToolCfg Config(QdkToolInfo info, const char* name)
    {
        QdkToolCfg config = nullptr;
        EXPECT_EQ(QdkToolCfg_Construct(&config, info, kNULL), kOK);
        EXPECT_EQ(QdkToolCfg_SetName(config, name), kOK);
        configs.push_back(config);
        return config;
    }

    static QdkParam Uid(QdkToolCfg config) { return QdkParams_Find(QdkToolCfg_Parameters(config), "ToolUID"); }

    /* What a copied tool looks like: another configuration carrying the same id. */
    QdkToolCfg CopyOf(QdkToolInfo info, QdkToolCfg original, const char* name)
    {
        QdkToolCfg copy = Config(info, name);
        // Overwrites the id directly, leaving two configurations with one id but different names
        // until UpdateConfig runs on the copy.
        QdkParam_SetInt(Uid(copy), QhlStaticUtils_GetToolUIDFromConfig(original));
        return copy;
    }

    kTimerQueryFx query;
    k64u multiplier, divider;
    // Every handle added here is destroyed in TearDown, so tests must not destroy them themselves.
    std::vector<QdkToolCfg> configs;
    std::vector<QdkToolInfo> infos;
};
}

TEST(StaticHash, ThirtyOneBasedInThirtyTwoBits)
{
    struct Case { const char* text; kSize hash; };
    const Case cases[] = {
        {"abc", 96354},                          // 97 * 31 * 31 + 98 * 31 + 99
        {"", 0},
        {nullptr, 0},
        {"\xff\xff", 8160},                      // bytes read as unsigned
        {"QdkUserTool.Instance-0042", 855452323},  // wraps in 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(QhlStaticUtils_HashStr(c.text), c.hash) << (c.text ? c.text : "null");
}

TEST_F(StaticStore, DescribeDeclaresTheOptionalId)
{
    QdkToolInfo info = Describe("Gauge", 1);
    QdkParamInfo p = QdkParamsInfo_Find(QdkToolInfo_Params(info), "ToolUID");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QdkParamInfo_Type(p), QDK_PARAM_TYPE_INT);
    EXPECT_STREQ(QdkParamInfo_Label(p), "ToolUID");
    EXPECT_EQ(QdkParamInfo_DefaultInt(p), 0);
    EXPECT_TRUE(QdkParamInfo_IsOptional(p));

    kSize size = 0;
    kText64 key = "Gauge";
    // An assertion rather than an expectation: the lookups below need an existing map.
    ASSERT_NE(QhlStaticUtils_StaticMapSizes, nullptr);
    EXPECT_EQ(kMap_Find(QhlStaticUtils_StaticMapSizes, key, &size), kOK);
    EXPECT_EQ(size, sizeof(Block));

    // A second registration changes nothing.
    EXPECT_EQ(QhlStaticUtils_ConstructToolStaticMap("Gauge", 3, 0), 1);
    EXPECT_EQ(kMap_Find(QhlStaticUtils_StaticMapSizes, key, &size), kOK);
    EXPECT_EQ(size, sizeof(Block));
    // The copy mode is held as the pointer value itself, so it is compared with a cast integer and
    // never dereferenced.
    kPointer mode = nullptr;
    EXPECT_EQ(kMap_Find(QhlStaticUtils_StaticMapCopying, key, &mode), kOK);
    EXPECT_EQ(mode, (kPointer)1);
}

TEST_F(StaticStore, CandidateIsTheTimerReadingModuloTheIdRange)
{
    struct Case { k64u ticks, multiplier, divider; k32s id; };
    const Case cases[] = {
        {12345, 3, 2, 18517},
        {(1ull << 62) + 5, 4, 1, 20},           // the product wraps in 64 bits
        {2147483647ull + 9, 1, 1, 9},
    };
    for (const Case& c : cases)
    {
        fixedTicks = c.ticks;
        xkCoreLib_timerMultiplier = c.multiplier;
        xkCoreLib_timerDivider = c.divider;
        EXPECT_EQ(QhlStaticUtils_ComputeToolUID("Gauge", "", 0), c.id) << c.ticks;
    }

    // Readings that are multiples of 2^31 - 1 would give 0, "no id".
    xkCoreLib_timerMultiplier = 1;
    xkCoreLib_timerDivider = 1;
    std::set<k32s> ids;
    // All four readings reduce to 0. The last one is repeated, so the substitute id cannot depend
    // on the reading alone: the same tick must still give two different ids.
    for (k64u ticks : {0ull, 2147483647ull, 2147483647ull * 5, 2147483647ull * 5})
    {
        fixedTicks = ticks;
        const k32s id = QhlStaticUtils_ComputeToolUID("Gauge", "", 0);
        EXPECT_GT(id, 0) << ticks;
        EXPECT_LT(id, 2147483647) << ticks;
        EXPECT_TRUE(ids.insert(id).second) << ticks;
    }
    // An unnamed tool records nothing.
    EXPECT_EQ(QhlStaticUtils_StaticMapNames, nullptr);
}

TEST_F(StaticStore, NewConfigurationsInOneTickGetDistinctIds)
{
    QdkToolInfo info = Describe("Gauge", 1);
    struct Case { const char* first; const char* second; };
    // The clock stays at 1000 for all six configurations, so they compete for one candidate. Empty
    // and equal names are included because a name alone cannot tell such tools apart.
    const Case cases[] = {{"A", "B"}, {"", ""}, {"Same", "Same"}};
    std::set<k32s> seen;
    for (const Case& c : cases)
    {
        QdkToolCfg one = Config(info, c.first), two = Config(info, c.second);
        EXPECT_EQ(QhlStaticUtils_NewToolConfig(one, "Gauge"), kOK);
        EXPECT_EQ(QhlStaticUtils_NewToolConfig(two, "Gauge"), kOK);
        const k32s a = QhlStaticUtils_GetToolUIDFromConfig(one), b = QhlStaticUtils_GetToolUIDFromConfig(two);
        EXPECT_NE(a, 0);
        EXPECT_NE(b, 0);
        EXPECT_NE(a, b) << c.first << " / " << c.second;
        EXPECT_TRUE(seen.insert(a).second);
        EXPECT_TRUE(seen.insert(b).second);
    }

    // With the reading at a multiple of 2^31 - 1 the id is still not 0.
    fixedTicks = 2147483647ull * 7;
    QdkToolCfg zero = Config(info, "Z");
    QhlStaticUtils_NewToolConfig(zero, "Gauge");
    EXPECT_NE(QhlStaticUtils_GetToolUIDFromConfig(zero), 0);
}

TEST_F(StaticStore, UnchangedNameKeepsItsId)
{
    QdkToolInfo info = Describe("Gauge", 1);
    QdkToolCfg config = Config(info, "Left edge");
    QhlStaticUtils_NewToolConfig(config, "Gauge");
    const k32s id = QhlStaticUtils_GetToolUIDFromConfig(config);
    for (int i = 0; i < 5; ++i)
    {
        // Moving the clock changes the candidate each round, so an id that was wrongly recomputed
        // would differ from the stored one.
        fixedTicks += 77;
        EXPECT_EQ(QhlStaticUtils_UpdateConfig(config, "Gauge"), kOK);
        EXPECT_EQ(QhlStaticUtils_GetToolUIDFromConfig(config), id);
        EXPECT_FALSE(QdkParam_Used(Uid(config)));   // hidden from the user
    }
}

TEST_F(StaticStore, CopiedToolGetsNewIdWithCopyOrZeroedBlock)
{
    struct Case { int copyMode; bool copied; };
    const Case cases[] = {{1, true}, {0, false}, {2, false}};
    for (const Case& c : cases)
    {
        // Each mode gets its own type name, since registering an existing type again would keep
        // its first copy mode.
        const std::string type = "Gauge" + std::to_string(c.copyMode);
        QdkToolInfo info = Describe(type.c_str(), c.copyMode);
        QdkToolCfg first = Config(info, "Tool");
        QhlStaticUtils_NewToolConfig(first, type.c_str());
        const k32s id = QhlStaticUtils_GetToolUIDFromConfig(first);
        const Block data{7, -3, 2.5};
        ASSERT_EQ(QhlStaticUtils_SetStruct(type.c_str(), id, &data), 1);

        // Same tick: the candidate is the first tool's live id, which must not be reused.
        QdkToolCfg copy = CopyOf(info, first, "Tool (copy)");
        QhlStaticUtils_UpdateConfig(copy, type.c_str());
        const k32s copyId = QhlStaticUtils_GetToolUIDFromConfig(copy);
        EXPECT_NE(copyId, id);
        EXPECT_NE(copyId, 0);

        // Filled with ones so that a zeroed block can be told from a buffer that was never
        // written.
        Block got{1, 1, 1};
        ASSERT_EQ(QhlStaticUtils_GetStruct(type.c_str(), copyId, &got), 1);
        const Block expected = c.copied ? data : Block{0, 0, 0};
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof(Block)), 0) << c.copyMode;

        Block original{};
        ASSERT_EQ(QhlStaticUtils_GetStruct(type.c_str(), id, &original), 1);
        EXPECT_EQ(std::memcmp(&original, &data, sizeof(Block)), 0);

        // The original, updated again, keeps its id.
        QhlStaticUtils_UpdateConfig(first, type.c_str());
        EXPECT_EQ(QhlStaticUtils_GetToolUIDFromConfig(first), id);
    }
}

TEST_F(StaticStore, BlocksByTypeAndId)
{
    Describe("Gauge", 1);
    // The fives act as a marker: a failed read must leave the caller's buffer alone.
    Block buffer{5, 5, 5};
    EXPECT_EQ(QhlStaticUtils_GetStruct("Gauge", 42, &buffer), 0);   // never had a block
    EXPECT_EQ(buffer.a, 5);
    EXPECT_EQ(QhlStaticUtils_SetStruct("Other", 42, &buffer), 0);  // unknown type
    EXPECT_EQ(QhlStaticUtils_CopyStruct("Gauge", 41, 42), 0);      // nothing to copy

    Block one{1, 2, 3};
    EXPECT_EQ(QhlStaticUtils_SetStruct("Gauge", 42, &one), 1);
    Block two{4, 5, 6};
    EXPECT_EQ(QhlStaticUtils_SetStruct("Gauge", 42, &two), 1);      // overwrites in place
    EXPECT_EQ(QhlStaticUtils_GetStruct("Gauge", 42, &buffer), 1);
    EXPECT_EQ(buffer.a, 4);
    EXPECT_EQ(QhlStaticUtils_CopyStruct("Gauge", 42, 43), 1);
    EXPECT_EQ(QhlStaticUtils_GetStruct("Gauge", 43, &buffer), 1);
    EXPECT_EQ(buffer.c, 6.0);

    // Names are cut to 63 characters: these two are one type.
    const std::string base(63, 'n');
    QhlStaticUtils_ConstructToolStaticMap((base + "A").c_str(), sizeof(Block), 1);
    EXPECT_EQ(QhlStaticUtils_SetStruct((base + "B").c_str(), 1, &one), 1);
    EXPECT_EQ(QhlStaticUtils_GetStruct(base.c_str(), 1, &buffer), 1);
    EXPECT_EQ(buffer.a, 1);
}

namespace
{
// Counts the blocks handed to the release callback; the callback itself frees nothing.
int released = 0;
void CountRelease(void*) { ++released; }
}

TEST_F(StaticStore, DroppingTheLastTypeForgetsEverything)
{
    QdkToolInfo info = Describe("Gauge", 1);
    Describe("Probe", 1);
    QdkToolCfg config = Config(info, "Tool");
    QhlStaticUtils_NewToolConfig(config, "Gauge");
    const k32s id = QhlStaticUtils_GetToolUIDFromConfig(config);
    const Block data{1, 2, 3};
    QhlStaticUtils_SetStruct("Gauge", id, &data);
    // No configuration carries this id. Blocks need only a registered type, and the second one
    // proves that the callback runs once per block.
    QhlStaticUtils_SetStruct("Gauge", id + 1, &data);

    released = 0;
    EXPECT_EQ(QhlStaticUtils_DestroyToolStaticMap("Gauge", CountRelease), 1);
    EXPECT_EQ(released, 2);
    EXPECT_NE(QhlStaticUtils_StaticMap, nullptr);   // "Probe" is still there
    Block buffer{};
    EXPECT_EQ(QhlStaticUtils_GetStruct("Gauge", id, &buffer), 0);

    // Removing the last type takes down all four maps, leaving null pointers rather than empty
    // maps. A null callback is accepted.
    EXPECT_EQ(QhlStaticUtils_ReleaseStatic("Probe", nullptr), 1);
    EXPECT_EQ(QhlStaticUtils_StaticMap, nullptr);
    EXPECT_EQ(QhlStaticUtils_StaticMapSizes, nullptr);
    EXPECT_EQ(QhlStaticUtils_StaticMapCopying, nullptr);
    EXPECT_EQ(QhlStaticUtils_StaticMapNames, nullptr);

    // The id is unknown now: the same tool gets a new one.
    QhlStaticUtils_ConstructToolStaticMap("Gauge", sizeof(Block), 1);
    // The configuration still carries its old id and the clock has not moved, so the candidate is
    // again 1000. The update must avoid the id the configuration already holds, even though the
    // store no longer knows it.
    EXPECT_EQ(QhlStaticUtils_UpdateConfig(config, "Gauge"), kOK);
    EXPECT_NE(QhlStaticUtils_GetToolUIDFromConfig(config), id);
    EXPECT_EQ(QhlStaticUtils_DestroyStaticMap(), 1);
    EXPECT_EQ(QhlStaticUtils_DestroyToolStaticMap("Gauge", nullptr), 1);   // no store: still 1
}

TEST_F(StaticStore, ConfigurationWithoutTheParameter)
{
    // Built without Describe, so it has no "ToolUID" parameter. It is added to the fixture's list
    // by hand so that TearDown destroys it.
    QdkToolInfo bare = nullptr;
    ASSERT_EQ(QdkToolInfo_Construct(&bare, kNULL), kOK);
    infos.push_back(bare);
    QdkToolCfg config = Config(bare, "Tool");
    EXPECT_EQ(QhlStaticUtils_NewToolConfig(config, "Gauge"), 0);
    EXPECT_EQ(QhlStaticUtils_UpdateConfig(config, "Gauge"), 0);
    // 0 means "no id", which is why no tool is ever given 0 as a real one.
    EXPECT_EQ(QhlStaticUtils_GetToolUIDFromConfig(config), 0);
    EXPECT_EQ(QhlStaticUtils_GetToolUID(nullptr), 0);
}
