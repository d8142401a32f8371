// Keeps data blocks per tool type and tool id in maps that outlive the tool objects, and hands out
// the ids that find them. A type is registered first, which fixes its block size and copy mode;
// blocks can only be stored for a registered type. When a configuration is created or updated, its
// name and current id go through one function that keeps the id or makes a new one and carries the
// block over. Dropping the last type tears down the shared maps, and a later registration builds
// them again.
#define QO_SOURCE_PATH "QdkHelperLib/QhlStaticUtils"

#include <QdkHelperLib/QhlStaticUtils.h>

#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kCoreLib.h>
#include <kApi/kMap.h>
#include <kApi/kString.h>

#include <cstdint>
#include <unordered_set>

// This first map also stands for the whole store: while it is null, the functions below take the
// store as not built. The four maps are built together and destroyed together.
kMap QhlStaticUtils_StaticMap = kNULL;
kMap QhlStaticUtils_StaticMapSizes = kNULL;
kMap QhlStaticUtils_StaticMapCopying = kNULL;
kMap QhlStaticUtils_StaticMapNames = kNULL;

namespace
{
const char* const kToolUidKey = "ToolUID";
const k64u kIdModulus = 2147483647u;

/* Every id handed out or met in a configuration in this process. Ids given to unnamed tools are
 * not recorded in the name map, and two configurations can ask within one timer tick, so the
 * name map alone cannot keep ids apart. */
std::unordered_set<k32s>& IdsInUse()
{
    // The set is allocated once and not freed, so ids stay reserved after the maps are destroyed,
    // and it can still be used while static objects are torn down at exit.
    static std::unordered_set<k32s>* ids = new std::unordered_set<k32s>;
    return *ids;
}

/* The map key of a type name: cut to 63 characters. */
void TypeKey(const char* typeName, kText64 key)
{
    // Names that agree in their first 63 characters share one entry, and a null name counts as "".
    kStrCopy(key, sizeof(kText64), typeName ? typeName : "");
}

kMap BlockMapOf(const kText64 key)
{
    kMap blocks = kNULL;
    if (!QhlStaticUtils_StaticMap || kMap_Find(QhlStaticUtils_StaticMap, key, &blocks) != kOK) return kNULL;
    return blocks;
}

kSize SizeOf(const kText64 key)
{
    kSize size = 0;
    // 0 stands for an unknown type and the callers refuse it, so a type registered with size 0
    // holds no blocks.
    if (!QhlStaticUtils_StaticMapSizes || kMap_Find(QhlStaticUtils_StaticMapSizes, key, &size) != kOK) return 0;
    return size;
}

/* Frees every block of a block map (after release, when given) and the map itself. */
void DropBlocks(kMap blocks, void (*release)(void* block))
{
    if (!blocks) return;
    for (kMapItem item = kMap_First(blocks); item; item = kMap_Next(blocks, item))
    {
        // A block is separate memory from the map's items, so freeing it does not disturb the
        // walk; the map itself goes last.
        void* block = kMap_ValueAs_(blocks, item, kPointer);
        if (release) release(block);
        kMemFree(block);
    }
    kObject_Destroy(blocks);
}

bool Taken(k32s id)
{
    // 0 means "no id yet" in a configuration, so it counts as taken.
    if (id == 0) return true;
    if (IdsInUse().count(id)) return true;
    return QhlStaticUtils_StaticMapNames && kMap_Has(QhlStaticUtils_StaticMapNames, &id);
}

/* The timer's reading modulo 2^31 - 1, moved on to the next free id when it is 0 or taken. */
k32s FreshId()
{
    const k64u ticks = xkCoreLib_timerQueryFx ? xkCoreLib_timerQueryFx() : 0;
    // Without a timer, or with a zero divider, the reading is 0 and the search below starts at id
    // 1.
    const k64u t = xkCoreLib_timerDivider ? ticks * xkCoreLib_timerMultiplier / xkCoreLib_timerDivider : 0;
    // The remainder is at most 2147483646 and fits k32s. The step below turns 0 into 1, 5 into 6
    // and 2147483646 back into 1, so it passes through the whole range before an id comes round
    // again.
    k32s id = (k32s)(t % kIdModulus);
    while (Taken(id)) id = (k32s)((k64u)id % (kIdModulus - 1) + 1);   // 1 .. 2147483646
    IdsInUse().insert(id);
    return id;
}

QdkParam ToolUidParam(QdkToolCfg config)
{
    return config ? QdkParams_Find(QdkToolCfg_Parameters(config), kToolUidKey) : kNULL;
}
}

kSize QhlStaticUtils_HashStr(const char* text)
{
    uint32_t h = 0;
    if (text)
    {
        // "ab" gives 97 * 31 + 98 = 3105. Reading the bytes as unsigned gives the same hash
        // whether char is signed or not.
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p) h = h * 31u + *p;
    }
    return (kSize)h;
}

