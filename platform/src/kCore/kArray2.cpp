/* kArray2: a row-major contiguous two-dimensional array (dimension 0 rows, 1 columns). */
#include "kObjectImpl.h"

namespace
{
// Stores a grid of items row after row in one block, so item (i, j) sits at position i * columns +
// j. Reshape sets the block, item type, item size and both lengths together, and construction,
// reallocation, cloning and assignment all rely on it. Copies move the whole grid as bytes, then
// share the handles if the type is a reference type, to balance the release in Array2Dispose.
// Public accessors check each index against its own dimension before computing an address.
struct Array2Class
{
    kObjectHeader base;
    // Fixed at construction; Reshape and Array2Release both use it, so a block is freed by the
    // allocator that supplied it.
    kAlloc valueAlloc;
    kType itemType;
    kSize itemSize;
    kSize length[2];
    kByte* data;
};

Array2Class* AsArray(kArray2 array) { return xk::Cast<Array2Class>(array, kTypeOf(kArray2)); }

// Cannot wrap for lengths set by Reshape, which refuses a pair whose product would not fit.
kSize CountOf(const Array2Class* a) { return a->length[0] * a->length[1]; }

kStatus Array2Release(kObject object)
{
    Array2Class* a = static_cast<Array2Class*>(object);
    xk::FreeBlock(a->valueAlloc, a->data);
    a->data = nullptr;
    return kOK;
}

// Needs the block and both lengths intact, so it has to run before Array2Release.
kStatus Array2Dispose(kObject object)
{
    Array2Class* a = static_cast<Array2Class*>(object);
    if (xk::IsRef(a->itemType)) xk::ReleaseItems(a->data, CountOf(a));
    return kOK;
}

/* Handles always start null; other items are zeroed only when asked. */
kStatus Reshape(Array2Class* a, kType itemType, kSize length0, kSize length1, bool zero = true)
{
    // The item count is checked here and the byte count in NewBuffer; both tests are needed, as a
    // wrapped count would look like a small valid one there. The zero test avoids dividing by
    // zero.
    if (length1 != 0 && length0 > SIZE_MAX / length1) return kERROR_PARAMETER;
    kSize itemSize = xk::ItemSize(itemType);
    void* data = nullptr;
    kStatus status = xk::NewBuffer(a->valueAlloc, length0 * length1, itemSize, &data, zero || xk::IsRef(itemType));
    if (status != kOK) return status;
    // Freed only after the new block is in hand, so a failed call leaves the old grid and shape in
    // place.
    xk::FreeBlock(a->valueAlloc, a->data);
    a->data = static_cast<kByte*>(data);
    a->itemType = itemType;
    a->itemSize = itemSize;
    // Both lengths are kept even if one is 0: a 0 by 5 array has null data but still reports 5
    // columns.
    a->length[0] = length0;
    a->length[1] = length1;
    return kOK;
}

kStatus Construct(kArray2* array, kType itemType, kSize length0, kSize length1, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kArray2), 0, objectAlloc);
    if (status != kOK) return status;
    Array2Class* a = static_cast<Array2Class*>(object);
    a->valueAlloc = xk::ResolveAlloc(valueAlloc);
    status = Reshape(a, itemType, length0, length1);
    if (status != kOK)
    {
        // Nothing is handed to the caller on failure; *array stays as it was.
        xk::Release(object, false);
        return status;
    }
    *array = object;
    return kOK;
}

kStatus Array2Clone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    Array2Class* s = static_cast<Array2Class*>(source);
    kArray2 copy = nullptr;
    kStatus status = Construct(&copy, s->itemType, s->length[0], s->length[1], objectAlloc, valueAlloc);
    if (status != kOK) return status;
    Array2Class* c = static_cast<Array2Class*>(copy);
    // The guard keeps null data of an empty grid away from memcpy.
    if (CountOf(s)) std::memcpy(c->data, s->data, CountOf(s) * s->itemSize);
    // Source and copy will each release these handles when disposed, so the copy needs its own
    // share of them.
    if (xk::IsRef(s->itemType)) xk::ShareItems(c->data, CountOf(c));
    *clone = copy;
    return kOK;
}

// Makes a equal to s in type, shape and content; both must be non-null. If Reshape fails, a is
// unchanged. Self-assignment returns early, as memcpy must not overlap and handles must not be
// shared twice.
kStatus Assign(Array2Class* a, Array2Class* s)
{
    if (a == s) return kOK;
    // Compares the dimensions one by one, not the counts: 2 by 6 and 3 by 4 both hold 12 items but
    // place them differently.
    if (a->itemType != s->itemType || a->length[0] != s->length[0] || a->length[1] != s->length[1])
    {
        kStatus status = Reshape(a, s->itemType, s->length[0], s->length[1]);
        if (status != kOK) return status;
    }
    if (CountOf(s)) std::memcpy(a->data, s->data, CountOf(s) * s->itemSize);
    if (xk::IsRef(s->itemType)) xk::ShareItems(a->data, CountOf(a));
    return kOK;
}
}

