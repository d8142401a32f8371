/* Byte streams: the common entry points and the memory stream. */
#include <kApi/kMemory.h>
#include "xkServices.h"
#include <cstring>

using xk::StreamObject;

namespace xk
{
namespace
{
kStatus ReleaseStream(kObject object)
{
    StreamObject* s = static_cast<StreamObject*>(object);
    if (s->ops && s->ops->release) s->ops->release(s);
    return kOK;
}

StreamObject* Ready(kStream stream)
{
    StreamObject* s = AsStream(stream);
    return (s && s->ops) ? s : nullptr;
}
}

void BindStreamRelease() { BindRelease(kTypeOf(kStream), ReleaseStream); }
}

kFx(kStatus) kStream_Read(kStream stream, void* buffer, kSize size)
{
    kFAULT_POINT("kStream_Read");
    StreamObject* s = xk::Ready(stream);
    if (!s || (!buffer && size)) return kERROR_PARAMETER;
    kSize count = 0;
    return s->ops->read(stream, buffer, size, size, &count);
}

kFx(kStatus) kStream_ReadSome(kStream stream, void* buffer, kSize minCount, kSize maxCount, kSize* count)
{
    kFAULT_POINT("kStream_ReadSome");
    StreamObject* s = xk::Ready(stream);
    if (count) *count = 0;
    if (!s || !count || minCount > maxCount || (!buffer && maxCount)) return kERROR_PARAMETER;
    return s->ops->read(stream, buffer, minCount, maxCount, count);
}

kFx(kSize) kStream_ReadBufferCount(kStream stream)
{
    StreamObject* s = xk::Ready(stream);
    return s ? s->ops->readBuffer(stream) : 0;
}

kFx(kStatus) kStream_Write(kStream stream, const void* buffer, kSize size)
{
    kFAULT_POINT("kStream_Write");
    StreamObject* s = xk::Ready(stream);
    if (!s || (!buffer && size)) return kERROR_PARAMETER;
    return s->ops->write(stream, buffer, size);
}

kFx(kStatus) kStream_Seek(kStream stream, k64s offset, k32s origin)
{
    kFAULT_POINT("kStream_Seek");
    StreamObject* s = xk::Ready(stream);
    if (!s || origin < kSEEK_ORIGIN_BEGIN || origin > kSEEK_ORIGIN_END) return kERROR_PARAMETER;
    return s->ops->seek(stream, offset, origin);
}

kFx(kStatus) kStream_Flush(kStream stream)
{
    kFAULT_POINT("kStream_Flush");
    StreamObject* s = xk::Ready(stream);
    if (!s) return kERROR_PARAMETER;
    return s->ops->flush(stream);
}

kFx(k64u) kStream_Position(kStream stream)
{
    StreamObject* s = xk::Ready(stream);
    return s ? s->ops->position(stream) : 0;
}

/* ---- memory stream -------------------------------------------------------------------- */

namespace xk
{
namespace
{
struct MemoryObject
{
    StreamObject base;
    kByte* data;
    kSize length, capacity, position;
    bool owned;
};

MemoryObject* AsMemory(kMemory memory)
{
    MemoryObject* m = Cast<MemoryObject>(memory, kTypeOf(kMemory));
    return (m && m->base.ops) ? m : nullptr;
}

void DropBlock(MemoryObject* m)
{
    if (m->owned && m->data) FreeBlock(m->base.header.alloc, m->data);
    m->data = nullptr;
    m->length = m->capacity = m->position = 0;
    m->owned = false;
}

kStatus Grow(MemoryObject* m, kSize needed)
{
    if (needed <= m->capacity) return kOK;
    if (!m->owned && m->data) return kERROR_FULL;
    kSize capacity = m->capacity < 64 ? 64 : m->capacity;
    while (capacity < needed) capacity = (capacity > SIZE_MAX / 2) ? needed : capacity * 2;
    kByte* block = nullptr;
    kStatus status = kAlloc_Get(m->base.header.alloc, capacity, &block);
    if (status != kOK) return status;
    if (m->length) std::memcpy(block, m->data, m->length);
    if (m->data) FreeBlock(m->base.header.alloc, m->data);
    m->data = block;
    m->capacity = capacity;
    m->owned = true;
    return kOK;
}

kStatus MemRead(kStream stream, void* buffer, kSize minCount, kSize maxCount, kSize* count)
{
    MemoryObject* m = static_cast<MemoryObject*>(stream);
    kSize left = m->length - m->position;
    kSize n = left < maxCount ? left : maxCount;
    *count = 0;
    if (n < minCount) return kERROR_INCOMPLETE;
    if (n) std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    *count = n;
    return kOK;
}

kStatus MemWrite(kStream stream, const void* buffer, kSize size)
{
    MemoryObject* m = static_cast<MemoryObject*>(stream);
    if (size == 0) return kOK;
    if (size > SIZE_MAX - m->position) return kERROR_PARAMETER;
    kStatus status = Grow(m, m->position + size);
    if (status != kOK) return status;
    std::memcpy(m->data + m->position, buffer, size);
    m->position += size;
    if (m->position > m->length) m->length = m->position;
    return kOK;
}

kStatus MemSeek(kStream stream, k64s offset, k32s origin)
{
    MemoryObject* m = static_cast<MemoryObject*>(stream);
    k64s base = origin == kSEEK_ORIGIN_BEGIN ? 0 : origin == kSEEK_ORIGIN_CURRENT ? (k64s)m->position : (k64s)m->length;
    k64s target = 0;
    /* Any offset may come from a file: one that overflows is refused like one outside. */
    if (__builtin_add_overflow(base, offset, &target)) return kERROR_PARAMETER;
    if (target < 0 || (k64u)target > m->length) return kERROR_PARAMETER;
    m->position = (kSize)target;
    return kOK;
}

kStatus MemFlush(kStream) { return kOK; }
k64u MemPosition(kStream stream) { return static_cast<MemoryObject*>(stream)->position; }

kSize MemReadBuffer(kStream stream)
{
    MemoryObject* m = static_cast<MemoryObject*>(stream);
    return m->length - m->position;
}

void MemRelease(kStream stream) { DropBlock(static_cast<MemoryObject*>(stream)); }

const StreamOps memoryOps = {MemRead, MemWrite, MemSeek, MemFlush, MemPosition, MemReadBuffer, MemRelease};
}
}

