/* kMap: hashed entries, also linked in insertion order for enumeration. */
#include "kObjectImpl.h"

namespace
{
// Keeps each key and value in one block that sits on two structures at once: a bucket chain for
// lookup and a doubly linked list for enumeration in insertion order. Lookups go through Find,
// which hashes the key, picks the bucket and compares; Add and Replace call it before Insert,
// which itself does not look for duplicates. Rehash rebuilds the chains from the linked list, so
// entries never move and item pointers survive growth. Keys and values of class types are plain
// handles: Purge and dispose release them, Assign and Clone share them, and the other operations
// leave the counts alone.
struct Entry
{
    Entry* prev;
    Entry* next;
    Entry* chain;      /* next entry of the same bucket */
    // Kept so that Rehash and Unlink can find the bucket without reading the key again, and Find
    // can skip most unequal keys cheaply.
    k64u hash;
    /* key, then value, each at a 16-byte boundary */
};

// A multiple of 16, so the key that follows keeps the alignment of the block. The assertion stops
// the build if Entry outgrows it.
const kSize entryHeader = 32;
static_assert(sizeof(Entry) <= entryHeader, "entry header fits");

enum KeyKind { keyBytes, keyText, keyString };

struct MapClass
{
    kObjectHeader base;
    kAlloc valueAlloc;
    kType keyType;
    kType valueType;
    kSize keySize;
    kSize valueSize;
    // Distance from the start of an entry to its value. A 20-byte key is rounded up to 32, so the
    // value starts at 32 + 32 = 64.
    kSize valueOffset;
    // Decides in Hash and Equal whether a key is compared as raw bytes, as bounded text or as the
    // content of a kString.
    int keyKind;
    kSize count;
    Entry* first;
    Entry* last;
    Entry** buckets;
    kSize bucketCount;   /* a power of two */
};

MapClass* AsMap(kMap map) { return xk::Cast<MapClass>(map, kTypeOf(kMap)); }

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 20 gives 32.
kSize Round16(kSize n) { return (n + 15) & ~static_cast<kSize>(15); }

kByte* KeyOf(Entry* e) { return reinterpret_cast<kByte*>(e) + entryHeader; }
kByte* ValueOf(const MapClass* m, Entry* e) { return reinterpret_cast<kByte*>(e) + m->valueOffset; }

// Mixes in one byte at a time; the multiplication wraps modulo 2^64, which is well defined for
// unsigned values. Size 0 returns the start value.
k64u HashBytes(const kByte* bytes, kSize size)
{
    k64u h = 1469598103934665603ull;
    for (kSize i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// A key argument points at the handle, not at the string object, hence the extra dereference.
const char* StringText(const void* key)
{
    return kString_Chars(*static_cast<const kString*>(key));
}

// Must agree with Equal: keys that compare equal need the same hash, or Find would look in the
// wrong bucket.
k64u Hash(const MapClass* m, const void* key)
{
    switch (m->keyKind)
    {
    case keyString:
    {
        // Hashes the characters rather than the handle, so two kString objects with the same text
        // are one key. The text of a string must not change while it serves as a key, because the
        // stored hash would no longer match.
        const char* text = StringText(key);
        return HashBytes(reinterpret_cast<const kByte*>(text), std::strlen(text));
    }
    case keyText:
    {
        const char* text = static_cast<const char*>(key);
        // Stops at the terminator, so the short literal "ab" hashes two bytes just like its
        // zero-filled stored copy, and nothing behind the literal is read.
        return HashBytes(reinterpret_cast<const kByte*>(text), strnlen(text, m->keySize));
    }
    default:
        // Takes all keySize bytes, including any padding in a struct key. For class types other
        // than kString these bytes are the handle, so the key is the identity of the object.
        return HashBytes(static_cast<const kByte*>(key), m->keySize);
    }
}

bool Equal(const MapClass* m, const void* stored, const void* key)
{
    switch (m->keyKind)
    {
    case keyString: return std::strcmp(StringText(stored), StringText(key)) == 0;
    case keyText: return std::strncmp(static_cast<const char*>(stored), static_cast<const char*>(key), m->keySize) == 0;
    default: return std::memcmp(stored, key, m->keySize) == 0;
    }
}

Entry* Find(const MapClass* m, const void* key)
{
    if (!m->bucketCount) return nullptr;
    k64u h = Hash(m, key);
    // The mask stands in for a modulo because bucketCount is a power of two: with 16 buckets, hash
    // 53 goes to 53 & 15 = 5.
    for (Entry* e = m->buckets[h & (m->bucketCount - 1)]; e; e = e->chain)
    {
        // The hash is compared first, so the key comparison runs only for likely matches.
        if (e->hash == h && Equal(m, KeyOf(e), key)) return e;
    }
    return nullptr;
}

// bucketCount must be a power of two. The old table stays in use until the new one exists, so a
// failed allocation changes nothing.
kStatus Rehash(MapClass* m, kSize bucketCount)
{
    void* mem = nullptr;
    kStatus status = xk::NewBuffer(m->valueAlloc, bucketCount, sizeof(Entry*), &mem);
    if (status != kOK) return status;
    Entry** buckets = static_cast<Entry**>(mem);
    // Follows the insertion list, which still reaches every entry while the chain links are being
    // overwritten. NewBuffer zeroes the new heads, so each chain ends in null.
    for (Entry* e = m->first; e; e = e->next)
    {
        Entry*& head = buckets[e->hash & (bucketCount - 1)];
        e->chain = head;
        head = e;
    }
    xk::FreeBlock(m->valueAlloc, m->buckets);
    m->buckets = buckets;
    m->bucketCount = bucketCount;
    return kOK;
}

void Unlink(MapClass* m, Entry* e)
{
    // `at` points at the link that leads to e, whether that is the bucket head or another entry's
    // chain field, so removing the head needs no special case. e must belong to this map, since
    // the loop stops only on meeting it.
    Entry** at = &m->buckets[e->hash & (m->bucketCount - 1)];
    while (*at != e) at = &(*at)->chain;
    *at = e->chain;
    if (e->prev) e->prev->next = e->next;
    else m->first = e->next;
    if (e->next) e->next->prev = e->prev;
    else m->last = e->prev;
    m->count--;
}

// The caller makes sure that the key is absent. Both allocations come before any link is changed;
// if the second fails, the map may have a larger table but has the same entries.
kStatus Insert(MapClass* m, const void* key, const void* value, Entry** entry)
{
    // Grows once there would be more entries than buckets: 16 entries fit in 16 buckets, and the
    // 17th doubles the table to 32.
    if (m->count + 1 > m->bucketCount)
    {
        kStatus status = Rehash(m, m->bucketCount ? m->bucketCount * 2 : 16);
        if (status != kOK) return status;
    }
    void* mem = nullptr;
    kStatus status = kAlloc_GetZero(m->valueAlloc, m->valueOffset + m->valueSize, &mem);
    if (status != kOK) return status;
    Entry* e = static_cast<Entry*>(mem);
    xk::CopyItemIn(m->keyType, KeyOf(e), key, m->keySize);
    if (m->valueSize) xk::CopyItemIn(m->valueType, ValueOf(m, e), value, m->valueSize);
    // Taken from the stored copy, which is the key that later lookups are compared with.
    e->hash = Hash(m, KeyOf(e));
    Entry*& head = m->buckets[e->hash & (m->bucketCount - 1)];
    e->chain = head;
    head = e;
    e->prev = m->last;
    if (m->last) m->last->next = e;
    else m->first = e;
    m->last = e;
    m->count++;
    if (entry) *entry = e;
    return kOK;
}

// Keeps the table at its size for reuse and releases no references.
void FreeEntries(MapClass* m)
{
    for (Entry* e = m->first; e;)
    {
        Entry* next = e->next;
        xk::FreeBlock(m->valueAlloc, e);
        e = next;
    }
    m->first = m->last = nullptr;
    m->count = 0;
    // The heads still point at freed entries and must be cleared. There is no table when Construct
    // failed to get its first one and the object is being released.
    if (m->buckets) std::memset(m->buckets, 0, m->bucketCount * sizeof(Entry*));
}

// Has to run while the entries still exist, so before FreeEntries.
void ReleaseHandles(MapClass* m)
{
    for (Entry* e = m->first; e; e = e->next)
    {
        if (xk::IsRef(m->keyType)) xk::ReleaseItems(KeyOf(e), 1);
        if (xk::IsRef(m->valueType)) xk::ReleaseItems(ValueOf(m, e), 1);
    }
}

void ShareHandles(MapClass* m, Entry* e)
{
    if (xk::IsRef(m->keyType)) xk::ShareItems(KeyOf(e), 1);
    if (xk::IsRef(m->valueType)) xk::ShareItems(ValueOf(m, e), 1);
}

kStatus MapRelease(kObject object)
{
    MapClass* m = static_cast<MapClass*>(object);
    FreeEntries(m);
    xk::FreeBlock(m->valueAlloc, m->buckets);
    m->buckets = nullptr;
    m->bucketCount = 0;
    return kOK;
}

kStatus MapDispose(kObject object)
{
    ReleaseHandles(static_cast<MapClass*>(object));
    return kOK;
}

// The map must be empty here: the sizes and the offset describe the layout of every entry, and
// existing ones would be misread afterwards.
void SetTypes(MapClass* m, kType keyType, kType valueType)
{
    m->keyType = keyType;
    m->valueType = valueType;
    m->keySize = xk::ItemSize(keyType);
    m->valueSize = valueType ? xk::ItemSize(valueType) : 0;
    m->valueOffset = entryHeader + Round16(m->keySize);
    // kString is tested first; a key type that is neither kString nor a text type is treated as
    // bytes.
    m->keyKind = xk::TypeIs(keyType, kTypeOf(kString)) ? keyString : keyType->text ? keyText : keyBytes;
}

kStatus Construct(kMap* map, kType keyType, kType valueType, kSize capacity, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kMap), 0, objectAlloc);
    if (status != kOK) return status;
    MapClass* m = static_cast<MapClass*>(object);
    m->valueAlloc = xk::ResolveAlloc(valueAlloc);
    SetTypes(m, keyType, valueType);
    // Rounds the capacity up to a power of two, at least 16 and at most 2^40: 100 gives 128.
    // Larger requests start at the limit.
    kSize buckets = 16;
    while (buckets < capacity && buckets < (static_cast<kSize>(1) << 40)) buckets *= 2;
    status = Rehash(m, buckets);
    if (status != kOK)
    {
        // Not disposed, as there are no entries yet; this frees just the object.
        xk::Release(object, false);
        return status;
    }
    *map = object;
    return kOK;
}

// Needs no lookup, because m is empty and the keys of s are already distinct. Each copy is shared
// right after its insertion, so after a failure all entries present own their references.
kStatus CopyFrom(MapClass* m, MapClass* s)
{
    for (Entry* e = s->first; e; e = e->next)
    {
        Entry* copy = nullptr;
        kStatus status = Insert(m, KeyOf(e), ValueOf(s, e), &copy);
        if (status != kOK) return status;
        ShareHandles(m, copy);
    }
    return kOK;
}

kStatus MapClone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    MapClass* s = static_cast<MapClass*>(source);
    kMap copy = nullptr;
    // Sized by the source's count, so the copy does not have to rehash while it fills.
    kStatus status = Construct(&copy, s->keyType, s->valueType, s->count, objectAlloc, valueAlloc);
    if (status != kOK) return status;
    status = CopyFrom(static_cast<MapClass*>(copy), s);
    if (status != kOK)
    {
        xk::Release(copy, true);
        return status;
    }
    *clone = copy;
    return kOK;
}

