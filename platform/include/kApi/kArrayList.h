/* Growable typed list with contiguous items. */
#ifndef K_ARRAY_LIST_H
#define K_ARRAY_LIST_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kArrayList_Construct(kArrayList* list, kType itemType, kSize initialCapacity, kAlloc allocator);
kFx(kStatus) kArrayList_Allocate(kArrayList list, kType itemType, kSize initialCapacity);  /* empties, new type */
kFx(kStatus) kArrayList_Assign(kArrayList list, kArrayList source);
kFx(kStatus) kArrayList_Add(kArrayList list, const void* item);          /* appends a copy */
kFx(kStatus) kArrayList_AddCount(kArrayList list, kSize count);          /* appends zeroed items */
kFx(kStatus) kArrayList_Insert(kArrayList list, kSize before, const void* item);
kFx(kStatus) kArrayList_Remove(kArrayList list, kSize index, void* item); /* item may be null */
kFx(kStatus) kArrayList_RemoveLast(kArrayList list, void* item);
kFx(kStatus) kArrayList_Clear(kArrayList list);                           /* count 0, capacity kept */
kFx(kStatus) kArrayList_Purge(kArrayList list);                           /* count 0; handles released */
kFx(kStatus) kArrayList_Reserve(kArrayList list, kSize capacity);
/* Count becomes n; items inside the old capacity keep what was written there, new room is zeroed. */
kFx(kStatus) kArrayList_Resize(kArrayList list, kSize count);
kFx(kStatus) kArrayList_SetItem(kArrayList list, kSize index, const void* item);
kFx(kStatus) kArrayList_Item(kArrayList list, kSize index, void* item);
kFx(void*) kArrayList_At(kArrayList list, kSize index);                   /* null out of range */
kFx(void*) kArrayList_Data(kArrayList list);
kFx(void*) kArrayList_Last(kArrayList list);
kFx(kSize) kArrayList_Count(kArrayList list);
kFx(kSize) kArrayList_Capacity(kArrayList list);
kFx(kType) kArrayList_ItemType(kArrayList list);
kFx(kSize) kArrayList_ItemSize(kArrayList list);

kEndHeader

#endif