int QhlStaticUtils_Describe(QdkToolInfo toolInfo, const char* typeName, kSize size, int copyMode)
{
    const k32s zero = 0;
    QdkParamInfo info = kNULL;
    if (QdkToolInfo_AddParam(toolInfo, QDK_PARAM_TYPE_INT, kToolUidKey, kToolUidKey, &zero, &info) == kOK)
    {
        QdkParamInfo_SetIsOptional(info, kTRUE);
    }
    // The type is registered even when the parameter could not be added.
    QhlStaticUtils_ConstructToolStaticMap(typeName, size, copyMode);
    return 1;
}

int QhlStaticUtils_NewToolConfig(QdkToolCfg toolConfig, const char* typeName)
{
    QdkParam param = ToolUidParam(toolConfig);
    if (!param) return 0;
    // Passing 0 ignores an id already in the configuration, so a new configuration does not take
    // over another tool's id or block.
    const k32s id = QhlStaticUtils_ComputeToolUID(typeName, QdkToolCfg_Name(toolConfig), 0);
    return QdkParam_SetInt(param, id);
}

int QhlStaticUtils_UpdateConfig(QdkToolCfg toolConfig, const char* typeName)
{
    QdkParam param = ToolUidParam(toolConfig);
    if (!param) return 0;
    const k32s id = QhlStaticUtils_ComputeToolUID(typeName, QdkToolCfg_Name(toolConfig), QdkParam_AsInt(param));
    QdkParam_SetInt(param, id);
    return QdkParam_SetUsed(param, kFALSE);
}

int QhlStaticUtils_GetToolUIDFromConfig(QdkToolCfg toolConfig)
{
    QdkParam param = ToolUidParam(toolConfig);
    return param ? QdkParam_AsInt(param) : 0;
}

int QhlStaticUtils_GetToolUID(QdkTool tool)
{
    return QhlStaticUtils_GetToolUIDFromConfig(tool ? QdkTool_Config(tool) : kNULL);
}

int QhlStaticUtils_ComputeToolUID(const char* typeName, const char* toolName, k32s currentId)
{
    // An id met in a configuration belongs to that tool: never hand it to another.
    if (currentId != 0) IdsInUse().insert(currentId);

    const kSize h = QhlStaticUtils_HashStr(toolName);
    // A nameless tool gets a new id on each call, even when it carries one, and no block is
    // brought along.
    if (!toolName || !*toolName) return FreshId();

    QhlStaticUtils_ConstructStaticMap();
    kSize recorded = 0;
    // Say "A" was given 100. Asked again with "A" and 100, the hash matches and 100 stays. Asked
    // with "B" and 100, it differs: "B" gets a new id and a block made from that of 100, while the
    // entry of 100 remains for "A".
    if (currentId != 0 && kMap_Find(QhlStaticUtils_StaticMapNames, &currentId, &recorded) == kOK && recorded == h)
    {
        return currentId;
    }
    const k32s id = FreshId();
    // An id that is not in the name map, such as one from a configuration saved by an earlier
    // process, is replaced without a copy.
    if (currentId != 0 && kMap_Has(QhlStaticUtils_StaticMapNames, &currentId))
    {
        QhlStaticUtils_CopyStruct(typeName, currentId, id);
    }
    kMap_Replace(QhlStaticUtils_StaticMapNames, &id, &h);
    return id;
}

int QhlStaticUtils_ConstructStaticMap(void)
{
    if (QhlStaticUtils_StaticMap) return 1;
    // Block maps are held as plain pointers: this unit destroys them itself.
    kMap_Construct(&QhlStaticUtils_StaticMap, kTypeOf(kText64), kTypeOf(kPointer), 0, kNULL);
    kMap_Construct(&QhlStaticUtils_StaticMapSizes, kTypeOf(kText64), kTypeOf(kSize), 0, kNULL);
    kMap_Construct(&QhlStaticUtils_StaticMapCopying, kTypeOf(kText64), kTypeOf(kPointer), 0, kNULL);
    kMap_Construct(&QhlStaticUtils_StaticMapNames, kTypeOf(k32s), kTypeOf(kSize), 0, kNULL);
    return 1;
}

int QhlStaticUtils_ConstructToolStaticMap(const char* typeName, kSize size, int copyMode)
{
    QhlStaticUtils_ConstructStaticMap();
    if (!QhlStaticUtils_StaticMap || !QhlStaticUtils_StaticMapSizes || !QhlStaticUtils_StaticMapCopying) return 1;

    kText64 key;
    TypeKey(typeName, key);
    if (!kMap_Has(QhlStaticUtils_StaticMap, key))
    {
        kMap blocks = kNULL;
        // Until the add succeeds only this function knows the new block map, so a failed add has
        // to destroy it here.
        if (kMap_Construct(&blocks, kTypeOf(k32s), kTypeOf(kPointer), 0, kNULL) == kOK &&
            kMap_Add(QhlStaticUtils_StaticMap, key, &blocks) != kOK)
        {
            kObject_Destroy(blocks);
        }
    }
    // The first size stays in force because existing blocks were allocated with it; a different
    // size or mode given later is ignored.
    if (!kMap_Has(QhlStaticUtils_StaticMapSizes, key))
    {
        // The mode itself is stored in the pointer value, not the address of a variable;
        // QhlStaticUtils_CopyStruct casts it back.
        const kPointer mode = (kPointer)(intptr_t)copyMode;
        kMap_Add(QhlStaticUtils_StaticMapSizes, key, &size);
        kMap_Replace(QhlStaticUtils_StaticMapCopying, key, &mode);
    }
    return 1;
}

