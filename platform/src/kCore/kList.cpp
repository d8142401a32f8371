/* kList: a doubly linked list; each node is one block of the list's allocator. */
#include "kObjectImpl.h"

namespace
{
// Stores items by value in separately allocated nodes and hands out the node pointer as the list
// item, so a list item stays valid until its node is freed. Adding and inserting both go through
// NewNode, which copies the item in, and then Link, which updates the neighbours, the ends and the
// count. For class types the item is an object handle: Add, Insert, Remove and Clear leave
// reference counts alone, Purge and dispose release the references, and Assign and Clone share
// them.
struct Node
{
    Node* prev;
    Node* next;
    alignas(16) kByte item[1];   /* itemSize bytes follow */
};

// Bytes in front of the item: two 8-byte pointers make 16 on a 64-bit platform. NewNode adds
// itemSize to this rather than to sizeof(Node), so a 24-byte item takes a 40-byte block.
const kSize nodeHeader = offsetof(Node, item);

struct ListClass
{
    kObjectHeader base;
    // Nodes are taken from and returned to this allocator; a clone may keep its object in a
    // different one.
    kAlloc valueAlloc;
    kType itemType;
    kSize itemSize;
    kSize count;
    // first and last are null exactly when count is 0; Link, FreeNodes and kList_Remove keep the
    // three in step.
    Node* first;
    Node* last;
};

ListClass* AsList(kList list) { return xk::Cast<ListClass>(list, kTypeOf(kList)); }

// Does not look at the items, so handles keep their references unless ReleaseHandles ran first.
// The list ends up empty and can be filled again.
void FreeNodes(ListClass* l)
{
    for (Node* n = l->first; n;)
    {
        // Read before the block goes, because the link lives inside it.
        Node* next = n->next;
        xk::FreeBlock(l->valueAlloc, n);
        n = next;
    }
    l->first = l->last = nullptr;
    l->count = 0;
}

// Needs the nodes, so it has to run before FreeNodes. ReleaseItems nulls each handle, so a second
// pass finds nothing to release.
void ReleaseHandles(ListClass* l)
{
    if (!xk::IsRef(l->itemType)) return;
    for (Node* n = l->first; n; n = n->next) xk::ReleaseItems(n->item, 1);
}

kStatus ListRelease(kObject object)
{
    FreeNodes(static_cast<ListClass*>(object));
    return kOK;
}

// Finalize calls this before ListRelease; in the other order there would be no nodes left to walk.
kStatus ListDispose(kObject object)
{
    ReleaseHandles(static_cast<ListClass*>(object));
    return kOK;
}

// The node is not linked yet, so a failed allocation leaves the list as it was and *node
// untouched.
kStatus NewNode(ListClass* l, const void* item, Node** node)
{
    void* mem = nullptr;
    kStatus status = kAlloc_GetZero(l->valueAlloc, nodeHeader + l->itemSize, &mem);
    if (status != kOK) return status;
    Node* n = static_cast<Node*>(mem);
    if (item) xk::CopyItemIn(l->itemType, n->item, item, l->itemSize);
    *node = n;
    return kOK;
}

/* Links n before `before` (null: at the end). */
void Link(ListClass* l, Node* n, Node* before)
{
    if (!before)
    {
        n->prev = l->last;
        n->next = nullptr;
        if (l->last) l->last->next = n;
        else l->first = n;
        l->last = n;
    }
    else
    {
        // before->prev is overwritten last, because the steps ahead of it still need the old
        // predecessor. Inserting X before B in A, B gives A, X, B.
        n->next = before;
        n->prev = before->prev;
        if (before->prev) before->prev->next = n;
        else l->first = n;
        before->prev = n;
    }
    l->count++;
}

kStatus Construct(kList* list, kType itemType, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kList), 0, objectAlloc);
    if (status != kOK) return status;
    ListClass* l = static_cast<ListClass*>(object);
    // The object arrives zeroed, so first, last and count already describe an empty list.
    l->valueAlloc = xk::ResolveAlloc(valueAlloc);
    l->itemType = itemType;
    l->itemSize = xk::ItemSize(itemType);
    *list = object;
    return kOK;
}

// Appends in source order. l must already carry the item type and size of s, since NewNode reads
// them from l.
kStatus CopyFrom(ListClass* l, ListClass* s)
{
    for (Node* n = s->first; n; n = n->next)
    {
        Node* copy = nullptr;
        kStatus status = NewNode(l, n->item, &copy);
        if (status != kOK) return status;
        Link(l, copy, nullptr);
        // Shared once the node is linked and nothing more can fail for it. After an allocation
        // error each linked node therefore holds its own reference, and disposing the copy drops
        // just those.
        if (xk::IsRef(l->itemType)) xk::ShareItems(copy->item, 1);
    }
    return kOK;
}

kStatus ListClone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    ListClass* s = static_cast<ListClass*>(source);
    kList copy = nullptr;
    kStatus status = Construct(&copy, s->itemType, objectAlloc, valueAlloc);
    if (status != kOK) return status;
    status = CopyFrom(static_cast<ListClass*>(copy), s);
    if (status != kOK)
    {
        xk::Release(copy, true);   // drops the references shared so far
        return status;
    }
    *clone = copy;
    return kOK;
}
}

kFx(kType) xkkList_Type(void)
{
    static kType type = xk::NewClassType("kList", kTypeOf(kObject), sizeof(ListClass), nullptr,
                                         ListRelease, ListDispose, ListClone);
    return type;
}

