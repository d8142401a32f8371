/* Two-dimensional typed array, row-major and contiguous: dimension 0 is rows, 1 is columns. */
#ifndef K_ARRAY2_H
#define K_ARRAY2_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kArray2_Construct(kArray2* array, kType itemType, kSize length0, kSize length1, kAlloc allocator); /* zeroed */
/* Cells are not cleared here, unlike in kArray2_Construct, so call kArray2_Zero first if some may
   be read before they are written. */
kFx(kStatus) kArray2_Allocate(kArray2 array, kType itemType, kSize length0, kSize length1);   /* content undefined */
kFx(kStatus) kArray2_Assign(kArray2 array, kArray2 source);
kFx(kStatus) xkArray2_Assign(kArray2 array, kArray2 source);
kFx(kStatus) kArray2_Zero(kArray2 array);
/* The row index comes first, the reverse of kImage_SetPixel, which takes x before y. */
kFx(kStatus) kArray2_SetItem(kArray2 array, kSize index0, kSize index1, const void* item);   /* bounds-checked */
kFx(kStatus) kArray2_Item(kArray2 array, kSize index0, kSize index1, void* item);
kFx(void*) kArray2_At(kArray2 array, kSize index0, kSize index1);                            /* null out of range */
/* Cell (r, c) lies r * columns + c items from this address: in a 3 x 4 array, cell (1, 2) is item
   6. */
kFx(void*) kArray2_Data(kArray2 array);
kFx(kSize) kArray2_Length(kArray2 array, kSize dimension);   /* 0 rows, 1 columns */
kFx(kSize) kArray2_Count(kArray2 array);
kFx(kType) kArray2_ItemType(kArray2 array);
kFx(kSize) kArray2_ItemSize(kArray2 array);
kFx(kSize) kArray2_DataSize(kArray2 array);

kEndHeader

#endif
