/* Data of a tool instance kept outside its tool object, in a process-wide store: one block of a
 * fixed size per tool type and tool id. The id lives in the tool's configuration as the optional
 * int parameter "ToolUID" (0: none yet); it stays the same while the tool keeps its name, and a
 * tool that turns out to be a copy (another name with the same id) gets a new id with a copy or a
 * zeroed block of the old one's data. Nothing here is locked: the framework configures and runs
 * tools one call at a time. No function throws. */
#ifndef QHL_STATIC_UTILS_H
#define QHL_STATIC_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* Type name (kText64) -> block map (k32s id -> kPointer block). */
extern kMap QhlStaticUtils_StaticMap;
/* Type name (kText64) -> block size (kSize). */
extern kMap QhlStaticUtils_StaticMapSizes;
/* Type name (kText64) -> copy mode (kPointer): 1 copy the old block, 0 start zeroed. */
extern kMap QhlStaticUtils_StaticMapCopying;
/* Tool id (k32s) -> hash of the tool's name when the id was given (kSize). */
extern kMap QhlStaticUtils_StaticMapNames;

/* h = h * 31 + byte over the text's bytes, in wrapping 32-bit arithmetic; "" gives 0. */
kSize QhlStaticUtils_HashStr(const char* text);

/* For VDescribe: declares "ToolUID" and registers the type. Returns 1. */
int QhlStaticUtils_Describe(QdkToolInfo toolInfo, const char* typeName, kSize size, int copyMode);
/* For VNewToolConfigInstanced: a fresh id. The status of storing it, or 0 without "ToolUID". */
int QhlStaticUtils_NewToolConfig(QdkToolCfg toolConfig, const char* typeName);
/* For VUpdateConfigInstanced: the id for the configuration's name and current id, stored, and the
 * parameter hidden. The status of hiding it, or 0 without "ToolUID". */
int QhlStaticUtils_UpdateConfig(QdkToolCfg toolConfig, const char* typeName);
/* The "ToolUID" value, or 0. */
int QhlStaticUtils_GetToolUIDFromConfig(QdkToolCfg toolConfig);
int QhlStaticUtils_GetToolUID(QdkTool tool);

/* The id for a tool named toolName that now carries currentId: currentId itself when it was given
 * to this very name; otherwise a new id, never 0 and never one given before in this process,
 * recorded with the name's hash (not for an empty name). A tool whose name changed under a known
 * id gets its block copied (or zeroed) to the new id. */
int QhlStaticUtils_ComputeToolUID(const char* typeName, const char* toolName, k32s currentId);

int QhlStaticUtils_ConstructStaticMap(void);
/* Registers a type; a second registration changes nothing. Returns 1. */
int QhlStaticUtils_ConstructToolStaticMap(const char* typeName, kSize size, int copyMode);
/* Copies the id's block into buffer (which holds the registered size). 1, or 0 when there is no
 * block; buffer is then untouched. */
int QhlStaticUtils_GetStruct(const char* typeName, k32s id, void* buffer);
/* Copies buffer into the id's block, making it first if needed. 1, or 0 for an unknown type. */
int QhlStaticUtils_SetStruct(const char* typeName, k32s id, const void* buffer);
/* Gives toId a copy (copy mode 1) or a zeroed block (any other mode) of fromId's. 1, or 0 when
 * the type or fromId's block is missing. */
int QhlStaticUtils_CopyStruct(const char* typeName, k32s fromId, k32s toId);
/* Drops one type with its blocks, calling release(block) first for each when given; dropping the
 * last type drops the whole store with its recorded ids. Returns 1. */
int QhlStaticUtils_DestroyToolStaticMap(const char* typeName, void (*release)(void* block));
int QhlStaticUtils_ReleaseStatic(const char* typeName, void (*release)(void* block));
/* Drops every type and block (no release calls) and the recorded ids. Returns 1. */
int QhlStaticUtils_DestroyStaticMap(void);

#endif