kFx(kStatus) kList_Construct(kList* list, kType itemType, kSize initialCapacity, kAlloc allocator)
{
    kFAULT_POINT("kList_Construct");
    (void)initialCapacity;   // nodes are allocated one by one
    if (!list || !itemType || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(list, itemType, allocator, allocator);
}

kFx(kStatus) kList_Add(kList list, const void* item, kListItem* listItem)
{
    kFAULT_POINT("kList_Add");
    ListClass* l = AsList(list);
    if (!l || !item) return kERROR_PARAMETER;
    Node* n = nullptr;
    kStatus status = NewNode(l, item, &n);
    if (status != kOK) return status;
    Link(l, n, nullptr);
    if (listItem) *listItem = n;
    return kOK;
}

// A null `before` appends, as kList_Add does; otherwise it must be a node of this list.
kFx(kStatus) kList_Insert(kList list, kListItem before, const void* item, kListItem* listItem)
{
    kFAULT_POINT("kList_Insert");
    ListClass* l = AsList(list);
    if (!l || !item) return kERROR_PARAMETER;
    Node* n = nullptr;
    kStatus status = NewNode(l, item, &n);
    if (status != kOK) return status;
    Link(l, n, static_cast<Node*>(before));
    if (listItem) *listItem = n;
    return kOK;
}

// A missing neighbour means the node was an end, so first or last moves instead. An item handle is
// not released; read it with kList_Item beforehand if the reference is still to be dropped. In a
// loop, take kList_Next before removing.
kFx(kStatus) kList_Remove(kList list, kListItem listItem)
{
    kFAULT_POINT("kList_Remove");
    ListClass* l = AsList(list);
    Node* n = static_cast<Node*>(listItem);
    if (!l || !n) return kERROR_PARAMETER;
    if (n->prev) n->prev->next = n->next;
    else l->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else l->last = n->prev;
    l->count--;
    xk::FreeBlock(l->valueAlloc, n);
    return kOK;
}

kFx(kStatus) kList_Clear(kList list)
{
    kFAULT_POINT("kList_Clear");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    FreeNodes(l);
    return kOK;
}

kFx(kStatus) kList_Purge(kList list)
{
    kFAULT_POINT("kList_Purge");
    ListClass* l = AsList(list);
    if (!l) return kERROR_PARAMETER;
    ReleaseHandles(l);
    FreeNodes(l);
    return kOK;
}

kFx(kStatus) kList_Assign(kList list, kList source)
{
    kFAULT_POINT("kList_Assign");
    ListClass* l = AsList(list);
    ListClass* s = AsList(source);
    if (!l || !s) return kERROR_PARAMETER;
    // Without this, FreeNodes would empty the source before it is copied.
    if (l == s) return kOK;
    // References held by the old items are not released. If the copy fails part-way, the list
    // keeps the items copied so far.
    FreeNodes(l);
    l->itemType = s->itemType;
    l->itemSize = s->itemSize;
    return CopyFrom(l, s);
}

kFx(kSize) kList_Count(kList list)
{
    ListClass* l = AsList(list);
    return l ? l->count : 0;
}

kFx(kType) kList_ItemType(kList list)
{
    ListClass* l = AsList(list);
    return l ? l->itemType : nullptr;
}

kFx(kSize) kList_ItemSize(kList list)
{
    ListClass* l = AsList(list);
    return l ? l->itemSize : 0;
}

kFx(kListItem) kList_First(kList list)
{
    ListClass* l = AsList(list);
    return l ? l->first : nullptr;
}

kFx(kListItem) kList_Last(kList list)
{
    ListClass* l = AsList(list);
    return l ? l->last : nullptr;
}

kFx(kListItem) kList_Next(kList list, kListItem listItem)
{
    return AsList(list) && listItem ? static_cast<Node*>(listItem)->next : nullptr;
}

kFx(kListItem) kList_Previous(kList list, kListItem listItem)
{
    return AsList(list) && listItem ? static_cast<Node*>(listItem)->prev : nullptr;
}

// Walks from the front, so the cost grows with index: index 2 takes two steps. The check against
// count keeps the walk from running off the end.
kFx(kListItem) kList_AtIndex(kList list, kSize index)
{
    ListClass* l = AsList(list);
    if (!l || index >= l->count) return nullptr;
    Node* n = l->first;
    for (kSize i = 0; i < index; ++i) n = n->next;
    return n;
}

kFx(void*) kList_At(kList list, kListItem listItem)
{
    return AsList(list) && listItem ? static_cast<Node*>(listItem)->item : nullptr;
}

kFx(kStatus) kList_Item(kList list, kListItem listItem, void* item)
{
    kFAULT_POINT("kList_Item");
    ListClass* l = AsList(list);
    if (!l || !listItem || !item) return kERROR_PARAMETER;
    // A handle is copied without being shared, so the caller gets no reference of its own.
    std::memcpy(item, static_cast<Node*>(listItem)->item, l->itemSize);
    return kOK;
}

kFx(kStatus) kList_SetItem(kList list, kListItem listItem, const void* item)
{
    kFAULT_POINT("kList_SetItem");
    ListClass* l = AsList(list);
    if (!l || !listItem || !item) return kERROR_PARAMETER;
    // Overwrites in place; a handle stored before is not released and the new one is not shared.
    xk::CopyItemIn(l->itemType, static_cast<Node*>(listItem)->item, item, l->itemSize);
    return kOK;
}