kFx(kStatus) kMemory_Construct(kMemory* memory, kAlloc allocator)
{
    kFAULT_POINT("kMemory_Construct");
    if (!memory) return kERROR_PARAMETER;
    xk::BindStreamRelease();
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kMemory), sizeof(xk::MemoryObject), allocator);
    if (status != kOK) return status;
    static_cast<xk::MemoryObject*>(object)->base.ops = &xk::memoryOps;
    *memory = object;
    return kOK;
}

kFx(kStatus) kMemory_Attach(kMemory memory, void* data, kSize position, kSize length, kSize capacity)
{
    kFAULT_POINT("kMemory_Attach");
    xk::MemoryObject* m = xk::AsMemory(memory);
    if (!m || position > length || length > capacity || (!data && capacity)) return kERROR_PARAMETER;
    xk::DropBlock(m);
    m->data = static_cast<kByte*>(data);
    m->position = position;
    m->length = length;
    m->capacity = capacity;
    m->owned = false;
    return kOK;
}

kFx(kStatus) kMemory_Reserve(kMemory memory, kSize capacity)
{
    kFAULT_POINT("kMemory_Reserve");
    xk::MemoryObject* m = xk::AsMemory(memory);
    if (!m) return kERROR_PARAMETER;
    return xk::Grow(m, capacity);
}

kFx(kStatus) kMemory_Clear(kMemory memory)
{
    kFAULT_POINT("kMemory_Clear");
    xk::MemoryObject* m = xk::AsMemory(memory);
    if (!m) return kERROR_PARAMETER;
    m->length = m->position = 0;
    return kOK;
}

kFx(void*) kMemory_Data(kMemory memory)
{
    xk::MemoryObject* m = xk::AsMemory(memory);
    return m ? m->data : nullptr;
}

kFx(kSize) kMemory_Length(kMemory memory)
{
    xk::MemoryObject* m = xk::AsMemory(memory);
    return m ? m->length : 0;
}

kFx(kSize) kMemory_Capacity(kMemory memory)
{
    xk::MemoryObject* m = xk::AsMemory(memory);
    return m ? m->capacity : 0;
}

kFx(kSize) kMemory_Position(kMemory memory)
{
    xk::MemoryObject* m = xk::AsMemory(memory);
    return m ? m->position : 0;
}

kFx(kStatus) kMemory_Write(kMemory memory, const void* buffer, kSize size)
{
    kFAULT_POINT("kMemory_Write");
    if (!xk::AsMemory(memory)) return kERROR_PARAMETER;
    return kStream_Write(memory, buffer, size);
}

kFx(kStatus) kMemory_Read(kMemory memory, void* buffer, kSize size)
{
    kFAULT_POINT("kMemory_Read");
    if (!xk::AsMemory(memory)) return kERROR_PARAMETER;
    return kStream_Read(memory, buffer, size);
}

kFx(kStatus) kMemory_Seek(kMemory memory, k64s offset, k32s origin)
{
    kFAULT_POINT("kMemory_Seek");
    if (!xk::AsMemory(memory)) return kERROR_PARAMETER;
    return kStream_Seek(memory, offset, origin);
}
