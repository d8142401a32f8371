/* Serializers: primitive values written to and read from a stream.
 *
 * Framing (ours):
 *  - A primitive is its bytes in little-endian order; with swapping on (kSerializer_SetSwap) the
 *    bytes of every multi-byte value, size fields included, are reversed. Off by default.
 *  - A "size" value (WriteSize/ReadSize) is 8 bytes, an unsigned 64-bit number.
 *  - A text is a k32u byte count followed by that many bytes, without terminator.
 *  - A byte array is its bytes, nothing else; typed arrays are their items one after the other.
 *  - A measured block is a size field followed by the block's content. The field has the type
 *    given to BeginWrite (k8u, k16u, k32u, k64u or kSize) and holds the content's byte count,
 *    plus the field's own width when includeSize is true. Content that does not fit the field
 *    makes EndWrite fail with kERROR_OVERFLOW. Blocks nest up to 16 deep.
 *  - Reading a block may not pass its end (kERROR_FORMAT); EndRead skips what was not read.
 *  - kDat6Serializer uses the same framing and adds nothing of its own.
 * Writes collect in the serializer until a flush (kSerializer_Flush, xkSerializer_FlushEx, or
 * destruction) hands them to the stream, or until 64 KiB have collected outside any open block.
 * The part from the first open block on always waits until that block is closed (destruction drops
 * a block left open). The serializer holds a reference to its stream. */
#ifndef K_SERIALIZER_H
#define K_SERIALIZER_H

#include <kApi/kStream.h>

kBeginHeader

/* `format` is not used (pass null). */
kFx(kStatus) kSerializer_Construct(kSerializer* serializer, kStream stream, kType format, kAlloc allocator);
kFx(kStatus) kDat6Serializer_Construct(kDat6Serializer* serializer, kStream stream, kAlloc allocator);

kFx(kStream) kSerializer_Stream(kSerializer serializer);
kFx(kStatus) kSerializer_SetSwap(kSerializer serializer, kBool swap);
kFx(kBool) kSerializer_Swap(kSerializer serializer);

kFx(kStatus) kSerializer_BeginWrite(kSerializer serializer, kType sizeType, kBool includeSize);
kFx(kStatus) kSerializer_EndWrite(kSerializer serializer);
kFx(kStatus) kSerializer_BeginRead(kSerializer serializer, kType sizeType, kBool includeSize);
kFx(kStatus) kSerializer_EndRead(kSerializer serializer);

/* Hands the collected bytes to the stream and, when flushStream is true, flushes the stream. */
kFx(kStatus) xkSerializer_FlushEx(kSerializer serializer, kBool flushStream);
kFx(kStatus) kSerializer_Flush(kSerializer serializer);     /* FlushEx(serializer, kTRUE) */

kFx(kStatus) kSerializer_Write8u(kSerializer serializer, k8u value);
kFx(kStatus) kSerializer_Write8s(kSerializer serializer, k8s value);
kFx(kStatus) kSerializer_Write16u(kSerializer serializer, k16u value);
kFx(kStatus) kSerializer_Write16s(kSerializer serializer, k16s value);
kFx(kStatus) kSerializer_Write32u(kSerializer serializer, k32u value);
kFx(kStatus) kSerializer_Write32s(kSerializer serializer, k32s value);
kFx(kStatus) kSerializer_Write64u(kSerializer serializer, k64u value);
kFx(kStatus) kSerializer_Write64s(kSerializer serializer, k64s value);
kFx(kStatus) kSerializer_Write32f(kSerializer serializer, k32f value);
kFx(kStatus) kSerializer_Write64f(kSerializer serializer, k64f value);
kFx(kStatus) kSerializer_WriteSize(kSerializer serializer, kSize value);
kFx(kStatus) kSerializer_WriteText(kSerializer serializer, const kChar* text);
kFx(kStatus) kSerializer_WriteByteArray(kSerializer serializer, const void* data, kSize count);
kFx(kStatus) kSerializer_Write8uArray(kSerializer serializer, const k8u* items, kSize count);
kFx(kStatus) kSerializer_Write16uArray(kSerializer serializer, const k16u* items, kSize count);
kFx(kStatus) kSerializer_Write16sArray(kSerializer serializer, const k16s* items, kSize count);
kFx(kStatus) kSerializer_Write32uArray(kSerializer serializer, const k32u* items, kSize count);
kFx(kStatus) kSerializer_Write32sArray(kSerializer serializer, const k32s* items, kSize count);
kFx(kStatus) kSerializer_Write64uArray(kSerializer serializer, const k64u* items, kSize count);
kFx(kStatus) kSerializer_Write64sArray(kSerializer serializer, const k64s* items, kSize count);
kFx(kStatus) kSerializer_Write32fArray(kSerializer serializer, const k32f* items, kSize count);
kFx(kStatus) kSerializer_Write64fArray(kSerializer serializer, const k64f* items, kSize count);

kFx(kStatus) kSerializer_Read8u(kSerializer serializer, k8u* value);
kFx(kStatus) kSerializer_Read8s(kSerializer serializer, k8s* value);
kFx(kStatus) kSerializer_Read16u(kSerializer serializer, k16u* value);
kFx(kStatus) kSerializer_Read16s(kSerializer serializer, k16s* value);
kFx(kStatus) kSerializer_Read32u(kSerializer serializer, k32u* value);
kFx(kStatus) kSerializer_Read32s(kSerializer serializer, k32s* value);
kFx(kStatus) kSerializer_Read64u(kSerializer serializer, k64u* value);
kFx(kStatus) kSerializer_Read64s(kSerializer serializer, k64s* value);
kFx(kStatus) kSerializer_Read32f(kSerializer serializer, k32f* value);
kFx(kStatus) kSerializer_Read64f(kSerializer serializer, k64f* value);
kFx(kStatus) kSerializer_ReadSize(kSerializer serializer, kSize* value);
/* A text longer than capacity - 1 is cut (and consumed) with kERROR_OVERFLOW. */
kFx(kStatus) kSerializer_ReadText(kSerializer serializer, kChar* text, kSize capacity);
kFx(kStatus) kSerializer_ReadByteArray(kSerializer serializer, void* data, kSize count);
kFx(kStatus) kSerializer_Read8uArray(kSerializer serializer, k8u* items, kSize count);
kFx(kStatus) kSerializer_Read16uArray(kSerializer serializer, k16u* items, kSize count);
kFx(kStatus) kSerializer_Read16sArray(kSerializer serializer, k16s* items, kSize count);
kFx(kStatus) kSerializer_Read32uArray(kSerializer serializer, k32u* items, kSize count);
kFx(kStatus) kSerializer_Read32sArray(kSerializer serializer, k32s* items, kSize count);
kFx(kStatus) kSerializer_Read64uArray(kSerializer serializer, k64u* items, kSize count);
kFx(kStatus) kSerializer_Read64sArray(kSerializer serializer, k64s* items, kSize count);
kFx(kStatus) kSerializer_Read32fArray(kSerializer serializer, k32f* items, kSize count);
kFx(kStatus) kSerializer_Read64fArray(kSerializer serializer, k64f* items, kSize count);

kEndHeader

#endif