// For kString keys the handle itself must also be a live object, since hashing reads its text.
bool ValidKey(const MapClass* m, const void* key)
{
    if (!key) return false;
    return m->keyKind != keyString || xk::IsObject(*static_cast<const kString*>(key));
}
}

kFx(kType) xkkMap_Type(void)
{
    static kType type = xk::NewClassType("kMap", kTypeOf(kObject), sizeof(MapClass), nullptr,
                                         MapRelease, MapDispose, MapClone);
    return type;
}

kFx(kStatus) kMap_Construct(kMap* map, kType keyType, kType valueType, kSize initialCapacity, kAlloc allocator)
{
    kFAULT_POINT("kMap_Construct");
    if (!map || !keyType || !valueType || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(map, keyType, valueType, initialCapacity, allocator, allocator);
}

kFx(kStatus) kMap_Add(kMap map, const void* key, const void* value)
{
    kFAULT_POINT("kMap_Add");
    MapClass* m = AsMap(map);
    if (!m || !ValidKey(m, key) || !value) return kERROR_PARAMETER;
    if (Find(m, key)) return kERROR_ALREADY_EXISTS;
    return Insert(m, key, value, nullptr);
}

// An existing entry keeps its key and its place in the insertion order; its old value handle is
// overwritten without a release.
kFx(kStatus) kMap_Replace(kMap map, const void* key, const void* value)
{
    kFAULT_POINT("kMap_Replace");
    MapClass* m = AsMap(map);
    if (!m || !ValidKey(m, key) || !value) return kERROR_PARAMETER;
    if (Entry* e = Find(m, key))
    {
        xk::CopyItemIn(m->valueType, ValueOf(m, e), value, m->valueSize);
        return kOK;
    }
    return Insert(m, key, value, nullptr);
}

kFx(kStatus) kMap_Find(kMap map, const void* key, void* value)
{
    kFAULT_POINT("kMap_Find");
    MapClass* m = AsMap(map);
    if (!m || !ValidKey(m, key)) return kERROR_PARAMETER;
    Entry* e = Find(m, key);
    if (!e) return kERROR_NOT_FOUND;
    // A raw copy: a handle comes out without an added reference. With a null `value` the call just
    // tests for the key.
    if (value) std::memcpy(value, ValueOf(m, e), m->valueSize);
    return kOK;
}

kFx(kStatus) kMap_FindItem(kMap map, const void* key, kMapItem* item)
{
    kFAULT_POINT("kMap_FindItem");
    MapClass* m = AsMap(map);
    if (!m || !ValidKey(m, key)) return kERROR_PARAMETER;
    Entry* e = Find(m, key);
    if (!e) return kERROR_NOT_FOUND;
    if (item) *item = e;
    return kOK;
}

kFx(kBool) kMap_Has(kMap map, const void* key)
{
    MapClass* m = AsMap(map);
    return m && ValidKey(m, key) && Find(m, key) != nullptr;
}

kFx(kStatus) kMap_Remove(kMap map, const void* key, void* oldKey, void* oldValue)
{
    kFAULT_POINT("kMap_Remove");
    MapClass* m = AsMap(map);
    if (!m || !ValidKey(m, key)) return kERROR_PARAMETER;
    Entry* e = Find(m, key);
    if (!e) return kERROR_NOT_FOUND;
    // Copied out before the entry is freed. References are not released here, so oldKey and
    // oldValue let the caller take over the handles.
    if (oldKey) std::memcpy(oldKey, KeyOf(e), m->keySize);
    if (oldValue) std::memcpy(oldValue, ValueOf(m, e), m->valueSize);
    Unlink(m, e);
    xk::FreeBlock(m->valueAlloc, e);
    return kOK;
}

// item must come from this map and is gone afterwards, so fetch kMap_Next first when removing
// during enumeration.
kFx(kStatus) kMap_RemoveItem(kMap map, kMapItem item)
{
    kFAULT_POINT("kMap_RemoveItem");
    MapClass* m = AsMap(map);
    if (!m || !item) return kERROR_PARAMETER;
    Entry* e = static_cast<Entry*>(item);
    Unlink(m, e);
    xk::FreeBlock(m->valueAlloc, e);
    return kOK;
}

kFx(kStatus) kMap_Clear(kMap map)
{
    kFAULT_POINT("kMap_Clear");
    MapClass* m = AsMap(map);
    if (!m) return kERROR_PARAMETER;
    FreeEntries(m);
    return kOK;
}

kFx(kStatus) kMap_Purge(kMap map)
{
    kFAULT_POINT("kMap_Purge");
    MapClass* m = AsMap(map);
    if (!m) return kERROR_PARAMETER;
    ReleaseHandles(m);
    FreeEntries(m);
    return kOK;
}

kFx(kStatus) kMap_Assign(kMap map, kMap source)
{
    kFAULT_POINT("kMap_Assign");
    MapClass* m = AsMap(map);
    MapClass* s = AsMap(source);
    if (!m || !s) return kERROR_PARAMETER;
    if (m == s) return kOK;
    FreeEntries(m);
    // Must come before the copy, since Insert lays out entries by these sizes. The bucket table is
    // kept and grows if needed.
    SetTypes(m, s->keyType, s->valueType);
    return CopyFrom(m, s);
}

kFx(kSize) kMap_Count(kMap map)
{
    MapClass* m = AsMap(map);
    return m ? m->count : 0;
}

kFx(kType) kMap_KeyType(kMap map)
{
    MapClass* m = AsMap(map);
    return m ? m->keyType : nullptr;
}

kFx(kType) kMap_ValueType(kMap map)
{
    MapClass* m = AsMap(map);
    return m ? m->valueType : nullptr;
}

kFx(kMapItem) kMap_First(kMap map)
{
    MapClass* m = AsMap(map);
    return m ? m->first : nullptr;
}

kFx(kMapItem) kMap_Next(kMap map, kMapItem item)
{
    return AsMap(map) && item ? static_cast<Entry*>(item)->next : nullptr;
}

// Points into the entry, so it is valid until the entry is freed. Do not change the key through
// it: the stored hash and the bucket would stay those of the old key.
kFx(void*) kMap_Key(kMap map, kMapItem item)
{
    return AsMap(map) && item ? KeyOf(static_cast<Entry*>(item)) : nullptr;
}

kFx(void*) kMap_Value(kMap map, kMapItem item)
{
    MapClass* m = AsMap(map);
    return m && item ? ValueOf(m, static_cast<Entry*>(item)) : nullptr;
}

kFx(kStatus) kMap_SetValue(kMap map, kMapItem item, const void* value)
{
    kFAULT_POINT("kMap_SetValue");
    MapClass* m = AsMap(map);
    if (!m || !item || !value) return kERROR_PARAMETER;
    xk::CopyItemIn(m->valueType, ValueOf(m, static_cast<Entry*>(item)), value, m->valueSize);
    return kOK;
}
