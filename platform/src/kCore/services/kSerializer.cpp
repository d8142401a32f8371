/* Serializers over streams; the framing is described in kSerializer.h. */
#include <kApi/kSerializer.h>
#include "xkServices.h"
#include <cstring>

namespace xk
{
namespace
{
const kSize kMaxDepth = 16;
const kSize kAutoFlush = 64 * 1024;    /* pending bytes handed to the stream when no block is open */

struct SerializerObject
{
    kObjectHeader header;
    kStream stream;                    /* our reference */
    kBool swap;
    kByte* pending;                    /* writes not yet given to the stream */
    kSize pendingLength, pendingCapacity;
    kSize writeStart[kMaxDepth];       /* offset of each open block's size field in pending */
    kSize writeWidth[kMaxDepth];
    bool writeInclude[kMaxDepth];
    kSize writeDepth;
    k64u readOffset;                   /* bytes read through this serializer */
    k64u readEnd[kMaxDepth];
    kSize readDepth;
};

SerializerObject* AsSerializer(kSerializer serializer)
{
    SerializerObject* s = Cast<SerializerObject>(serializer, kTypeOf(kSerializer));
    return (s && s->stream) ? s : nullptr;
}

void Reverse(kByte* bytes, kSize width)
{
    for (kSize i = 0; i < width / 2; ++i)
    {
        kByte t = bytes[i];
        bytes[i] = bytes[width - 1 - i];
        bytes[width - 1 - i] = t;
    }
}

kStatus Reserve(SerializerObject* s, kSize extra)
{
    if (extra <= s->pendingCapacity - s->pendingLength) return kOK;
    kSize needed = s->pendingLength + extra;
    kSize capacity = s->pendingCapacity < 256 ? 256 : s->pendingCapacity;
    while (capacity < needed) capacity *= 2;
    kByte* block = nullptr;
    kStatus status = kAlloc_Get(s->header.alloc, capacity, &block);
    if (status != kOK) return status;
    if (s->pendingLength) std::memcpy(block, s->pending, s->pendingLength);
    if (s->pending) FreeBlock(s->header.alloc, s->pending);
    s->pending = block;
    s->pendingCapacity = capacity;
    return kOK;
}

/* Hands over the bytes before the first open block. */
kStatus Drain(SerializerObject* s)
{
    kSize ready = s->writeDepth ? s->writeStart[0] : s->pendingLength;
    if (ready == 0) return kOK;
    kStatus status = kStream_Write(s->stream, s->pending, ready);
    if (status != kOK) return status;
    std::memmove(s->pending, s->pending + ready, s->pendingLength - ready);
    s->pendingLength -= ready;
    for (kSize i = 0; i < s->writeDepth; ++i) s->writeStart[i] -= ready;
    return kOK;
}

kStatus Put(SerializerObject* s, const void* bytes, kSize size)
{
    kStatus status = Reserve(s, size);
    if (status != kOK) return status;
    if (size) std::memcpy(s->pending + s->pendingLength, bytes, size);
    s->pendingLength += size;
    if (s->writeDepth == 0 && s->pendingLength >= kAutoFlush) return Drain(s);
    return kOK;
}

/* `count` items of `width` bytes each, reversed one by one when swapping. */
kStatus PutItems(kSerializer serializer, const void* items, kSize width, kSize count)
{
    SerializerObject* s = AsSerializer(serializer);
    if (!s || (!items && count)) return kERROR_PARAMETER;
    if (count > SIZE_MAX / width) return kERROR_PARAMETER;
    kSize size = width * count;
    if (!s->swap || width == 1) return Put(s, items, size);
    kStatus status = Reserve(s, size);
    if (status != kOK) return status;
    kByte* out = s->pending + s->pendingLength;
    std::memcpy(out, items, size);
    for (kSize i = 0; i < count; ++i) Reverse(out + i * width, width);
    s->pendingLength += size;
    if (s->writeDepth == 0 && s->pendingLength >= kAutoFlush) return Drain(s);
    return kOK;
}

kStatus Get(SerializerObject* s, void* bytes, kSize size)
{
    if (s->pendingLength)
    {
        kStatus status = Drain(s);
        if (status != kOK) return status;
    }
    if (s->readDepth && s->readOffset + size > s->readEnd[s->readDepth - 1]) return kERROR_FORMAT;
    kStatus status = kStream_Read(s->stream, bytes, size);
    if (status != kOK) return status;
    s->readOffset += size;
    return kOK;
}

kStatus GetItems(kSerializer serializer, void* items, kSize width, kSize count)
{
    SerializerObject* s = AsSerializer(serializer);
    if (!s || (!items && count)) return kERROR_PARAMETER;
    if (count > SIZE_MAX / width) return kERROR_PARAMETER;
    kStatus status = Get(s, items, width * count);
    if (status != kOK) return status;
    if (s->swap && width > 1)
    {
        kByte* bytes = static_cast<kByte*>(items);
        for (kSize i = 0; i < count; ++i) Reverse(bytes + i * width, width);
    }
    return kOK;
}

kSize SizeFieldWidth(kType type)
{
    if (!type) return 0;
    if (type == kTypeOf(k8u)) return 1;
    if (type == kTypeOf(k16u)) return 2;
    if (type == kTypeOf(k32u)) return 4;
    if (type == kTypeOf(k64u) || type == kTypeOf(kSize)) return 8;
    return 0;
}

/* Little-endian encoding of a field, reversed when swapping. */
void EncodeField(k64u value, kSize width, bool swap, kByte* out)
{
    for (kSize i = 0; i < width; ++i) out[i] = (kByte)(value >> (8 * i));
    if (swap) Reverse(out, width);
}

k64u DecodeField(kByte* in, kSize width, bool swap)
{
    if (swap) Reverse(in, width);
    k64u value = 0;
    for (kSize i = 0; i < width; ++i) value |= (k64u)in[i] << (8 * i);
    return value;
}

kStatus ReleaseSerializer(kObject object)
{
    SerializerObject* s = static_cast<SerializerObject*>(object);
    if (s->stream)
    {
        Drain(s);   /* an unclosed block is dropped rather than written unmeasured */
        xkObject_DestroyImpl(s->stream, kFALSE);
        s->stream = nullptr;
    }
    if (s->pending) FreeBlock(s->header.alloc, s->pending);
    s->pending = nullptr;
    return kOK;
}

kStatus Construct(kSerializer* serializer, kStream stream, kType type, kAlloc allocator)
{
    if (!serializer || !AsStream(stream)) return kERROR_PARAMETER;
    BindRelease(kTypeOf(kSerializer), ReleaseSerializer);
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, type, sizeof(SerializerObject), allocator);
    if (status != kOK) return status;
    status = kObject_Share(stream);
    if (status != kOK)
    {
        kObject_Destroy(object);
        return status;
    }
    static_cast<SerializerObject*>(object)->stream = stream;
    *serializer = object;
    return kOK;
}
}
}

