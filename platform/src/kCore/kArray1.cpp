/* kArray1: a contiguous one-dimensional array of items of one type. */
#include "kObjectImpl.h"

namespace
{
// Keeps a run of equally sized items in one block, apart from the object that describes it.
// Reshape is where the block, item type, item size and length are set, and it sets them together,
// so construction, reallocation, cloning and assignment all go through it. Items are copied as
// bytes; for reference types a second pass over the copied handles follows, matching the release
// pass in Array1Dispose. Accessors check the handle and index first, and an empty array has a null
// data pointer.
struct Array1Class
{
    kObjectHeader base;
    // Resolved once at construction and used for every later allocation and free of data, so the
    // block goes back to where it came from.
    kAlloc valueAlloc;
    kType itemType;
    kSize itemSize;
    kSize length;
    kByte* data;
};

Array1Class* AsArray(kArray1 array) { return xk::Cast<Array1Class>(array, kTypeOf(kArray1)); }

kStatus Array1Release(kObject object)
{
    Array1Class* a = static_cast<Array1Class*>(object);
    xk::FreeBlock(a->valueAlloc, a->data);
    a->data = nullptr;
    return kOK;
}

// Releases the handles the items hold, not the block. It reads data and length, so it has to run
// before Array1Release frees the block and clears the pointer.
kStatus Array1Dispose(kObject object)
{
    Array1Class* a = static_cast<Array1Class*>(object);
    if (xk::IsRef(a->itemType)) xk::ReleaseItems(a->data, a->length);
    return kOK;
}

// Replaces the block without carrying old items over. The new buffer is obtained before the old
// one is freed, so on failure the array keeps its block, type and length. Length 0 succeeds with
// null data, and the item type and size are still recorded.
kStatus Reshape(Array1Class* a, kType itemType, kSize length)
{
    kSize itemSize = xk::ItemSize(itemType);
    void* data = nullptr;
    kStatus status = xk::NewBuffer(a->valueAlloc, length, itemSize, &data);
    if (status != kOK) return status;
    xk::FreeBlock(a->valueAlloc, a->data);
    a->data = static_cast<kByte*>(data);
    a->itemType = itemType;
    a->itemSize = itemSize;
    a->length = length;
    return kOK;
}

kStatus Construct(kArray1* array, kType itemType, kSize length, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kArray1), 0, objectAlloc);
    if (status != kOK) return status;
    Array1Class* a = static_cast<Array1Class*>(object);
    a->valueAlloc = xk::ResolveAlloc(valueAlloc);
    status = Reshape(a, itemType, length);
    if (status != kOK)
    {
        // Drops the half-built object; *array is written only on success.
        xk::Release(object, false);
        return status;
    }
    *array = object;
    return kOK;
}

// Builds an array of the same type and length, then copies the bytes. For reference types the
// copied handles now sit in two arrays, each of which will release them on disposal, so ShareItems
// has to run on the copy.
kStatus Array1Clone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    Array1Class* s = static_cast<Array1Class*>(source);
    kArray1 copy = nullptr;
    kStatus status = Construct(&copy, s->itemType, s->length, objectAlloc, valueAlloc);
    if (status != kOK) return status;
    Array1Class* c = static_cast<Array1Class*>(copy);
    if (s->length) std::memcpy(c->data, s->data, s->length * s->itemSize);
    if (xk::IsRef(s->itemType)) xk::ShareItems(c->data, c->length);
    *clone = copy;
    return kOK;
}
}

kFx(kType) xkkArray1_Type(void)
{
    static kType type = xk::NewClassType("kArray1", kTypeOf(kObject), sizeof(Array1Class), nullptr,
                                         Array1Release, Array1Dispose, Array1Clone);
    return type;
}

