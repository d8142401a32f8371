/* Map from keys to values, enumerated in insertion order. Keys of kString compare by their text,
 * keys of a text type (kText64, ...) by their text up to the terminator, other keys by their bytes.
 * Keys and values are passed by address: for a kString key, the address of the handle; for a text
 * key, the text itself. Handles are stored as given; Purge and Dispose release them. */
#ifndef K_MAP_H
#define K_MAP_H

#include <kApi/kObject.h>

kBeginHeader

typedef void* kMapItem;

kFx(kStatus) kMap_Construct(kMap* map, kType keyType, kType valueType, kSize initialCapacity, kAlloc allocator);
kFx(kStatus) kMap_Add(kMap map, const void* key, const void* value);       /* kERROR_ALREADY_EXISTS when present */
kFx(kStatus) kMap_Replace(kMap map, const void* key, const void* value);   /* adds, or overwrites the value */
kFx(kStatus) kMap_Find(kMap map, const void* key, void* value);            /* copies the value out; value may be null */
kFx(kStatus) kMap_FindItem(kMap map, const void* key, kMapItem* item);
kFx(kBool) kMap_Has(kMap map, const void* key);
/* Removes the entry; its key and value are copied out (either may be null) and not released. */
kFx(kStatus) kMap_Remove(kMap map, const void* key, void* oldKey, void* oldValue);
kFx(kStatus) kMap_RemoveItem(kMap map, kMapItem item);
kFx(kStatus) kMap_Clear(kMap map);                                         /* entries dropped, handles kept alive */
kFx(kStatus) kMap_Purge(kMap map);                                         /* entries dropped, handles released */
kFx(kStatus) kMap_Assign(kMap map, kMap source);                           /* handles shared */
kFx(kSize) kMap_Count(kMap map);
kFx(kType) kMap_KeyType(kMap map);
kFx(kType) kMap_ValueType(kMap map);
kFx(kMapItem) kMap_First(kMap map);                                        /* null when empty */
kFx(kMapItem) kMap_Next(kMap map, kMapItem item);                          /* null after the last */
kFx(void*) kMap_Key(kMap map, kMapItem item);
kFx(void*) kMap_Value(kMap map, kMapItem item);
kFx(kStatus) kMap_SetValue(kMap map, kMapItem item, const void* value);

/* Typed reads of the current key or value (the item's address cast). */
#define kMap_KeyAs_(MAP, ITEM, TYPE) (*(TYPE*)kMap_Key(MAP, ITEM))
#define kMap_ValueAs_(MAP, ITEM, TYPE) (*(TYPE*)kMap_Value(MAP, ITEM))

kEndHeader

#endif