using xk::SerializerObject;

kFx(kStatus) kSerializer_Construct(kSerializer* serializer, kStream stream, kType format, kAlloc allocator)
{
    kFAULT_POINT("kSerializer_Construct");
    (void)format;
    return xk::Construct(serializer, stream, kTypeOf(kSerializer), allocator);
}

kFx(kStatus) kDat6Serializer_Construct(kDat6Serializer* serializer, kStream stream, kAlloc allocator)
{
    kFAULT_POINT("kDat6Serializer_Construct");
    return xk::Construct(serializer, stream, kTypeOf(kDat6Serializer), allocator);
}

kFx(kStream) kSerializer_Stream(kSerializer serializer)
{
    SerializerObject* s = xk::AsSerializer(serializer);
    return s ? s->stream : nullptr;
}

kFx(kStatus) kSerializer_SetSwap(kSerializer serializer, kBool swap)
{
    kFAULT_POINT("kSerializer_SetSwap");
    SerializerObject* s = xk::AsSerializer(serializer);
    if (!s) return kERROR_PARAMETER;
    s->swap = swap ? kTRUE : kFALSE;
    return kOK;
}

kFx(kBool) kSerializer_Swap(kSerializer serializer)
{
    SerializerObject* s = xk::AsSerializer(serializer);
    return s ? s->swap : kFALSE;
}

kFx(kStatus) kSerializer_BeginWrite(kSerializer serializer, kType sizeType, kBool includeSize)
{
    kFAULT_POINT("kSerializer_BeginWrite");
    SerializerObject* s = xk::AsSerializer(serializer);
    kSize width = xk::SizeFieldWidth(sizeType);
    if (!s || width == 0) return kERROR_PARAMETER;
    if (s->writeDepth == xk::kMaxDepth) return kERROR_FULL;
    kStatus status = xk::Reserve(s, width);
    if (status != kOK) return status;
    kSize at = s->pendingLength;
    std::memset(s->pending + at, 0, width);
    s->pendingLength += width;
    s->writeStart[s->writeDepth] = at;
    s->writeWidth[s->writeDepth] = width;
    s->writeInclude[s->writeDepth] = includeSize != kFALSE;
    s->writeDepth++;
    return kOK;
}