kFx(kStatus) kArray1_Construct(kArray1* array, kType itemType, kSize length, kAlloc allocator)
{
    kFAULT_POINT("kArray1_Construct");
    // A null allocator passes this test, because ResolveAlloc turns it into the application
    // allocator.
    if (!array || !itemType || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(array, itemType, length, allocator, allocator);
}

kFx(kStatus) kArray1_Allocate(kArray1 array, kType itemType, kSize length)
{
    kFAULT_POINT("kArray1_Allocate");
    Array1Class* a = AsArray(array);
    if (!a || !itemType) return kERROR_PARAMETER;
    return Reshape(a, itemType, length);
}

kFx(kStatus) kArray1_Assign(kArray1 array, kArray1 source)
{
    kFAULT_POINT("kArray1_Assign");
    Array1Class* a = AsArray(array);
    Array1Class* s = AsArray(source);
    if (!a || !s) return kERROR_PARAMETER;
    // Assigning an array to itself must stop here: memcpy does not allow overlap, and the handles
    // would be shared a second time.
    if (a == s) return kOK;
    // With equal type and length the block is reused, so pointers from kArray1_Data stay valid.
    // Otherwise Reshape replaces it and they dangle.
    if (a->itemType != s->itemType || a->length != s->length)
    {
        kStatus status = Reshape(a, s->itemType, s->length);
        if (status != kOK) return status;
    }
    if (s->length) std::memcpy(a->data, s->data, s->length * s->itemSize);
    if (xk::IsRef(s->itemType)) xk::ShareItems(a->data, a->length);
    return kOK;
}

kFx(kStatus) kArray1_Zero(kArray1 array)
{
    kFAULT_POINT("kArray1_Zero");
    Array1Class* a = AsArray(array);
    if (!a) return kERROR_PARAMETER;
    // An empty array has null data, which memset must not be given even for zero bytes.
    if (a->length) std::memset(a->data, 0, a->length * a->itemSize);
    return kOK;
}

kFx(kStatus) kArray1_SetItem(kArray1 array, kSize index, const void* item)
{
    kFAULT_POINT("kArray1_SetItem");
    Array1Class* a = AsArray(array);
    if (!a || !item || index >= a->length) return kERROR_PARAMETER;
    // Goes through CopyItemIn with the item type, not a plain memcpy, because storing a handle can
    // need more than copying its bytes.
    xk::CopyItemIn(a->itemType, a->data + index * a->itemSize, item, a->itemSize);
    return kOK;
}

// Copies the raw bytes out, so item must have room for itemSize bytes. For reference types the
// caller gets the handle with no share call made for it.
kFx(kStatus) kArray1_Item(kArray1 array, kSize index, void* item)
{
    kFAULT_POINT("kArray1_Item");
    Array1Class* a = AsArray(array);
    if (!a || !item || index >= a->length) return kERROR_PARAMETER;
    std::memcpy(item, a->data + index * a->itemSize, a->itemSize);
    return kOK;
}

// Points into the block, so the result is good only until the block is replaced or freed. With
// 4-byte items, index 3 lies 12 bytes in; an index equal to the length gives null.
kFx(void*) kArray1_At(kArray1 array, kSize index)
{
    Array1Class* a = AsArray(array);
    return a && index < a->length ? a->data + index * a->itemSize : nullptr;
}

// Null for an empty array as well as for a handle that fails the cast.
kFx(void*) kArray1_Data(kArray1 array)
{
    Array1Class* a = AsArray(array);
    return a ? a->data : nullptr;
}

kFx(kSize) kArray1_Length(kArray1 array)
{
    Array1Class* a = AsArray(array);
    return a ? a->length : 0;
}

kFx(kSize) kArray1_Count(kArray1 array) { return kArray1_Length(array); }

kFx(kType) kArray1_ItemType(kArray1 array)
{
    Array1Class* a = AsArray(array);
    return a ? a->itemType : nullptr;
}

kFx(kSize) kArray1_ItemSize(kArray1 array)
{
    Array1Class* a = AsArray(array);
    return a ? a->itemSize : 0;
}

// The product cannot wrap, since NewBuffer refused any length for which it would.
kFx(kSize) kArray1_DataSize(kArray1 array)
{
    Array1Class* a = AsArray(array);
    return a ? a->length * a->itemSize : 0;
}
