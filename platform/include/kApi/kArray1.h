/* One-dimensional typed array, contiguous. */
#ifndef K_ARRAY1_H
#define K_ARRAY1_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kArray1_Construct(kArray1* array, kType itemType, kSize length, kAlloc allocator);  /* zeroed */
kFx(kStatus) kArray1_Allocate(kArray1 array, kType itemType, kSize length);   /* re-shape; content undefined */
kFx(kStatus) kArray1_Assign(kArray1 array, kArray1 source);                   /* copy type, length, items */
kFx(kStatus) kArray1_Zero(kArray1 array);
kFx(kStatus) kArray1_SetItem(kArray1 array, kSize index, const void* item);   /* bounds-checked */
kFx(kStatus) kArray1_Item(kArray1 array, kSize index, void* item);            /* bounds-checked copy out */
kFx(void*) kArray1_At(kArray1 array, kSize index);                            /* null out of range */
kFx(void*) kArray1_Data(kArray1 array);
kFx(kSize) kArray1_Length(kArray1 array);
kFx(kSize) kArray1_Count(kArray1 array);
kFx(kType) kArray1_ItemType(kArray1 array);
kFx(kSize) kArray1_ItemSize(kArray1 array);
kFx(kSize) kArray1_DataSize(kArray1 array);

kEndHeader

#endif
