/* kArrayList: a growable list of items of one type, contiguous. The whole capacity is kept
 * zeroed when it grows, and growth copies the whole old capacity, so items written into
 * reserved room before a Resize stay where they are. */
#include "kObjectImpl.h"

namespace
{
struct ListClass
{
    kObjectHeader base;
    kAlloc valueAlloc;
    kType itemType;
    kSize itemSize;
    kSize count;
    kSize capacity;
    kByte* data;
};

ListClass* AsList(kArrayList list) { return xk::Cast<ListClass>(list, kTypeOf(kArrayList)); }

kStatus ListRelease(kObject object)
{
    ListClass* l = static_cast<ListClass*>(object);
    xk::FreeBlock(l->valueAlloc, l->data);
    l->data = nullptr;
    return kOK;
}

kStatus ListDispose(kObject object)
{
    ListClass* l = static_cast<ListClass*>(object);
    if (xk::IsRef(l->itemType)) xk::ReleaseItems(l->data, l->count);
    return kOK;
}

kStatus Grow(ListClass* l, kSize capacity)
{
    if (capacity <= l->capacity) return kOK;
    void* data = nullptr;
    kStatus status = xk::NewBuffer(l->valueAlloc, capacity, l->itemSize, &data);
    if (status != kOK) return status;
    if (l->capacity) std::memcpy(data, l->data, l->capacity * l->itemSize);
    xk::FreeBlock(l->valueAlloc, l->data);
    l->data = static_cast<kByte*>(data);
    l->capacity = capacity;
    return kOK;
}

/* Room for `count` items, growing geometrically. */
kStatus EnsureCount(ListClass* l, kSize count)
{
    if (count <= l->capacity) return kOK;
    kSize capacity = l->capacity < 8 ? 8 : l->capacity;
    while (capacity < count) capacity = capacity > SIZE_MAX / 2 ? count : capacity * 2;
    return Grow(l, capacity);
}

kStatus Reset(ListClass* l, kType itemType, kSize capacity)
{
    kSize itemSize = xk::ItemSize(itemType);
    void* data = nullptr;
    kStatus status = xk::NewBuffer(l->valueAlloc, capacity, itemSize, &data);
    if (status != kOK) return status;
    xk::FreeBlock(l->valueAlloc, l->data);
    l->data = static_cast<kByte*>(data);
    l->itemType = itemType;
    l->itemSize = itemSize;
    l->count = 0;
    l->capacity = data ? capacity : 0;
    return kOK;
}

kStatus Construct(kArrayList* list, kType itemType, kSize capacity, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kArrayList), 0, objectAlloc);
    if (status != kOK) return status;
    ListClass* l = static_cast<ListClass*>(object);
    l->valueAlloc = xk::ResolveAlloc(valueAlloc);
    status = Reset(l, itemType, capacity);
    if (status != kOK)
    {
        xk::Release(object, false);
        return status;
    }
    *list = object;
    return kOK;
}

kStatus ListClone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    ListClass* s = static_cast<ListClass*>(source);
    kArrayList copy = nullptr;
    kStatus status = Construct(&copy, s->itemType, s->capacity, objectAlloc, valueAlloc);
    if (status != kOK) return status;
    ListClass* c = static_cast<ListClass*>(copy);
    if (s->count) std::memcpy(c->data, s->data, s->count * s->itemSize);
    c->count = s->count;
    if (xk::IsRef(s->itemType)) xk::ShareItems(c->data, c->count);
    *clone = copy;
    return kOK;
}
}

kFx(kType) xkkArrayList_Type(void)
{
    static kType type = xk::NewClassType("kArrayList", kTypeOf(kObject), sizeof(ListClass), nullptr,
                                         ListRelease, ListDispose, ListClone);
    return type;
}