int QhlStaticUtils_GetStruct(const char* typeName, k32s id, void* buffer)
{
    if (!QhlStaticUtils_StaticMap || !buffer) return 0;
    kText64 key;
    TypeKey(typeName, key);
    const kSize size = SizeOf(key);
    kMap blocks = BlockMapOf(key);
    if (size == 0 || !blocks) return 0;

    void* block = kNULL;
    if (kMap_Find(blocks, &id, &block) != kOK || !block) return 0;
    kMemCopy(buffer, block, size);
    return 1;
}

int QhlStaticUtils_SetStruct(const char* typeName, k32s id, const void* buffer)
{
    if (!QhlStaticUtils_StaticMap || !buffer) return 0;
    kText64 key;
    TypeKey(typeName, key);
    const kSize size = SizeOf(key);
    kMap blocks = BlockMapOf(key);
    if (size == 0 || !blocks) return 0;

    void* block = kNULL;
    // The block is allocated once per id and overwritten by later calls, so its address stays the
    // same until the type is dropped.
    if (kMap_Find(blocks, &id, &block) != kOK || !block)
    {
        if (kMemAlloc(size, &block) != kOK) return 0;
        if (kMap_Replace(blocks, &id, &block) != kOK)
        {
            kMemFree(block);
            return 0;
        }
    }
    kMemCopy(block, buffer, size);
    return 1;
}

int QhlStaticUtils_CopyStruct(const char* typeName, k32s fromId, k32s toId)
{
    if (!QhlStaticUtils_StaticMap || !QhlStaticUtils_StaticMapCopying) return 0;
    kText64 key;
    TypeKey(typeName, key);
    const kSize size = SizeOf(key);
    kMap blocks = BlockMapOf(key);
    kPointer mode = kNULL;
    void* from = kNULL;
    if (size == 0 || !blocks || kMap_Find(QhlStaticUtils_StaticMapCopying, key, &mode) != kOK ||
        kMap_Find(blocks, &fromId, &from) != kOK || !from)
    {
        return 0;
    }

    // QhlStaticUtils_SetStruct copies this buffer into a block of the store, so it is freed here
    // in either case. The copy is bytewise: a pointer inside a block is copied, what it points to
    // is not.
    void* temporary = kNULL;
    if (kMemAlloc(size, &temporary) != kOK) return 0;
    // Only mode 1 copies; anything else starts the new block zeroed rather than undefined.
    if ((intptr_t)mode == 1) kMemCopy(temporary, from, size);
    else kMemZero(temporary, size);
    QhlStaticUtils_SetStruct(typeName, toId, temporary);
    kMemFree(temporary);
    return 1;
}

int QhlStaticUtils_DestroyToolStaticMap(const char* typeName, void (*release)(void* block))
{
    if (!QhlStaticUtils_StaticMap) return 1;
    kText64 key;
    TypeKey(typeName, key);

    kMap blocks = kNULL;
    // The block map is handed out by the removal and then freed with its blocks. Size and mode go
    // too, so the type can be registered again with other values.
    if (kMap_Remove(QhlStaticUtils_StaticMap, key, kNULL, &blocks) == kOK) DropBlocks(blocks, release);
    if (QhlStaticUtils_StaticMapSizes) kMap_Remove(QhlStaticUtils_StaticMapSizes, key, kNULL, kNULL);
    if (QhlStaticUtils_StaticMapCopying) kMap_Remove(QhlStaticUtils_StaticMapCopying, key, kNULL, kNULL);

    if (kMap_Count(QhlStaticUtils_StaticMap) == 0) QhlStaticUtils_DestroyStaticMap();
    return 1;
}

int QhlStaticUtils_ReleaseStatic(const char* typeName, void (*release)(void* block))
{
    return QhlStaticUtils_DestroyToolStaticMap(typeName, release);
}

int QhlStaticUtils_DestroyStaticMap(void)
{
    if (QhlStaticUtils_StaticMap)
    {
        for (kMapItem item = kMap_First(QhlStaticUtils_StaticMap); item; item = kMap_Next(QhlStaticUtils_StaticMap, item))
        {
            DropBlocks((kMap)kMap_ValueAs_(QhlStaticUtils_StaticMap, item, kPointer), kNULL);
        }
        kMap_Clear(QhlStaticUtils_StaticMap);
    }
    kMap* maps[] = {&QhlStaticUtils_StaticMap, &QhlStaticUtils_StaticMapSizes, &QhlStaticUtils_StaticMapCopying,
                    &QhlStaticUtils_StaticMapNames};
    // Setting the pointers to null is what lets the next registration build the maps again.
    for (kMap* map : maps)
    {
        if (*map) kObject_Destroy(*map);
        *map = kNULL;
    }
    return 1;
}