kFx(kStatus) kSerializer_EndWrite(kSerializer serializer)
{
    kFAULT_POINT("kSerializer_EndWrite");
    SerializerObject* s = xk::AsSerializer(serializer);
    if (!s) return kERROR_PARAMETER;
    if (s->writeDepth == 0) return kERROR_STATE;
    kSize d = --s->writeDepth;
    kSize width = s->writeWidth[d];
    k64u size = s->pendingLength - s->writeStart[d] - width;
    if (s->writeInclude[d]) size += width;
    if (width < 8 && size >= ((k64u)1 << (8 * width))) return kERROR_OVERFLOW;
    xk::EncodeField(size, width, s->swap != kFALSE, s->pending + s->writeStart[d]);
    if (s->writeDepth == 0 && s->pendingLength >= xk::kAutoFlush) return xk::Drain(s);
    return kOK;
}

kFx(kStatus) kSerializer_BeginRead(kSerializer serializer, kType sizeType, kBool includeSize)
{
    kFAULT_POINT("kSerializer_BeginRead");
    SerializerObject* s = xk::AsSerializer(serializer);
    kSize width = xk::SizeFieldWidth(sizeType);
    if (!s || width == 0) return kERROR_PARAMETER;
    if (s->readDepth == xk::kMaxDepth) return kERROR_FULL;
    kByte field[8];
    kStatus status = xk::Get(s, field, width);
    if (status != kOK) return status;
    k64u size = xk::DecodeField(field, width, s->swap != kFALSE);
    if (includeSize)
    {
        if (size < width) return kERROR_FORMAT;
        size -= width;
    }
    k64u end = s->readOffset + size;
    if (end < s->readOffset) return kERROR_FORMAT;
    if (s->readDepth && end > s->readEnd[s->readDepth - 1]) return kERROR_FORMAT;
    s->readEnd[s->readDepth++] = end;
    return kOK;
}

kFx(kStatus) kSerializer_EndRead(kSerializer serializer)
{
    kFAULT_POINT("kSerializer_EndRead");
    SerializerObject* s = xk::AsSerializer(serializer);
    if (!s) return kERROR_PARAMETER;
    if (s->readDepth == 0) return kERROR_STATE;
    k64u end = s->readEnd[s->readDepth - 1];
    kByte scratch[256];
    while (s->readOffset < end)
    {
        k64u left = end - s->readOffset;
        kSize n = left < sizeof(scratch) ? (kSize)left : sizeof(scratch);
        kStatus status = xk::Get(s, scratch, n);
        if (status != kOK) return status;
    }
    s->readDepth--;
    return kOK;
}

kFx(kStatus) xkSerializer_FlushEx(kSerializer serializer, kBool flushStream)
{
    kFAULT_POINT("xkSerializer_FlushEx");
    SerializerObject* s = xk::AsSerializer(serializer);
    if (!s) return kERROR_PARAMETER;
    kStatus status = xk::Drain(s);
    if (status != kOK) return status;
    return flushStream ? kStream_Flush(s->stream) : kOK;
}

kFx(kStatus) kSerializer_Flush(kSerializer serializer)
{
    kFAULT_POINT("kSerializer_Flush");
    return xkSerializer_FlushEx(serializer, kTRUE);
}