kFx(kStatus) kArrayList_Construct(kArrayList* list, kType itemType, kSize initialCapacity, kAlloc allocator)
{
    kFAULT_POINT("kArrayList_Construct");
    if (!list || !itemType || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(list, itemType, initialCapacity, allocator, allocator);
}

kFx(kStatus) kArrayList_Allocate(kArrayList list, kType itemType, kSize initialCapacity)
{
    kFAULT_POINT("kArrayList_Allocate");
    ListClass* l = AsList(list);
    if (!l || !itemType) return kERROR_PARAMETER;
    return Reset(l, itemType, initialCapacity);
}

kFx(kStatus) kArrayList_Assign(kArrayList list, kArrayList source)
{
    kFAULT_POINT("kArrayList_Assign");
    ListClass* l = AsList(list);
    ListClass* s = AsList(source);
    if (!l || !s) return kERROR_PARAMETER;
    if (l == s) return kOK;
    if (l->itemType != s->itemType)
    {
        kStatus status = Reset(l, s->itemType, s->count);
        if (status != kOK) return status;
    }
    kStatus status = EnsureCount(l, s->count);
    if (status != kOK) return status;
    if (s->count) std::memcpy(l->data, s->data, s->count * s->itemSize);
    l->count = s->count;
    if (xk::IsRef(s->itemType)) xk::ShareItems(l->data, l->count);
    return kOK;
}

kFx(kStatus) kArrayList_Add(kArrayList list, const void* item)
{
    kFAULT_POINT("kArrayList_Add");
    ListClass* l = AsList(list);
    if (!l || !item) return kERROR_PARAMETER;
    kStatus status = EnsureCount(l, l->count + 1);
    if (status != kOK) return status;
    xk::CopyItemIn(l->itemType, l->data + l->count * l->itemSize, item, l->itemSize);
    l->count++;
    return kOK;
}

kFx(kStatus) kArrayList_AddCount(kArrayList list, kSize count)
{
    kFAULT_POINT("kArrayList_AddCount");
    ListClass* l = AsList(list);
    if (!l || count > SIZE_MAX - l->count) return kERROR_PARAMETER;
    kStatus status = EnsureCount(l, l->count + count);
    if (status != kOK) return status;
    if (count) std::memset(l->data + l->count * l->itemSize, 0, count * l->itemSize);
    l->count += count;
    return kOK;
}

kFx(kStatus) kArrayList_Insert(kArrayList list, kSize before, const void* item)
{
    kFAULT_POINT("kArrayList_Insert");
    ListClass* l = AsList(list);
    if (!l || !item || before > l->count) return kERROR_PARAMETER;
    kStatus status = EnsureCount(l, l->count + 1);
    if (status != kOK) return status;
    kByte* at = l->data + before * l->itemSize;
    std::memmove(at + l->itemSize, at, (l->count - before) * l->itemSize);
    xk::CopyItemIn(l->itemType, at, item, l->itemSize);
    l->count++;
    return kOK;
}

kFx(kStatus) kArrayList_Remove(kArrayList list, kSize index, void* item)
{
    kFAULT_POINT("kArrayList_Remove");
    ListClass* l = AsList(list);
    if (!l || index >= l->count) return kERROR_PARAMETER;
    kByte* at = l->data + index * l->itemSize;
    if (item) std::memcpy(item, at, l->itemSize);
    std::memmove(at, at + l->itemSize, (l->count - index - 1) * l->itemSize);
    l->count--;
    std::memset(l->data + l->count * l->itemSize, 0, l->itemSize);
    return kOK;
}

kFx(kStatus) kArrayList_RemoveLast(kArrayList list, void* item)
{
    kFAULT_POINT("kArrayList_RemoveLast");
    ListClass* l = AsList(list);
    if (!l || l->count == 0) return kERROR_PARAMETER;
    l->count--;
    kByte* at = l->data + l->count * l->itemSize;
    if (item) std::memcpy(item, at, l->itemSize);
    std::memset(at, 0, l->itemSize);
    return kOK;
}

kFx(kStatus) kArrayList_Clear(kArrayList list)
{
    kFAULT_POINT("kArrayList_Clear");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    l->count = 0;
    return kOK;
}

kFx(kStatus) kArrayList_Purge(kArrayList list)
{
    kFAULT_POINT("kArrayList_Purge");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    if (xk::IsRef(l->itemType)) xk::ReleaseItems(l->data, l->count);
    l->count = 0;
    return kOK;
}

kFx(kStatus) kArrayList_Reserve(kArrayList list, kSize capacity)
{
    kFAULT_POINT("kArrayList_Reserve");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    return Grow(l, capacity);
}

kFx(kStatus) kArrayList_Resize(kArrayList list, kSize count)
{
    kFAULT_POINT("kArrayList_Resize");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    kStatus status = Grow(l, count);
    if (status != kOK) return status;
    l->count = count;
    return kOK;
}

kFx(kStatus) kArrayList_SetItem(kArrayList list, kSize index, const void* item)
{
    kFAULT_POINT("kArrayList_SetItem");
    ListClass* l = AsList(list);
    if (!l || !item || index >= l->count) return kERROR_PARAMETER;
    xk::CopyItemIn(l->itemType, l->data + index * l->itemSize, item, l->itemSize);
    return kOK;
}

kFx(kStatus) kArrayList_Item(kArrayList list, kSize index, void* item)
{
    kFAULT_POINT("kArrayList_Item");
    ListClass* l = AsList(list);
    if (!l || !item || index >= l->count) return kERROR_PARAMETER;
    std::memcpy(item, l->data + index * l->itemSize, l->itemSize);
    return kOK;
}

kFx(void*) kArrayList_At(kArrayList list, kSize index)
{
    ListClass* l = AsList(list);
    return l && index < l->count ? l->data + index * l->itemSize : nullptr;
}

kFx(void*) kArrayList_Data(kArrayList list)
{
    ListClass* l = AsList(list);
    return l ? l->data : nullptr;
}

kFx(void*) kArrayList_Last(kArrayList list)
{
    ListClass* l = AsList(list);
    return l && l->count ? l->data + (l->count - 1) * l->itemSize : nullptr;
}

kFx(kSize) kArrayList_Count(kArrayList list)
{
    ListClass* l = AsList(list);
    return l ? l->count : 0;
}

kFx(kSize) kArrayList_Capacity(kArrayList list)
{
    ListClass* l = AsList(list);
    return l ? l->capacity : 0;
}

kFx(kType) kArrayList_ItemType(kArrayList list)
{
    ListClass* l = AsList(list);
    return l ? l->itemType : nullptr;
}

kFx(kSize) kArrayList_ItemSize(kArrayList list)
{
    ListClass* l = AsList(list);
    return l ? l->itemSize : 0;
}