kFx(kType) xkkArray2_Type(void)
{
    static kType type = xk::NewClassType("kArray2", kTypeOf(kObject), sizeof(Array2Class), nullptr,
                                         Array2Release, Array2Dispose, Array2Clone);
    return type;
}

kFx(kStatus) kArray2_Construct(kArray2* array, kType itemType, kSize length0, kSize length1, kAlloc allocator)
{
    kFAULT_POINT("kArray2_Construct");
    // ResolveAlloc is called only to validate the allocator; null is allowed and means the
    // application one.
    if (!array || !itemType || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(array, itemType, length0, length1, allocator, allocator);
}

// Discards the old content even if the shape is the same, and pointers into the old block become
// invalid. Items of reference types still start null, because Reshape zeroes those regardless of
// the flag passed here.
kFx(kStatus) kArray2_Allocate(kArray2 array, kType itemType, kSize length0, kSize length1)
{
    kFAULT_POINT("kArray2_Allocate");
    Array2Class* a = AsArray(array);
    if (!a || !itemType) return kERROR_PARAMETER;
    // The content is undefined: a caller that writes every item pays for no zeroing.
    return Reshape(a, itemType, length0, length1, false);
}

kFx(kStatus) kArray2_Assign(kArray2 array, kArray2 source)
{
    kFAULT_POINT("kArray2_Assign");
    Array2Class* a = AsArray(array);
    Array2Class* s = AsArray(source);
    if (!a || !s) return kERROR_PARAMETER;
    return Assign(a, s);
}

kFx(kStatus) xkArray2_Assign(kArray2 array, kArray2 source)
{
    kFAULT_POINT("xkArray2_Assign");
    Array2Class* a = AsArray(array);
    Array2Class* s = AsArray(source);
    if (!a || !s) return kERROR_PARAMETER;
    return Assign(a, s);
}

kFx(kStatus) kArray2_Zero(kArray2 array)
{
    kFAULT_POINT("kArray2_Zero");
    Array2Class* a = AsArray(array);
    if (!a) return kERROR_PARAMETER;
    if (CountOf(a)) std::memset(a->data, 0, CountOf(a) * a->itemSize);
    return kOK;
}

kFx(kStatus) kArray2_SetItem(kArray2 array, kSize index0, kSize index1, const void* item)
{
    kFAULT_POINT("kArray2_SetItem");
    Array2Class* a = AsArray(array);
    // Each index is tested on its own. In a 3 by 4 grid, (0, 5) would otherwise land on item (1,
    // 1) without leaving the block.
    if (!a || !item || index0 >= a->length[0] || index1 >= a->length[1]) return kERROR_PARAMETER;
    xk::CopyItemIn(a->itemType, a->data + (index0 * a->length[1] + index1) * a->itemSize, item, a->itemSize);
    return kOK;
}

kFx(kStatus) kArray2_Item(kArray2 array, kSize index0, kSize index1, void* item)
{
    kFAULT_POINT("kArray2_Item");
    Array2Class* a = AsArray(array);
    if (!a || !item || index0 >= a->length[0] || index1 >= a->length[1]) return kERROR_PARAMETER;
    // A plain byte copy: for reference types the handle comes out without being shared.
    std::memcpy(item, a->data + (index0 * a->length[1] + index1) * a->itemSize, a->itemSize);
    return kOK;
}

kFx(void*) kArray2_At(kArray2 array, kSize index0, kSize index1)
{
    Array2Class* a = AsArray(array);
    if (!a || index0 >= a->length[0] || index1 >= a->length[1]) return nullptr;
    // With 4 columns and 2-byte items, (1, 2) is item 1 * 4 + 2 = 6, at byte 12. The pointer lasts
    // until the block is replaced or freed.
    return a->data + (index0 * a->length[1] + index1) * a->itemSize;
}

// Items can be walked in one pass of kArray2_Count steps, since rows follow each other with no
// padding. Null when the array is empty.
kFx(void*) kArray2_Data(kArray2 array)
{
    Array2Class* a = AsArray(array);
    return a ? a->data : nullptr;
}

// Dimension 0 gives rows and 1 gives columns; any other value gives 0, not an error.
kFx(kSize) kArray2_Length(kArray2 array, kSize dimension)
{
    Array2Class* a = AsArray(array);
    return a && dimension < 2 ? a->length[dimension] : 0;
}

kFx(kSize) kArray2_Count(kArray2 array)
{
    Array2Class* a = AsArray(array);
    return a ? CountOf(a) : 0;
}

kFx(kType) kArray2_ItemType(kArray2 array)
{
    Array2Class* a = AsArray(array);
    return a ? a->itemType : nullptr;
}

kFx(kSize) kArray2_ItemSize(kArray2 array)
{
    Array2Class* a = AsArray(array);
    return a ? a->itemSize : 0;
}

// Size in bytes of the whole grid, 24 for 3 by 4 items of 2 bytes. Reshape has already made sure
// that this product fits.
kFx(kSize) kArray2_DataSize(kArray2 array)
{
    Array2Class* a = AsArray(array);
    return a ? CountOf(a) * a->itemSize : 0;
}