#define xkSERIALIZER_PRIMITIVE(NAME, TYPE) \
    kFx(kStatus) kSerializer_Write##NAME(kSerializer serializer, TYPE value) \
    { \
        kFAULT_POINT("kSerializer_Write" #NAME); \
        return xk::PutItems(serializer, &value, sizeof(TYPE), 1); \
    } \
    kFx(kStatus) kSerializer_Read##NAME(kSerializer serializer, TYPE* value) \
    { \
        kFAULT_POINT("kSerializer_Read" #NAME); \
        if (!value) return kERROR_PARAMETER; \
        return xk::GetItems(serializer, value, sizeof(TYPE), 1); \
    }

#define xkSERIALIZER_ARRAY(NAME, TYPE) \
    kFx(kStatus) kSerializer_Write##NAME##Array(kSerializer serializer, const TYPE* items, kSize count) \
    { \
        kFAULT_POINT("kSerializer_Write" #NAME "Array"); \
        return xk::PutItems(serializer, items, sizeof(TYPE), count); \
    } \
    kFx(kStatus) kSerializer_Read##NAME##Array(kSerializer serializer, TYPE* items, kSize count) \
    { \
        kFAULT_POINT("kSerializer_Read" #NAME "Array"); \
        return xk::GetItems(serializer, items, sizeof(TYPE), count); \
    }

xkSERIALIZER_PRIMITIVE(8u, k8u)
xkSERIALIZER_PRIMITIVE(8s, k8s)
xkSERIALIZER_PRIMITIVE(16u, k16u)
xkSERIALIZER_PRIMITIVE(16s, k16s)
xkSERIALIZER_PRIMITIVE(32u, k32u)
xkSERIALIZER_PRIMITIVE(32s, k32s)
xkSERIALIZER_PRIMITIVE(64u, k64u)
xkSERIALIZER_PRIMITIVE(64s, k64s)
xkSERIALIZER_PRIMITIVE(32f, k32f)
xkSERIALIZER_PRIMITIVE(64f, k64f)

xkSERIALIZER_ARRAY(8u, k8u)
xkSERIALIZER_ARRAY(16u, k16u)
xkSERIALIZER_ARRAY(16s, k16s)
xkSERIALIZER_ARRAY(32u, k32u)
xkSERIALIZER_ARRAY(32s, k32s)
xkSERIALIZER_ARRAY(64u, k64u)
xkSERIALIZER_ARRAY(64s, k64s)
xkSERIALIZER_ARRAY(32f, k32f)
xkSERIALIZER_ARRAY(64f, k64f)

kFx(kStatus) kSerializer_WriteSize(kSerializer serializer, kSize value)
{
    kFAULT_POINT("kSerializer_WriteSize");
    k64u v = (k64u)value;
    return xk::PutItems(serializer, &v, sizeof(v), 1);
}

kFx(kStatus) kSerializer_ReadSize(kSerializer serializer, kSize* value)
{
    kFAULT_POINT("kSerializer_ReadSize");
    if (!value) return kERROR_PARAMETER;
    k64u v = 0;
    kStatus status = xk::GetItems(serializer, &v, sizeof(v), 1);
    if (status != kOK) return status;
    if (v > (k64u)SIZE_MAX) return kERROR_FORMAT;
    *value = (kSize)v;
    return kOK;
}

kFx(kStatus) kSerializer_WriteByteArray(kSerializer serializer, const void* data, kSize count)
{
    kFAULT_POINT("kSerializer_WriteByteArray");
    return xk::PutItems(serializer, data, 1, count);
}

kFx(kStatus) kSerializer_ReadByteArray(kSerializer serializer, void* data, kSize count)
{
    kFAULT_POINT("kSerializer_ReadByteArray");
    return xk::GetItems(serializer, data, 1, count);
}

kFx(kStatus) kSerializer_WriteText(kSerializer serializer, const kChar* text)
{
    kFAULT_POINT("kSerializer_WriteText");
    if (!text || !xk::AsSerializer(serializer)) return kERROR_PARAMETER;
    kSize length = std::strlen(text);
    if (length > 0xFFFFFFFFu) return kERROR_OVERFLOW;
    k32u n = (k32u)length;
    kStatus status = xk::PutItems(serializer, &n, sizeof(n), 1);
    if (status != kOK) return status;
    return xk::PutItems(serializer, text, 1, length);
}

kFx(kStatus) kSerializer_ReadText(kSerializer serializer, kChar* text, kSize capacity)
{
    kFAULT_POINT("kSerializer_ReadText");
    SerializerObject* s = xk::AsSerializer(serializer);
    if (!s || !text || capacity == 0) return kERROR_PARAMETER;
    k32u n = 0;
    kStatus status = xk::GetItems(serializer, &n, sizeof(n), 1);
    if (status != kOK) return status;
    kSize keep = n < capacity ? n : capacity - 1;
    if ((status = xk::Get(s, text, keep)) != kOK) return status;
    text[keep] = 0;
    kByte scratch[256];
    for (kSize left = n - keep; left > 0;)
    {
        kSize step = left < sizeof(scratch) ? left : sizeof(scratch);
        if ((status = xk::Get(s, scratch, step)) != kOK) return status;
        left -= step;
    }
    return keep < n ? kERROR_OVERFLOW : kOK;
}
