/* Doubly linked list of items of one type. Items are reached through kListItem positions, which
 * stay valid until their item is removed. Handles are stored as given; Purge and Dispose release them. */
#ifndef K_LIST_H
#define K_LIST_H

#include <kApi/kObject.h>

kBeginHeader

typedef void* kListItem;

kFx(kStatus) kList_Construct(kList* list, kType itemType, kSize initialCapacity, kAlloc allocator);
kFx(kStatus) kList_Add(kList list, const void* item, kListItem* listItem);      /* appends; listItem may be null */
kFx(kStatus) kList_Insert(kList list, kListItem before, const void* item, kListItem* listItem); /* before null: append */
kFx(kStatus) kList_Remove(kList list, kListItem listItem);                      /* the item is not released */
kFx(kStatus) kList_Clear(kList list);
kFx(kStatus) kList_Purge(kList list);
kFx(kStatus) kList_Assign(kList list, kList source);                            /* handles shared */
kFx(kSize) kList_Count(kList list);
kFx(kType) kList_ItemType(kList list);
kFx(kSize) kList_ItemSize(kList list);
kFx(kListItem) kList_First(kList list);
kFx(kListItem) kList_Last(kList list);
kFx(kListItem) kList_Next(kList list, kListItem listItem);
kFx(kListItem) kList_Previous(kList list, kListItem listItem);
kFx(kListItem) kList_AtIndex(kList list, kSize index);                         /* null out of range */
kFx(void*) kList_At(kList list, kListItem listItem);                           /* the item's address */
kFx(kStatus) kList_Item(kList list, kListItem listItem, void* item);           /* copies out */
kFx(kStatus) kList_SetItem(kList list, kListItem listItem, const void* item);

#define kList_As_(LIST, ITEM, TYPE) (*(TYPE*)kList_At(LIST, ITEM))

kEndHeader

#endif
